// The capture control and a capture's arrival in the real page.
import { assert, assertEqual } from './assert';
import { openPage, type PageHandle } from './page-harness';
import { drumLoopWav, loadId, sleep, statusLine } from './shell-fixtures';

const TAKE = drumLoopWav(120, 8.03);

function loopButtons(page: PageHandle): Record<string, boolean> {
  const out: Record<string, boolean> = {};
  for (const b of page.doc.querySelectorAll<HTMLButtonElement>('[data-testid="loop-length-bar"] button')) out[b.textContent ?? ''] = !b.disabled;
  return out;
}

async function arrived(page: PageHandle, id: string) {
  await page.waitFor(() => loadId(page) === id && page.query('[data-testid="loop-length-bar"]'), `capture load ${id} with its loop-length bar`, 15_000);
}

export async function captureButtonFollowsTheStatus() {
  const page = await openPage({ query: { tour: '0' } });
  try {
    const button = await page.waitFor(() => page.query('[data-tour="capture"]'), 'capture button');
    assertEqual(button.textContent, '● Capture from track', 'idle label');
    page.click(button);
    await page.backend.pushStatus({ capturing: true, seconds: 3.26, peaks: [0.2, 0.9, 0.4] });
    assertEqual(button.textContent, '■ Stop · 3.3s', 'capturing label');
    assertEqual(statusLine(page), 'listening to the track…', 'status line');
    const strip = page.query('[data-testid="capture-level-strip"]');
    assert(strip, 'level strip while capturing');
    assertEqual(strip.querySelectorAll('rect').length, 3, 'one bar per peak');
    page.click(button);
    await page.backend.pushStatus({ capturing: false, seconds: 3.3 });
    assert(!page.query('[data-testid="capture-level-strip"]'), 'no strip after capturing');
    page.click(button);
    const sent = page.sent().filter((m) => /Capture$/.test(String(m.type)));
    assertEqual(sent, [{ type: 'startCapture' }, { type: 'stopCapture' }, { type: 'startCapture' }], 'capture messages');
  } finally {
    page.close();
  }
}

function captureReports(page: PageHandle, name = 'DAW capture'): Record<string, unknown>[] {
  return page.sent('sourceAudio').filter((m) => String(m.name).startsWith(name));
}

async function pageWithTake(): Promise<PageHandle> {
  // Only the first take is served; any other is gone (404 with an empty body, as in the app).
  const capture = (url: URL) => (url.searchParams.get('id') === '1' ? TAKE : { status: 404 });
  const page = await openPage({ query: { tour: '0' }, routes: { 'capture.wav': capture } });
  await page.waitFor(() => page.sent('ready').length, 'ready');
  await page.backend.pushStatus({ captureId: 1, hostBpm: 120 });
  await arrived(page, '1');
  return page;
}

export async function aCaptureArrivesAsACutLoopWithItsLengthChoices() {
  const page = await pageWithTake();
  try {
    assert(page.fetches.includes('capture.wav?id=1'), `fetched ${page.fetches.join(', ')}`);
    // 4 bars last 8.00 s <= 8.03 + 0.05; 8 bars do not fit.
    assertEqual(loopButtons(page), { '2 bars': true, '4 bars': true, '8 bars': false, 'Full take': true }, 'loop lengths');
    const source = await page.waitFor(() => captureReports(page).at(-1), 'source report');
    assert(/^DAW capture 1 · auto-loop [248] bars$/.test(String(source.name)), `loop name ${String(source.name)}`);
    assertEqual([source.demo, source.bpm, typeof source.wavBase64], [false, 120, 'string'], 'source report');
    assert(/^cut @ \d+\.\d\ds · seam crossfaded · \d+% match$/.test(page.query('[data-testid="loop-readout"]')!.textContent!), 'read-out');
    assertEqual(statusLine(page), 'host tempo 120 BPM', 'status line');
  } finally {
    page.close();
  }
}

export async function fullTakeTwiceLoadsOnce() {
  const page = await pageWithTake();
  try {
    await page.waitFor(() => captureReports(page).length, 'first report');
    page.click(page.byText('[data-testid="loop-length-bar"] button', 'Full take')!);
    await page.waitFor(() => loadId(page) === '1.1', 'full take load');
    page.click(page.byText('[data-testid="loop-length-bar"] button', 'Full take')!);
    await page.waitFor(() => captureReports(page, 'DAW capture 1 (full take)').length, 'full take report');
    await sleep(500);
    assertEqual(captureReports(page, 'DAW capture 1 (full take)').length, 1, 'loads after two Full take clicks');
    assertEqual(page.query('[data-testid="loop-readout"]')!.textContent, 'untrimmed · 8.0s', 'full take read-out');
    const selected = page.query('[data-testid="loop-length-bar"] button[aria-pressed="true"]');
    assertEqual(selected?.textContent, 'Full take', 'selected length');
  } finally {
    page.close();
  }
}

export async function aFailedCaptureFetchKeepsTheLoadedLoop() {
  const page = await pageWithTake();
  try {
    await page.waitFor(() => captureReports(page).length, 'first report');
    await page.backend.pushStatus({ captureId: 2, hostBpm: 120 });
    await page.waitFor(() => page.fetches.includes('capture.wav?id=2'), 'second fetch');
    await page.waitFor(() => statusLine(page) === 'host tempo 120 BPM', 'status line back from finding the loop');
    await sleep(300);
    assertEqual(loadId(page), '1', 'still the first take');
    assertEqual(captureReports(page).length, 1, 'nothing new reported');
    assert(page.query('[data-testid="loop-length-bar"]'), 'the first take keeps its bar');
  } finally {
    page.close();
  }
}

export async function theNewestOfTwoOverlappingCapturesStays() {
  const page = await openPage({
    query: { tour: '0' },
    routes: {
      // The first take arrives late, after the second one has loaded.
      'capture.wav': (url) => (url.searchParams.get('id') === '1' ? { body: TAKE, delay: 2500 } : TAKE),
    },
  });
  try {
    await page.waitFor(() => page.sent('ready').length, 'ready');
    await page.backend.pushStatus({ captureId: 1, hostBpm: 120 });
    await page.backend.pushStatus({ captureId: 2, hostBpm: 120 });
    await arrived(page, '2');
    await sleep(3500);
    assertEqual(loadId(page), '2', 'the newest capture stays loaded');
    assertEqual(captureReports(page, 'DAW capture 1').length, 0, 'reports of the older take');
  } finally {
    page.close();
  }
}

export async function aTakeWithoutHostTempoIsEstimated() {
  const page = await openPage({ query: { tour: '0' }, routes: { 'capture.wav': drumLoopWav(100, 10) } });
  try {
    await page.waitFor(() => page.sent('ready').length, 'ready');
    await page.backend.pushStatus({ captureId: 1, hostBpm: 0 });
    await arrived(page, '1');
    const source = await page.waitFor(() => captureReports(page).at(-1), 'source report');
    assert(Math.abs(Number(source.bpm) - 100) < 1.5, `estimated tempo ${String(source.bpm)}`);
  } finally {
    page.close();
  }
}
