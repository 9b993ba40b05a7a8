// Starter loops and session restore in the real page.
import { assert, assertEqual } from './assert';
import { openPage, type PageHandle } from './page-harness';
import { drumLoopWav, loadId, sleep, statusLine } from './shell-fixtures';

const LOOP = drumLoopWav(100, 4.8);

function lastEdits(page: PageHandle): Record<string, unknown> | null {
  const last = page.sent('uiState').at(-1);
  return last ? (JSON.parse(String(last.json)) as Record<string, unknown>) : null;
}

export async function firstBuiltInStarterLoadsWhenTheServiceIsUnreachable() {
  const page = await openPage({ query: { tour: '0' } });
  try {
    await page.waitFor(() => loadId(page) === '-1', 'automatic starter load');
    const options = Array.from(page.doc.querySelectorAll('select option')).map((o) => o.textContent);
    assertEqual(options, ['starter loops…', 'Backbeat Rock · 120', 'Ghost Note Funk · 96', 'Porch Shuffle · 108', 'Halftime Drift · 84'], 'menu');
    const report = await page.waitFor(() => page.sent('sourceAudio').at(-1), 'source report');
    assertEqual(report, { type: 'sourceAudio', demo: true, name: 'Backbeat Rock', bpm: 120 }, 'starter reported by name');
    assert(statusLine(page).startsWith('starter loop loaded — capture your track'), statusLine(page));
  } finally {
    page.close();
  }
}

export async function twoTryChoicesGetTheirOwnIds() {
  const page = await openPage({ query: { tour: '0' } });
  try {
    await page.waitFor(() => loadId(page) === '-1', 'automatic starter load');
    const select = page.query<HTMLSelectElement>('select')!;
    const reported = (name: string) => page.sent('sourceAudio').some((m) => m.name === name);
    page.choose(select, '2');
    await page.waitFor(() => loadId(page) === '-11', 'first menu load');
    assertEqual(select.value, '', 'menu back on its first entry');
    await page.waitFor(() => reported('Porch Shuffle'), 'first choice loaded');
    page.choose(select, '1');
    await page.waitFor(() => loadId(page) === '-21', 'second menu load');
    await page.waitFor(() => reported('Ghost Note Funk'), 'second choice loaded');
    assert(statusLine(page).startsWith('starter loop loaded'), statusLine(page));
  } finally {
    page.close();
  }
}

export async function theServiceListReplacesTheBuiltInOneAndItsFirstLoopCarriesItsEdits() {
  const page = await openPage({
    query: { tour: '0' },
    routes: {
      'corvelapi/plugin/starterloops': { body: JSON.stringify({ loops: [{ label: 'Lazy Pocket', bpm: 100, file: 'lazy pocket.wav', edits: { sensitivity: 0.8, feelTiming: 60 } }] }), contentType: 'application/json' },
      'corvelapi/plugin/starterloops/audio/lazy pocket.wav': LOOP,
    },
  });
  try {
    await page.waitFor(() => loadId(page) === '-1', 'automatic starter load');
    assertEqual(Array.from(page.doc.querySelectorAll('select option')).map((o) => o.textContent), ['starter loops…', 'Lazy Pocket · 100'], 'menu');
    assert(page.fetches.includes('corvelapi/plugin/starterloops/audio/lazy%20pocket.wav'), page.fetches.join(', '));
    const edits = await page.waitFor(() => {
      const e = lastEdits(page);
      return e && e.sensitivity === 0.8 && e;
    }, 'the starter edits published');
    assertEqual(edits.feelTiming, 60, 'feel timing');
  } finally {
    page.close();
  }
}

export async function aRestoreWithoutDemoFetchesRestoreWavAndReappliesItsEdits() {
  const saved = { sensitivity: 0.3, gridDiv: 3, feelTiming: 80, bpmOverride: null };
  const page = await openPage({
    query: { tour: '0' },
    routes: { 'restore.wav': LOOP },
    restore: { uiState: JSON.stringify(saved), name: 'my groove.wav', bpm: 100, demo: false },
  });
  try {
    await page.waitFor(() => loadId(page) === '500000', 'restored load');
    assert(page.fetches.includes('restore.wav'), page.fetches.join(', '));
    const edits = await page.waitFor(() => {
      const e = lastEdits(page);
      return e && e.sensitivity === 0.3 && e;
    }, 'restored edits published');
    assertEqual([edits.gridDiv, edits.feelTiming], [3, 80], 'restored edits');
    await sleep(1500);
    // The automatic starter never replaces the restored loop.
    assertEqual(loadId(page), '500000', 'load after settling');
    const report = page.sent('sourceAudio').at(-1)!;
    assertEqual([report.name, report.demo], ['my groove.wav', false], 'restored source reported with its audio');
  } finally {
    page.close();
  }
}

export async function malformedSavedEditsLoadTheAudioWithoutEditsAndLog() {
  const page = await openPage({
    query: { tour: '0' },
    routes: { 'restore.wav': LOOP },
    restore: { uiState: '{"sensitivity": 0.3', name: 'broken.wav', bpm: 0, demo: false },
  });
  try {
    await page.waitFor(() => loadId(page) === '500000', 'restored load');
    await page.waitFor(() => page.logs.some((l) => l.startsWith('session restore failed:')), 'console line');
    const report = await page.waitFor(() => page.sent('sourceAudio').find((m) => m.name === 'broken.wav'), 'restored source');
    assertEqual(report.demo, false, 'demo');
    assert(lastEdits(page)?.sensitivity !== 0.3, 'no saved edit applied');
  } finally {
    page.close();
  }
}

