// The library tab of the real page against the local library service.
import { LIBRARY_GENRE, MAX_RELEASE_ASSETS, RELEASE_LIST_LIMIT } from '../../page/src/library/releases';
import { assert, assertEqual } from './assert';
import { LIBRARY_BASE, libraryMode, libraryRoutes, readAssets, readReleases, type CatalogueRelease } from './libraryService';
import { openPage, type PageHandle, type Route } from './page-harness';

const BROWSE_FAILED = "Couldn't reach the Corvel — check your connection.";
const PACK_FAILED = "Couldn't load that pack.";

// The catalogue's visible packs in the page's order: the five preferred
// first, the others in the service's order, the two deferred last.
const GRID_TITLES = [
  'Session Drums Vol. 1',
  'Pocket Funk',
  'Brushwork',
  'Big Room Rock',
  'Dry Cuts',
  'Indie Tapes',
  'Midiland Grooves',
  'Backroom Breaks',
  'Warm-Up Grooves',
  'Odds and Ends',
];

let releases: CatalogueRelease[] | null = null;

interface Library {
  page: PageHandle;
  /** Every play and pause of a media element, with the source it played. */
  media: string[];
  service: { down: boolean };
}

/** The library tab on the local service, or on `routes` of a test's own; `libraryBase` as the native side would hand it over. */
// The page on the library tab asks for the release list while it starts, so a
// service that is down must be down before the page opens.
async function openLibrary(options: { routes?: Record<string, Route>; libraryBase?: string; down?: boolean } = {}): Promise<Library> {
  releases ??= await readReleases();
  const service = { down: options.down ?? false };
  const page = await openPage({
    query: { tab: 'corvel', tour: '0' },
    routes: options.routes ?? libraryRoutes(releases, () => service.down),
    initialisationData: { libraryBase: [options.libraryBase ?? LIBRARY_BASE] },
  });
  const win = page.win as unknown as Window & { HTMLMediaElement: typeof HTMLMediaElement };
  // Headless playback is not what is tested: record what the page asks of the element.
  const media: string[] = [];
  win.HTMLMediaElement.prototype.play = function (this: HTMLMediaElement) {
    media.push(`play ${this.src}${this.loop ? ' (loop)' : ''}`);
    return Promise.resolve();
  };
  win.HTMLMediaElement.prototype.pause = function () {
    media.push('pause');
  };
  return { page, media, service };
}

const tiles = (page: PageHandle) => Array.from(page.doc.querySelectorAll<HTMLButtonElement>('[data-testid="library-grid"] > button'));
const tileTitles = (page: PageHandle) => tiles(page).map((t) => t.querySelector('div:nth-child(2)')?.textContent ?? '');
const rows = (page: PageHandle) => Array.from(page.doc.querySelectorAll<HTMLElement>('[data-asset]'));
const playButtons = (page: PageHandle) => rows(page).map((r) => r.querySelector('button')!.textContent);

async function grid(page: PageHandle) {
  return page.waitFor(() => (tiles(page).length > 0 ? tiles(page) : null), 'the library grid');
}

async function openPack(page: PageHandle, title: string) {
  await grid(page);
  const tile = tiles(page).find((t) => t.textContent?.includes(title));
  if (!tile) throw new Error(`no tile ${title}`);
  tile.click();
  await page.waitFor(() => rows(page).length > 0 || page.text().includes('No audio loops'), `the pack ${title}`);
}

function space(page: PageHandle, target: EventTarget = page.doc.body, repeat = false): boolean {
  const event = new (page.win as unknown as typeof window).KeyboardEvent('keydown', { code: 'Space', key: ' ', repeat, bubbles: true, cancelable: true });
  target.dispatchEvent(event);
  return event.defaultPrevented;
}

export async function theGridShowsThePacksInThePagesOrderFromEitherListForm() {
  try {
    for (const mode of ['', 'bare=1']) {
      await libraryMode(mode);
      const { page } = await openLibrary();
      try {
        await grid(page);
        assertEqual(tileTitles(page), GRID_TITLES, `grid titles (${mode || 'object reply'})`);
        assert(page.fetches.includes('corvelapi/releases'), 'asked for the release list');
        const art = tiles(page)[0].querySelector('img')!;
        // The test page's device pixel ratio is 1.
        assert(/[?&]width=160$/.test(art.getAttribute('src') ?? ''), `artwork address ${art.getAttribute('src')}`);
        assertEqual(tiles(page)[9].querySelector('img'), null, 'a pack without artwork has none');
        assertEqual(tiles(page)[9].querySelector('div:nth-child(3)'), null, 'a pack without artist shows none');
        if (mode === '') {
          await page.waitFor(() => tiles(page).every((t) => !t.querySelector('img') || t.querySelector('img')!.complete), 'artwork');
          await page.saveScreenshot('library-grid');
        }
      } finally {
        page.close();
      }
    }
  } finally {
    await libraryMode();
  }
}

