// The guided tour in the real page.
import { BUILTIN_STARTER_LOOPS } from '../../page/src/content/starters';
import { TOUR_MANUAL_URL } from '../../page/src/tour/tourState';
import { assert, assertClose, assertEqual } from './assert';
import { openPage, type PageHandle } from './page-harness';
import { click } from './userInput';

const TOUR_KEY = 'corvel.kestrin.tour';

// The first starter never arrives, so no loop is loaded and the workbench's
// panels (the later steps' targets) are not on the page.
const firstStarter = BUILTIN_STARTER_LOOPS[0].url.split('/').pop()!;
const withoutLoop = { [firstStarter]: { delay: 60_000, body: '' } };

const card = (page: PageHandle) => page.query('[data-testid="tour-card"]');
const spotlight = (page: PageHandle) => page.query('[data-testid="tour-spotlight"]');
const stepLabel = (page: PageHandle) => card(page)?.querySelector('span')?.textContent ?? '';
const button = (page: PageHandle, text: string) => {
  const b = Array.from(card(page)?.querySelectorAll('button') ?? []).find((el) => el.textContent === text);
  if (!b) throw new Error(`no tour button "${text}"`);
  return b;
};
const settleFrames = () => new Promise((r) => setTimeout(r, 300));

async function tourAt(page: PageHandle, step: number) {
  await page.waitFor(() => stepLabel(page) === `${step} / 7`, `tour step ${step}`);
}

function assertCentredAtTheBottom(page: PageHandle, what: string) {
  const r = card(page)!.getBoundingClientRect();
  assertClose(r.bottom, page.win.innerHeight - 64, 1, `${what}: card bottom`);
  assertClose(r.left + r.width / 2, page.win.innerWidth / 2, 1, `${what}: card centre`);
  assertEqual(r.width, 416, `${what}: card width`);
  // The whole window shaded with the page background at 60 %.
  const shade = page.win.getComputedStyle(page.query('[data-testid="tour-overlay"]')!).backgroundColor;
  assert(/^rgba\(13, 10, 7, 0\.6\)$/.test(shade), `${what}: shade ${shade}`);
}

export async function aFirstStartShowsStepOneThenSpotlightsTheCaptureButton() {
  const page = await openPage({ routes: withoutLoop });
  try {
    await tourAt(page, 1);
    assertEqual(card(page)!.querySelector('h3')!.textContent, 'Lift a groove in a minute', 'first title');
    assertEqual(spotlight(page), null, 'no spotlight on step 1');
    assertCentredAtTheBottom(page, 'step 1');
    assertEqual(localStorage.getItem(TOUR_KEY), null, 'nothing stored while open');

    button(page, 'Next').click();
    await tourAt(page, 2);
    const spot = await page.waitFor(() => spotlight(page), 'the spotlight');
    await settleFrames();
    const target = page.query('[data-tour="capture"]')!.getBoundingClientRect();
    const s = spot.getBoundingClientRect();
    assertEqual([s.top, s.left, s.width, s.height].map(Math.round), [target.top - 6, target.left - 6, target.width + 12, target.height + 12].map(Math.round), 'spotlight');
    // Room below: the card sits 12 px under the spotlight.
    assertClose(card(page)!.getBoundingClientRect().top, s.bottom + 12, 1, 'card below the spotlight');
    assertEqual(page.win.getComputedStyle(spot).boxShadow.includes('rgba(13, 10, 7, 0.72)'), true, 'shade from the page background');
    await page.saveScreenshot('tour-step-2');

    button(page, 'Back').click();
    await tourAt(page, 1);
    await page.waitFor(() => spotlight(page) === null, 'no spotlight back on step 1');
  } finally {
    page.close();
  }
}

export async function aStepWhoseTargetIsMissingIsCentredOverTheShade() {
  const page = await openPage({ routes: withoutLoop });
  try {
    await tourAt(page, 1);
    card(page)!.querySelector<HTMLButtonElement>('[aria-label="step 3"]')!.click();
    await tourAt(page, 3);
    await settleFrames();
    assertEqual(page.query('[data-tour="transients"]'), null, 'no Transients panel without a loop');
    assertEqual(spotlight(page), null, 'no spotlight');
    assertCentredAtTheBottom(page, 'step 3');
  } finally {
    page.close();
  }
}

