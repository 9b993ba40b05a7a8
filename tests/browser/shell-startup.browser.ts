// The real page's start-up, against a fake native backend.
import { assert, assertEqual } from './assert';
import { openPage } from './page-harness';

const NATIVE_EVENTS = ['ksFromNative', 'ksRestore', 'ksStretchResult'];

// The default edit state as the native side must receive it: keys in field order.
const DEFAULT_UI_STATE =
  '{"sensitivity":0.5,"gridDiv":4,"gains":{"kick":1,"snare":1,"hat":1},"layered":true,"mapId":"gm","bpmOverride":null,' +
  '"feelTiming":100,"feelDynamics":100,"overrides":{},"velOverrides":{},"timeOverrides":{},"muteSteps":{},"addedNotes":[],' +
  '"removedNotes":{},"removedVoices":{}}';

export async function startUpSendsUiStateExportStateReadyOnceEachOnTheBuiltPageAndTheDevelopmentPage() {
  // The production build is what the program carries; the development page
  // is what the other browser tests open. Both must start the same way.
  for (const built of [true, false]) {
    const what = built ? 'built page' : 'development page';
    const page = await openPage({ query: { tour: '0' }, built });
    try {
      await page.waitFor(() => page.sent('ready').length > 0, `${what}: ready`, 60_000);
      // Through the first starter's load, whose reports follow "ready".
      await page.waitFor(() => page.sent('exportState').some((m) => m.filename !== ''), `${what}: starter's export`, 20_000);
      await new Promise((r) => setTimeout(r, 500));
      const sent = page.sent();
      assertEqual(sent.slice(0, 3), [{ type: 'uiState', json: DEFAULT_UI_STATE }, { type: 'exportState', filename: '', base64: '' }, { type: 'ready' }], `${what}: first three`);
      assertEqual(page.sent('ready').length, 1, `${what}: ready messages`);
      // No report repeats the one sent before it of its kind.
      const last = new Map<unknown, string>();
      for (const [i, m] of sent.entries()) {
        const text = JSON.stringify(m);
        assert(last.get(m.type) !== text, `${what}: message ${i} (${String(m.type)}) sent twice: ${text.slice(0, 120)}`);
        last.set(m.type, text);
      }
      const ready = page.backend.emitted.find((e) => (e.payload as { type?: string }).type === 'ready');
      for (const event of NATIVE_EVENTS) {
        assertEqual(ready?.listeners[event], 1, `${what}: ${event} listeners when ready was sent`);
        assertEqual(page.backend.listenerCount(event), 1, `${what}: ${event} listeners`);
      }
    } finally {
      page.close();
    }
  }
}

// The first request may wait for the page's production build.
startUpSendsUiStateExportStateReadyOnceEachOnTheBuiltPageAndTheDevelopmentPage.timeoutMs = 120_000;

export async function stretchResultsAreRedispatchedOnTheWindow() {
  const page = await openPage({ query: { tour: '0' } });
  try {
    await page.waitFor(() => page.sent('ready').length > 0, 'ready');
    const heard: unknown[] = [];
    page.win.addEventListener('vexlo-stretch-result', (e) => heard.push((e as CustomEvent).detail));
    await page.backend.push('ksStretchResult', { reqId: 4, error: 'bad request' });
    assertEqual(heard, [{ reqId: 4, error: 'bad request' }], 'window events');
    // A malformed status push is ignored; the page keeps working.
    await page.backend.push('ksFromNative', 'garbage');
    await page.backend.push('ksFromNative', null);
    await page.backend.pushStatus({ capturing: true, seconds: 1 });
    assertEqual(page.query('[data-tour="capture"]')?.textContent, '■ Stop · 1.0s', 'capture button after bad pushes');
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
    // The empty value is not stored: what the storage holds is the default
    // that the shell applies (and so stores) when it mounts.
    assertEqual(localStorage.getItem('corvel.theme'), 'dark', 'stored theme');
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

export async function theExtractorStaysMountedWhileTheLibraryShows() {
  const page = await openPage({ query: { tour: '0' } });
  try {
    const view = await page.waitFor(() => page.query<HTMLElement>('[data-testid="extractor-view"]'), 'extractor view');
    await page.waitFor(() => page.sent('sourceAudio').length, 'starter loaded');
    const workbench = view.firstElementChild?.nextElementSibling;
    const reports = page.sent('sourceAudio').length;
    page.click(page.byText('[role="tab"]', 'Corvel Library')!);
    await page.waitFor(() => view.hidden, 'extractor hidden');
    assert(page.fetches.some((f) => f.startsWith('corvelapi/releases')), 'the library asks for its releases');
    page.click(page.byText('[role="tab"]', 'Extractor')!);
    await page.waitFor(() => !view.hidden, 'extractor shown again');
    assert(page.query('[data-testid="extractor-view"]') === view && view.firstElementChild?.nextElementSibling === workbench, 'same view, not rebuilt');
    assertEqual(page.sent('sourceAudio').length, reports, 'nothing reloaded');
    assertEqual(view.dataset.loadId, '-1', 'loop kept');
  } finally {
    page.close();
  }
}