export async function anEmptyListShowsAnEmptyGridAndNoMessage() {
  await libraryMode('empty=1');
  try {
    const { page } = await openLibrary();
    try {
      await page.waitFor(() => page.query('[data-testid="library-grid"]'), 'the grid');
      assertEqual(tiles(page).length, 0, 'tiles');
      for (const text of [BROWSE_FAILED, 'Opening the Corvel…']) assert(!page.text().includes(text), `no "${text}"`);
    } finally {
      page.close();
    }
  } finally {
    await libraryMode();
  }
}

export async function aServiceThatFailsShowsTheErrorAndTheConsoleLine() {
  // Unreachable: the web view answers an empty 404. Failing: the proxy hands the service's error body on with 200.
  for (const how of ['unreachable', 'status=503']) {
    if (how !== 'unreachable') await libraryMode(how);
    try {
      const { page } = await openLibrary({ down: how === 'unreachable' });
      try {
        await page.waitFor(() => page.text().includes(BROWSE_FAILED), `the error text (${how})`);
        assert(page.logs.some((l) => l.startsWith('corvel browse failed:')), `console line (${how}): ${page.logs.join(' | ')}`);
        assertEqual(page.query('[data-testid="library-grid"]'), null, 'no grid');
        assert(!page.text().includes('Opening the Corvel…'), 'no opening text');
      } finally {
        page.close();
      }
    } finally {
      await libraryMode();
    }
  }
}

export async function aPackShowsItsAudioLoopsAndPreviewsThemOneAtATime() {
  const { page, media } = await openLibrary();
  try {
    await openPack(page, 'Backroom Breaks');
    const assets = (await readAssets(118)).filter((a) => a.type === 'audio');
    assertEqual(rows(page).length, 2, 'rows of a pack with two loops and one MIDI file');
    assertEqual(rows(page).map((r) => r.querySelector('span')!.textContent), ['Backroom Bap', 'Backroom Funk'], 'names');
    assert(rows(page)[0].textContent!.includes('92 BPM'), 'tempo');
    assertEqual(rows(page)[0].querySelectorAll('svg rect').length, 72, 'waveform bars');
    assertEqual(playButtons(page), ['▶', '▶'], 'nothing playing');
    const preview = (i: number) => `${LIBRARY_BASE}/assets/${assets[i].id}/preview-audio`;

    // Space before any preview: nothing happens and the key keeps its default.
    assertEqual(space(page), false, 'default prevented before a preview');
    assertEqual(media, [], 'media calls before a preview');

    rows(page)[0].querySelector('button')!.click();
    await page.waitFor(() => playButtons(page)[0] === '⏸', 'first row playing');
    await page.saveScreenshot('library-pack');
    rows(page)[1].querySelector('button')!.click();
    await page.waitFor(() => playButtons(page)[1] === '⏸', 'second row playing');
    assertEqual(playButtons(page), ['▶', '⏸'], 'one preview at a time');
    rows(page)[1].querySelector('button')!.click();
    await page.waitFor(() => playButtons(page)[1] === '▶', 'second row paused');
    assertEqual(media, [`play ${preview(0)} (loop)`, `play ${preview(1)} (loop)`, 'pause'], 'media calls');

    // The preview address is the service's own, and it serves the loop.
    const res = await fetch(preview(1));
    assertEqual([res.status, res.headers.get('content-type')], [200, 'audio/wav'], 'preview answer');

    // Space resumes the same asset, pauses it again; text fields and repeats are left alone.
    assertEqual(space(page), true, 'Space handled');
    await page.waitFor(() => playButtons(page)[1] === '⏸', 'resumed by Space');
    const field = page.doc.createElement('input');
    page.doc.body.appendChild(field);
    assertEqual(space(page, field), false, 'Space in a text field');
    assertEqual(space(page, page.doc.body, true), false, 'auto-repeat');
    assertEqual(playButtons(page), ['▶', '⏸'], 'still playing');
    assertEqual(space(page), true, 'Space handled');
    await page.waitFor(() => playButtons(page)[1] === '▶', 'paused by Space');
    assertEqual(media.slice(3), [`play ${preview(1)} (loop)`, 'pause'], 'media calls of the Space key');

    // Back to the grid: a playing preview goes on.
    space(page);
    page.byText('button', '← All packs')!.click();
    await grid(page);
    assertEqual(media[media.length - 1], `play ${preview(1)} (loop)`, 'still playing on the grid');
  } finally {
    page.close();
  }
}