export async function aRestoredStarterIsLookedUpInTheServiceListOnceItArrives() {
  const page = await openPage({
    query: { tour: '0' },
    routes: {
      // The list arrives well after "ksRestore".
      'corvelapi/plugin/starterloops': {
        body: JSON.stringify({ loops: [{ label: 'First', bpm: 100, file: 'first.wav' }, { label: 'Saved One', bpm: 100, file: 'saved.wav' }] }),
        delay: 1200,
      },
      'corvelapi/plugin/starterloops/audio/first.wav': LOOP,
      'corvelapi/plugin/starterloops/audio/saved.wav': LOOP,
    },
    restore: { uiState: JSON.stringify({ sensitivity: 0.35 }), name: 'Saved One', bpm: 100, demo: true },
  });
  try {
    await page.waitFor(() => loadId(page) === '500000', 'restored load', 15_000);
    assert(page.fetches.includes('corvelapi/plugin/starterloops/audio/saved.wav'), page.fetches.join(', '));
    assert(!page.fetches.some((f) => f.startsWith('assets/') || f.includes('backbeat')), 'no built-in starter fetched for the restore');
    const report = await page.waitFor(() => page.sent('sourceAudio').find((m) => m.name === 'Saved One'), 'restored starter');
    assertEqual(report, { type: 'sourceAudio', demo: true, name: 'Saved One', bpm: 100 }, 'reported as a starter');
  } finally {
    page.close();
  }
}

/** Drops files on the page's workbench, as the browser view delivers a drop from outside. */
function dropOnWorkbench(page: PageHandle, files: File[]) {
  const area = page.query('[data-workbench]')!;
  const dt = new page.win.DataTransfer();
  for (const f of files) dt.items.add(f);
  for (const type of ['dragenter', 'dragover', 'drop']) {
    area.dispatchEvent(new page.win.DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt }));
  }
}

export async function aFileDroppedWhileAnAutomaticLoadIsInFlightIsKept() {
  // The automatic starter load and a session restore, each held until the
  // user's file has loaded: when the held audio arrives, the file stays.
  const cases = [
    { what: 'first starter', held: 'backbeat-rock-120.wav', restore: undefined },
    { what: 'session restore', held: 'restore.wav', restore: { uiState: JSON.stringify({ sensitivity: 0.3 }), name: 'saved.wav', bpm: 100, demo: false } },
  ];
  for (const c of cases) {
    let release: () => void = () => {};
    const released = new Promise<void>((r) => (release = r));
    const page = await openPage({
      query: { tour: '0' },
      routes: { [c.held]: async () => (await released, LOOP) },
      restore: c.restore,
    });
    try {
      await page.waitFor(() => page.fetches.some((f) => f.includes(c.held)), `${c.what}: fetch begun`);
      await page.waitFor(() => page.query('[data-workbench]'), 'workbench');
      dropOnWorkbench(page, [new page.win.File([drumLoopWav(90, 5.4) as Uint8Array<ArrayBuffer>], 'my take.wav', { type: 'audio/wav' })]);
      await page.waitFor(() => page.sent('sourceAudio').some((m) => m.name === 'my take.wav'), `${c.what}: dropped file loaded`);
      release();
      await sleep(800);
      assertEqual(page.query('[data-loaded-name]')?.textContent, 'my take.wav', `${c.what}: loaded name`);
      assertEqual(page.sent('sourceAudio').at(-1)?.name, 'my take.wav', `${c.what}: last source report`);
      assert(lastEdits(page)?.sensitivity !== 0.3, `${c.what}: no saved edits laid on the file`);
    } finally {
      release();
      page.close();
    }
  }
}

export async function theFirstStarterWaitsForARestoreOnItsWayAndLoadsOnlyShouldItFail() {
  // The restore's audio arrives well after the first starter's: a starter
  // reported meanwhile would take the session's place.
  const saved = { sensitivity: 0.3 };
  const page = await openPage({
    query: { tour: '0' },
    routes: { 'restore.wav': { body: LOOP, delay: 1500 } },
    restore: { uiState: JSON.stringify(saved), name: 'slow.wav', bpm: 100, demo: false },
  });
  try {
    await page.waitFor(() => page.sent('sourceAudio').some((m) => m.name === 'slow.wav'), 'restored loop reported', 15_000);
    await sleep(800);
    assertEqual(page.sent('sourceAudio').map((m) => m.name), ['slow.wav'], 'only the restored loop reported');
    assertEqual(loadId(page), '500000', 'restored load shown');
  } finally {
    page.close();
  }

  // A restore whose audio the program does not have: the first starter loads after all.
  const failed = await openPage({
    query: { tour: '0' },
    restore: { uiState: JSON.stringify(saved), name: 'gone.wav', bpm: 100, demo: false },
  });
  try {
    await failed.waitFor(() => failed.logs.some((l) => l.startsWith('session restore failed:')), 'console line');
    const report = await failed.waitFor(() => failed.sent('sourceAudio').at(-1), 'a loop reported', 15_000);
    assertEqual(report.demo, true, 'the first starter loaded');
  } finally {
    failed.close();
  }
}