export async function aClickOutsideTheCardClosesAndStoresAndTheButtonReopensAtStepOne() {
  const page = await openPage({ routes: withoutLoop });
  try {
    await tourAt(page, 1);
    card(page)!.querySelector<HTMLButtonElement>('[aria-label="step 5"]')!.click();
    await tourAt(page, 5);
    // A click inside the card stays there.
    const body = card(page)!.querySelector('p')!.getBoundingClientRect();
    await click(body.left + 10, body.top + 5);
    await tourAt(page, 5);
    // Outside it (the frame fills the test page, so its coordinates are the page's).
    await click(page.win.innerWidth / 2, 30);
    await page.waitFor(() => card(page) === null, 'the tour closed');
    assertEqual(localStorage.getItem(TOUR_KEY), '1', 'stored on close');

    page.click('[aria-label="Product tour"]');
    await tourAt(page, 1);
    assertEqual(localStorage.getItem(TOUR_KEY), '1', 'reopening keeps the key');
  } finally {
    page.close();
  }
}

export async function skipLetsGoAndTheManualLink() {
  const page = await openPage({ routes: withoutLoop });
  try {
    await tourAt(page, 1);
    const manual = button(page, 'manual ↗');
    assertEqual(manual.title, 'Open the full manual in your browser', 'manual tool tip');
    manual.click();
    assertEqual(page.sent('openExternal'), [{ type: 'openExternal', url: TOUR_MANUAL_URL }], 'openExternal');
    assert(TOUR_MANUAL_URL.startsWith('https://'), 'secure manual address');
    await tourAt(page, 1);

    button(page, 'Skip').click();
    await page.waitFor(() => card(page) === null, 'closed by Skip');
    assertEqual(localStorage.getItem(TOUR_KEY), '1', 'stored by Skip');

    localStorage.removeItem(TOUR_KEY);
    page.click('[aria-label="Product tour"]');
    await tourAt(page, 1);
    card(page)!.querySelector<HTMLButtonElement>('[aria-label="step 7"]')!.click();
    await tourAt(page, 7);
    button(page, "Let's go").click();
    await page.waitFor(() => card(page) === null, "closed by Let's go");
    assertEqual(localStorage.getItem(TOUR_KEY), '1', "stored by Let's go");
  } finally {
    page.close();
  }
}

export async function aStoredKeyKeepsItClosedAndTheLibraryTabHidesIt() {
  const closed = await openPage({ routes: withoutLoop, storage: { [TOUR_KEY]: '1' } });
  try {
    await closed.waitFor(() => closed.query('[aria-label="Product tour"]'), 'the tour button');
    await settleFrames();
    assertEqual(card(closed), null, 'no tour once stored');
  } finally {
    closed.close();
  }
  const page = await openPage({ routes: withoutLoop, query: { tab: 'corvel' } });
  try {
    await page.waitFor(() => card(page), 'the tour mounted');
    assertEqual(card(page)!.getClientRects().length, 0, 'hidden with the Extractor view');
    page.byText('[role="tab"]', 'Extractor')!.click();
    await page.waitFor(() => card(page)!.getClientRects().length > 0, 'the tour shown');
    await tourAt(page, 1);
  } finally {
    page.close();
  }
}

export async function theCardStaysInsideTheWindowAtEverySizeAndStep() {
  // With a loop loaded every step's target is on the page; the export button
  // sits at the right end, under the window's scroll bar when there is one.
  for (const [width, height] of [
    [760, 560],
    // The smallest window's page area in the app's web view, less its scroll bars.
    [750, 526],
    [1020, 810],
    [2400, 1800],
  ]) {
    const page = await openPage({ width, height });
    try {
      // Classic scroll bars that take room from the page, as in the app's web view.
      const bars = page.doc.createElement('style');
      bars.textContent = '::-webkit-scrollbar { width: 15px; height: 15px; background: #444; }';
      page.doc.head.appendChild(bars);
      await page.waitFor(() => page.query('[data-tour="export"]'), `${width}×${height}: the loop's panels`, 20_000);
      for (let step = 1; step <= 7; step++) {
        card(page)!.querySelector<HTMLButtonElement>(`[aria-label="step ${step}"]`)!.click();
        await tourAt(page, step);
        await settleFrames();
        const r = card(page)!.getBoundingClientRect();
        const { clientWidth, clientHeight } = page.doc.documentElement;
        const where = `${width}×${height} step ${step}: card ${Math.round(r.left)}..${Math.round(r.right)} × ${Math.round(r.top)}..${Math.round(r.bottom)} in ${clientWidth}×${clientHeight}`;
        assert(r.left >= 8 - 0.5 && r.right <= clientWidth - 8 + 0.5, where);
        assert(r.top >= 0 && r.bottom <= clientHeight, where);
        if (step === 7) await page.saveScreenshot(`tour-step-7-${width}x${height}`);
      }
    } finally {
      page.close();
    }
  }
}
theCardStaysInsideTheWindowAtEverySizeAndStep.timeoutMs = 120_000;