export async function aPackThatFailsShowsItsErrorAboveTheGridThatKeepsWorking() {
  const lib = await openLibrary();
  const { page } = lib;
  try {
    await grid(page);
    lib.service.down = true;
    tiles(page)[0].click();
    await page.waitFor(() => page.text().includes(PACK_FAILED), 'the pack error');
    assertEqual(tiles(page).length, GRID_TITLES.length, 'grid still there');
    lib.service.down = false;
    await openPack(page, 'Dry Cuts');
    assertEqual(rows(page).length, 3, 'the next pack opens');
    assert(page.text().includes(PACK_FAILED), 'the error text stays');
  } finally {
    page.close();
  }
}

export async function extractLoadsTheLoopUnderItsTitleOrFileNameWithItsTempoOrAnEstimate() {
  const lib = await openLibrary();
  const { page, media } = lib;
  const view = () => page.query('[data-testid="extractor-view"]')!;
  try {
    await openPack(page, 'Pocket Funk');
    const row = rows(page).find((r) => r.textContent?.includes('Greasy Pocket'))!;
    row.querySelector('button')!.click();
    await page.waitFor(() => row.querySelector('button')!.textContent === '⏸', 'its preview');
    row.querySelector<HTMLButtonElement>('button:last-child')!.click();
    await page.waitFor(() => view().getAttribute('data-load-id') === '1000001', 'the first library load');
    assert(!view().hidden, 'the Extractor shows');
    assertEqual(page.query('[data-testid="library-grid"]'), null, 'the library is gone');
    assertEqual(media.slice(-1), ['pause'], 'the preview paused');
    await page.waitFor(() => page.query('[data-loaded-name]')?.textContent === 'Greasy Pocket', 'the loop under its title');
    const source = await page.waitFor(() => page.sent('sourceAudio').find((m) => m.name === 'Greasy Pocket'), `the source report (${page.logs.join(' | ')})`);
    assertEqual([source.demo, source.bpm], [false, 102], 'reported source');

    // Back in the library the list loads anew.
    const before = page.fetches.filter((f) => f === 'corvelapi/releases').length;
    page.byText('[role="tab"]', 'Corvel Library')!.click();
    await grid(page);
    assert(page.fetches.filter((f) => f === 'corvelapi/releases').length > before, 'list loaded anew');
  } finally {
    page.close();
  }
}

export async function extractOfALoopWithoutTitleOrTempoUsesItsFileNameAndAnEstimate() {
  const { page } = await openLibrary();
  const view = () => page.query('[data-testid="extractor-view"]')!;
  try {
    await openPack(page, 'Odds and Ends');
    const untitled = (await readAssets(117)).find((a) => a.title === undefined)!;
    const row2 = rows(page).find((r) => r.getAttribute('data-asset') === String(untitled.id))!;
    assertEqual(row2.querySelector('span')!.textContent, untitled.filename, 'shown under its file name');
    assert(!row2.textContent!.includes('BPM'), 'no tempo shown');
    row2.querySelector<HTMLButtonElement>('button:last-child')!.click();
    await page.waitFor(() => view().getAttribute('data-load-id') === '1000001', 'the library load');
    await page.waitFor(() => page.query('[data-loaded-name]')?.textContent === untitled.filename, 'the loop under its file name');
    await page.waitFor(() => page.query('[data-tempo-label]')?.textContent?.includes('estimated'), 'an estimated tempo');
  } finally {
    page.close();
  }
}

export async function aFailedExtractLogsAndLeavesTheExtractorAsItWas() {
  const lib = await openLibrary();
  const { page } = lib;
  const view = () => page.query('[data-testid="extractor-view"]')!;
  try {
    await openPack(page, 'Warm-Up Grooves');
    const before = view().getAttribute('data-load-id');
    lib.service.down = true;
    rows(page)[0].querySelector<HTMLButtonElement>('button:last-child')!.click();
    await page.waitFor(() => page.logs.some((l) => l.startsWith('corvel extract failed:')), 'the console line');
    assert(!view().hidden, 'the Extractor shows');
    assertEqual(view().getAttribute('data-load-id'), before, 'nothing loaded');
  } finally {
    page.close();
  }
}

