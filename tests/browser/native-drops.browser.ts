// Files dragged onto the program's window: the native side tells the page of
// the drag ("ksFileDrag") and the page reads a dropped file through its token.
// The drop must behave as a drop inside the page, and the page menu must stay
// away from everything but text fields.
import { assert, assertEqual } from './assert';
import { openPage, type PageHandle, type Route } from './page-harness';
import { drumLoopWav, loadId, sleep } from './shell-fixtures';

const LOOP = drumLoopWav(96, 4);
const LONG = drumLoopWav(100, 60);
const REFUSAL = 'application/x-kestrin-refusal';
const DROP_REFUSED = 'Drop an audio file (wav, aiff, mp3, m4a, flac…).';

const reported = (page: PageHandle, name: string) => page.sent('sourceAudio').some((m) => m.name === name);
const shownName = (page: PageHandle) => page.query('[data-loaded-name]')?.textContent;
const overlay = (page: PageHandle) => page.query('[data-drop-overlay]') !== null;
const readsOf = (page: PageHandle, token: string) => page.fetches.filter((u) => u.includes(`dropped/${token}`)).length;

async function afterFirstStarter(routes: Record<string, Route> = {}) {
  const page = await openPage({ query: { tour: '0' }, routes });
  await page.waitFor(() => loadId(page) === '-1' && reported(page, 'Backbeat Rock'), 'the first starter loaded');
  return page;
}

function drag(page: PageHandle, phase: 'enter' | 'leave') {
  return page.backend.push('ksFileDrag', { phase });
}

function drop(page: PageHandle, files: { name: string; token: string }[]) {
  return page.backend.push('ksFileDrag', { phase: 'drop', files });
}

export async function aFileDroppedOnTheWindowLoadsThroughItsToken() {
  const page = await afterFirstStarter({ 'dropped/t0k3n': LOOP });
  try {
    await drag(page, 'enter');
    await page.waitFor(() => overlay(page), 'the drop overlay while the drag is over the window');
    await drag(page, 'leave');
    await page.waitFor(() => !overlay(page), 'no overlay once the drag has left');
    await drag(page, 'enter');
    await page.waitFor(() => overlay(page), 'the overlay again');
    // Of the dropped files the first that is audio by its name loads.
    await drop(page, [
      { name: 'notes.pdf', token: 'p0' },
      { name: 'Take 2.WAV', token: 't0k3n' },
      { name: 'other.wav', token: 'o0' },
    ]);
    await page.waitFor(() => reported(page, 'Take 2.WAV'), 'the dropped file reported');
    assert(!overlay(page), 'no overlay after the drop');
    assertEqual(shownName(page), 'Take 2.WAV', 'loaded name');
    assertEqual(readsOf(page, 't0k3n'), 1, 'reads of the dropped file');
    assertEqual(readsOf(page, 'p0') + readsOf(page, 'o0'), 0, 'reads of the other files');
  } finally {
    page.close();
  }
}

export async function aDropWithoutAudioOrAReadTheProgramRefusesKeepsTheLoop() {
  const cases: { what: string; files: { name: string; token: string }[]; message: string }[] = [
    { what: 'a PDF alone', files: [{ name: 'x.pdf', token: 'pdf' }], message: DROP_REFUSED },
    { what: 'a folder named like audio', files: [{ name: 'loops.wav', token: 'dir' }], message: 'Couldn\'t open "loops.wav" — it is a folder.' },
    { what: 'a file too large', files: [{ name: 'huge.wav', token: 'big' }], message: 'Couldn\'t open "huge.wav" — it is larger than 128 MB.' },
    { what: 'a token no longer offered', files: [{ name: 'old.wav', token: 'old' }], message: 'Couldn\'t open "old.wav" — it is no longer offered.' },
  ];
  const page = await afterFirstStarter({
    'dropped/dir': { body: 'it is a folder', contentType: REFUSAL },
    'dropped/big': { body: 'it is larger than 128 MB', contentType: REFUSAL },
    'dropped/old': { body: 'it is no longer offered', contentType: REFUSAL },
  });
  try {
    for (const c of cases) {
      const reports = page.sent('sourceAudio').length;
      await drag(page, 'enter');
      await drop(page, c.files);
      await page.waitFor(() => page.text().includes(c.message), `${c.what}: the message "${c.message}"`);
      await sleep(200);
      assert(!overlay(page), `${c.what}: no overlay`);
      assertEqual(shownName(page), 'Backbeat Rock', `${c.what}: the loaded loop stays`);
      assertEqual(page.sent('sourceAudio').length, reports, `${c.what}: nothing reported`);
    }
    assertEqual(readsOf(page, 'pdf'), 0, 'a file that is not audio by its name is never read');
  } finally {
    page.close();
  }
}

