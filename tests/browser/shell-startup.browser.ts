// The real page's start-up, against a fake native backend.
import { assert, assertEqual } from './assert';
import { openPage } from './page-harness';

const NATIVE_EVENTS = ['ksFromNative', 'ksRestore', 'ksStretchResult'];

export async function readyComesOnceAfterTheListenersAndTheWorkbenchReports() {
  const page = await openPage({ query: { tour: '0' } });
  try {
    await page.waitFor(() => page.sent('ready').length > 0, 'ready');
    await new Promise((r) => setTimeout(r, 300));
    const types = page.sent().map((m) => m.type);
    const readyAt = types.indexOf('ready');
    // Before "ready" only the workbench's start-up reports, in this order.
    assertEqual(types.slice(0, readyAt), ['uiState', 'exportState'].slice(0, readyAt), 'messages before ready');
    const second = page.sent('exportState')[0];
    if (second) assertEqual(second, { type: 'exportState', filename: '', base64: '' }, 'first export state');
    assertEqual(page.sent('ready'), [{ type: 'ready' }], 'ready messages');
    const ready = page.backend.emitted.find((e) => (e.payload as { type?: string }).type === 'ready');
    for (const event of NATIVE_EVENTS) {
      assertEqual(ready?.listeners[event], 1, `${event} listeners when ready was sent`);
      assertEqual(page.backend.listenerCount(event), 1, `${event} listeners`);
    }
  } finally {
    page.close();
  }
}

export async function queryStoresThemeAndTourAndOpensTheLibraryTab() {
  const page = await openPage({ query: { theme: 'aurora', tour: '0', tab: 'corvel' } });
  try {
    assertEqual(page.doc.documentElement.getAttribute('data-theme'), 'aurora', 'data-theme');
    assertEqual(localStorage.getItem('corvel.theme'), 'aurora', 'stored theme');
    assertEqual(localStorage.getItem('corvel.kestrin.tour'), '1', 'stored tour');
    const tab = await page.waitFor(() => page.query('[role="tab"][aria-selected="true"]'), 'active tab');
    assertEqual(tab.textContent, 'Corvel Library', 'active tab');
    assert(page.query<HTMLElement>('[data-testid="extractor-view"]')!.hidden, 'extractor view hidden');
    // The aurora page background, not the dark one.
    assertEqual(page.win.getComputedStyle(page.doc.body).backgroundColor, 'rgb(10, 14, 26)', 'body background');
  } finally {
    page.close();
  }
}

export async function emptyThemeAndTourOneStoreNothing() {
  const page = await openPage({ query: { theme: '', tour: '1' } });
  try {
    assertEqual(localStorage.getItem('corvel.theme'), null, 'stored theme');
    assertEqual(localStorage.getItem('corvel.kestrin.tour'), null, 'stored tour');
    assertEqual(page.doc.documentElement.getAttribute('data-theme'), 'dark', 'data-theme');
    const tab = await page.waitFor(() => page.query('[role="tab"][aria-selected="true"]'), 'active tab');
    assertEqual(tab.textContent, 'Extractor', 'active tab');
  } finally {
    page.close();
  }
}

export async function withoutABackendNothingThrows() {
  const page = await openPage({ backend: false });
  try {
    await page.waitFor(() => page.query('[data-tour="capture"]'), 'capture button');
    page.click('[data-tour="capture"]');
    const bridge = (page.win as unknown as { corvelDesktop: { preview: { stop(): void }; saveMidi(p: unknown): void } }).corvelDesktop;
    bridge.preview.stop();
    bridge.saveMidi({ filename: 'a.mid', base64: '' });
    await new Promise((r) => setTimeout(r, 100));
    assertEqual(page.logs.filter((l) => /error|rejection/i.test(l) && !/Failed to load resource/.test(l)), [], 'errors');
  } finally {
    page.close();
  }
}