export async function aListLongerThanTheLimitIsCutBeforeTheGridFiltersAndRanksIt() {
  // The service ignores the limit and sends its 20 packs and 300 more: the
  // page takes the first 200 entries, as the service should have sent them.
  await libraryMode('flood=300');
  try {
    const { page } = await openLibrary();
    try {
      await grid(page);
      const flooded = RELEASE_LIST_LIMIT - releases!.length;
      const floods = Array.from({ length: flooded }, (_, i) => `Flood Pack ${i + 1}`);
      assertEqual(tileTitles(page), [...GRID_TITLES.slice(0, 8), ...floods, ...GRID_TITLES.slice(8)], 'grid titles');
      const art = (t: HTMLElement) => t.querySelector('img')?.getAttribute('src') ?? null;
      assert(tiles(page).every((t) => (art(t) === null ? t.textContent === 'Odds and Ends' : /^http:\/\/127\.0\.0\.1:\d+\/artwork\//.test(art(t)!))), 'artwork of every pack that has some');
    } finally {
      page.close();
    }
  } finally {
    await libraryMode();
  }
}

/** A pack for the routes of a test: id n, in the grid's genre, with the artwork address given. */
const pack = (n: number, artworkUrlSm?: string) => ({ id: n, slug: `pack-${n}`, title: `Pack ${n}`, genre: LIBRARY_GENRE, ...(artworkUrlSm === undefined ? {} : { artworkUrlSm }) });

export async function artworkAndPreviewsFromAddressesThePageMayNotLoadShowNothing() {
  const goodArt = `${LIBRARY_BASE}/artwork/ostwen-dry-cuts.png?width=160`;
  const artwork = [
    goodArt,
    'javascript:alert(1)',
    'data:image/svg+xml,<svg xmlns="http://www.w3.org/2000/svg" onload="parent.__hostile=1"/>',
    'data:text/html,<script>parent.__hostile=1</script>',
    `file://${location.pathname}`,
    'http://artwork.example/a.png?width=160',
    'https://user:pw@artwork.example/a.png',
    'artwork/ostwen-dry-cuts.png',
    // https, but nothing answers: the image fails to load and goes.
    'https://127.0.0.1:9/a.png?width=160',
  ];
  const list = artwork.map((a, i) => pack(i + 1, a));
  const assets = [{ id: 'a1', type: 'audio', title: 'Loop One', filename: 'one.wav' }];
  const routes: Record<string, Route> = { 'corvelapi/releases': JSON.stringify({ releases: list }) };
  list.forEach((p) => (routes[`corvelapi/releases/${p.id}`] = JSON.stringify({ ...p, assets })));
  for (const libraryBase of ['javascript:alert(1)', 'http://library.example/api']) {
    const { page, media } = await openLibrary({ routes, libraryBase });
    try {
      await grid(page);
      assertEqual(tileTitles(page), list.map((p) => p.title), 'every pack shows');
      const images = () => tiles(page).map((t) => t.querySelector('img')?.getAttribute('src') ?? null);
      await page.waitFor(() => images()[artwork.length - 1] === null, 'the failed https artwork to go');
      assertEqual(images(), [goodArt, ...artwork.slice(1).map(() => null)], 'artwork shown');
      // The pack view: no artwork for a hostile address, and no preview from a base the page may not use.
      tiles(page)[1].click();
      await page.waitFor(() => rows(page).length === 1, 'the pack');
      assertEqual(rows(page)[0].closest('section')!.querySelector('img'), null, 'no artwork in the pack view');
      rows(page)[0].querySelector('button')!.click();
      assert(media.every((m) => !/javascript:|example/.test(m)), `media calls ${media.join(' | ')}`);
      assertEqual((window as { __hostile?: number }).__hostile, undefined, 'no script of the service ran');
    } finally {
      page.close();
    }
  }
}

export async function aPackWithMoreLoopsThanTheBoundShowsTheFirstOnes() {
  const many = MAX_RELEASE_ASSETS + 40;
  const detail = { ...pack(7), assets: Array.from({ length: many }, (_, i) => ({ id: i + 1, type: 'audio', title: `Loop ${i + 1}`, filename: `${i + 1}.wav`, bpm: 90 })) };
  const { page } = await openLibrary({ routes: { 'corvelapi/releases': JSON.stringify([pack(7)]), 'corvelapi/releases/7': JSON.stringify(detail) } });
  try {
    await openPack(page, 'Pack 7');
    const ids = rows(page).map((r) => r.getAttribute('data-asset'));
    assertEqual(ids.length, MAX_RELEASE_ASSETS, 'rows');
    assertEqual([ids[0], ids[ids.length - 1]], ['1', String(MAX_RELEASE_ASSETS)], 'the first loops in the reply order');
  } finally {
    page.close();
  }
}