export async function aFileDroppedWhileTheLibraryShowsLoadsOnTheExtractor() {
  const page = await afterFirstStarter({ 'dropped/lib': LOOP });
  try {
    page.byText('[role="tab"]', 'Corvel Library')!.click();
    await page.waitFor(() => page.query<HTMLElement>('[data-testid="extractor-view"]')?.hidden, 'the library tab');
    await drop(page, [{ name: 'from desktop.wav', token: 'lib' }]);
    await page.waitFor(() => reported(page, 'from desktop.wav'), 'the dropped file reported');
    await page.waitFor(() => page.query<HTMLElement>('[data-testid="extractor-view"]')?.hidden === false, 'the Extractor in front');
    assertEqual(shownName(page), 'from desktop.wav', 'loaded name');
  } finally {
    page.close();
  }
}

/** The file chooser's pick, as the user makes it. */
function choose(page: PageHandle, name: string, bytes: Uint8Array) {
  const dt = new page.win.DataTransfer();
  dt.items.add(new page.win.File([bytes as Uint8Array<ArrayBuffer>], name, { type: 'audio/wav' }));
  const input = page.query<HTMLInputElement>('[data-dropzone] input[type=file]')!;
  input.files = dt.files;
  input.dispatchEvent(new page.win.Event('change', { bubbles: true }));
}

export async function ofADropAndAPickInQuickSuccessionTheLaterStays() {
  // The earlier choice's bytes arrive last, as a large file on a slow disk's would.
  let release: () => void = () => {};
  const held = new Promise<void>((r) => (release = r));
  const page = await afterFirstStarter({
    'dropped/long': async () => {
      await held;
      return LONG;
    },
    'dropped/short': drumLoopWav(90, 3),
  });
  try {
    await drop(page, [{ name: 'long take.wav', token: 'long' }]);
    choose(page, 'picked.wav', drumLoopWav(110, 3));
    await page.waitFor(() => reported(page, 'picked.wav'), 'drop then pick: the picked file reported');
    release();
    await sleep(800);
    assertEqual(shownName(page), 'picked.wav', 'drop then pick: loaded name');
    assert(!reported(page, 'long take.wav'), 'drop then pick: the dropped file was never reported');

    // A pick whose read is held, then a drop.
    const proto = page.win.Blob.prototype;
    const read = proto.arrayBuffer;
    let releasePick: () => void = () => {};
    const pickHeld = new Promise<void>((r) => (releasePick = r));
    proto.arrayBuffer = function (this: Blob) {
      const bytes = read.call(this);
      return this instanceof page.win.File && this.name === 'slow pick.wav' ? pickHeld.then(() => bytes) : bytes;
    };
    choose(page, 'slow pick.wav', LONG);
    await drop(page, [{ name: 'short drop.wav', token: 'short' }]);
    await page.waitFor(() => reported(page, 'short drop.wav'), 'pick then drop: the dropped file reported');
    releasePick();
    await sleep(800);
    assertEqual(shownName(page), 'short drop.wav', 'pick then drop: loaded name');
    assert(!reported(page, 'slow pick.wav'), 'pick then drop: the picked file was never reported');
  } finally {
    release();
    page.close();
  }
}

export async function thePageMenuOpensOnlyInTextFields() {
  const page = await afterFirstStarter();
  try {
    const menu = (target: Element) => {
      const ev = new page.win.MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 });
      target.dispatchEvent(ev);
      return !ev.defaultPrevented;
    };
    const field = await page.waitFor(() => page.query<HTMLInputElement>('input[type=number]'), 'the Source tempo field');
    const cases: [string, Element | null, boolean][] = [
      ['the workbench', page.query('[data-workbench]'), false],
      ['the logo', page.query('img'), false],
      ['a button', page.query('button'), false],
      ['the Source tempo field', field, true],
    ];
    for (const [what, el, shown] of cases) {
      assert(el !== null, `${what} exists`);
      assertEqual(menu(el!), shown, `page menu on ${what}`);
    }
  } finally {
    page.close();
  }
}
