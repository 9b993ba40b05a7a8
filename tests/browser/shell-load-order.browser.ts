// The loop the user chose last is the one that stays, whatever order the
// chosen loops' bytes arrive in: a file's place is taken when it is dropped
// or chosen, not when its read ends.
import { assert, assertEqual } from './assert';
import { openPage, type PageHandle, type Route } from './page-harness';
import { drumLoopWav, loadId, sleep } from './shell-fixtures';
import { LIBRARY_GENRE } from '../../page/src/library/releases';

const LONG = { name: 'long take.wav', bytes: drumLoopWav(100, 60) };
const SHORT = { name: 'short take.wav', bytes: drumLoopWav(90, 3) };

type Pick = 'drop' | 'chooser';

/** A gate a test opens when it wants: a held read or answer goes on. */
function gate() {
  let open: () => void = () => {};
  const opened = new Promise<void>((r) => (open = r));
  return { open, opened };
}

/** Holds the read of the named file's bytes until `until` settles, as a slow disk or a large file would. */
function holdRead(page: PageHandle, name: string, until: Promise<void>) {
  const proto = page.win.Blob.prototype;
  const read = proto.arrayBuffer;
  const File = page.win.File;
  proto.arrayBuffer = function (this: Blob) {
    const bytes = read.call(this);
    return this instanceof File && this.name === name ? until.then(() => bytes) : bytes;
  };
}

function makeFile(page: PageHandle, f: { name: string; bytes: Uint8Array }): File {
  return new page.win.File([f.bytes as Uint8Array<ArrayBuffer>], f.name, { type: 'audio/wav' });
}

/** Gives the page a file as the user would: dropped on the workbench, or picked in the file chooser. */
function pick(page: PageHandle, how: Pick, file: File) {
  const dt = new page.win.DataTransfer();
  dt.items.add(file);
  if (how === 'drop') {
    const area = page.query('[data-workbench]')!;
    for (const type of ['dragenter', 'dragover', 'drop']) {
      area.dispatchEvent(new page.win.DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt }));
    }
  } else {
    const input = page.query<HTMLInputElement>('[data-dropzone] input[type=file]')!;
    input.files = dt.files;
    input.dispatchEvent(new page.win.Event('change', { bubbles: true }));
  }
}

const reported = (page: PageHandle, name: string) => page.sent('sourceAudio').some((m) => m.name === name);
const shownName = (page: PageHandle) => page.query('[data-loaded-name]')?.textContent;

async function afterFirstStarter(routes: Record<string, Route> = {}) {
  const page = await openPage({ query: { tour: '0' }, routes });
  await page.waitFor(() => loadId(page) === '-1' && reported(page, 'Backbeat Rock'), 'the first starter loaded');
  return page;
}

// The long file's read ends only after the short one has loaded and been
// reported (the order a large file on a slow disk gives), with a gap between
// the two picks and without.
async function theFilePickedLastStays(first: Pick, second: Pick) {
  for (const gapMs of [0, 40]) {
    const what = `${first} then ${second}, ${gapMs} ms apart`;
    const page = await afterFirstStarter();
    const read = gate();
    try {
      holdRead(page, LONG.name, read.opened);
      pick(page, first, makeFile(page, LONG));
      if (gapMs) await sleep(gapMs);
      pick(page, second, makeFile(page, SHORT));
      await page.waitFor(() => reported(page, SHORT.name), `${what}: the short file reported`);
      read.open();
      await sleep(600);
      assertEqual(shownName(page), SHORT.name, `${what}: loaded name`);
      assertEqual(page.sent('sourceAudio').at(-1)?.name, SHORT.name, `${what}: last source report`);
      assert(!reported(page, LONG.name), `${what}: the earlier file was never reported`);
    } finally {
      read.open();
      page.close();
    }
  }
}

export async function aFileDroppedAfterADroppedOneStays() {
  await theFilePickedLastStays('drop', 'drop');
}

export async function aFileChosenAfterADroppedOneStays() {
  await theFilePickedLastStays('drop', 'chooser');
}

export async function aFileDroppedAfterAChosenOneStays() {
  await theFilePickedLastStays('chooser', 'drop');
}

export async function aFileChosenAfterAChosenOneStays() {
  await theFilePickedLastStays('chooser', 'chooser');
}

export async function twoFilesPickedInQuickSuccessionLeaveTheSecond() {
  // No read held: whichever read and decoding ends first, the second stays.
  for (const [first, second] of [['drop', 'chooser'], ['chooser', 'drop']] as [Pick, Pick][]) {
    const page = await afterFirstStarter();
    try {
      pick(page, first, makeFile(page, LONG));
      pick(page, second, makeFile(page, SHORT));
      await page.waitFor(() => reported(page, SHORT.name), `${first} then ${second}: the short file reported`);
      await sleep(1500);
      assertEqual(shownName(page), SHORT.name, `${first} then ${second}: loaded name`);
      assertEqual(page.sent('sourceAudio').at(-1)?.name, SHORT.name, `${first} then ${second}: last source report`);
    } finally {
      page.close();
    }
  }
}

const PACK = { id: 7, slug: 'pack-7', title: 'Pack 7', genre: LIBRARY_GENRE };
const ASSET = { id: 70, type: 'audio', title: 'Library Loop', filename: 'library loop.wav', bpm: 100 };

/** A way the user starts a load by a click: the name it reports, its audio's route, and the click. */
interface Click {
  what: string;
  name: string;
  route: string;
  click(page: PageHandle): Promise<void>;
}

const TRY_ENTRY: Click = {
  what: 'a "Try" entry',
  name: 'Porch Shuffle',
  route: 'porch-shuffle-108.wav',
  async click(page) {
    page.choose('select', '2');
  },
};

const LIBRARY_LOOP: Click = {
  what: 'a library loop',
  name: ASSET.title,
  route: 'corvelapi/assets/70/preview-audio',
  async click(page) {
    page.byText('[role="tab"]', 'Corvel Library')!.click();
    const tile = await page.waitFor(() => page.byText<HTMLButtonElement>('[data-testid="library-grid"] > button', PACK.title), 'the pack tile');
    tile.click();
    const row = await page.waitFor(() => page.query('[data-asset="70"]'), 'the pack loop');
    row.querySelector<HTMLButtonElement>('button:last-child')!.click();
  },
};

// Both orders of arrival: the click's bytes before the file's read ends,
// and the read ending first while the click's bytes are still on the way.
async function aClickWinsOverAFileStillBeingRead(c: Click) {
  const clickedBytes = drumLoopWav(108, 4.4);
  for (const readEndsFirst of [false, true]) {
    const what = `${c.what}, ${readEndsFirst ? 'the read ending first' : 'its bytes first'}`;
    const answer = gate();
    const routes: Record<string, Route> = {
      'corvelapi/releases': JSON.stringify([PACK]),
      'corvelapi/releases/7': JSON.stringify({ ...PACK, assets: [ASSET] }),
      [c.route]: async () => {
        if (readEndsFirst) await answer.opened;
        return clickedBytes;
      },
    };
    const page = await afterFirstStarter(routes);
    const read = gate();
    try {
      holdRead(page, LONG.name, read.opened);
      pick(page, 'drop', makeFile(page, LONG));
      await c.click(page);
      await page.waitFor(() => page.fetches.some((f) => f.includes(c.route)), `${what}: its fetch begun`);
      if (readEndsFirst) {
        read.open();
        await sleep(600);
        assert(!reported(page, LONG.name), `${what}: the file, read after the click, was not reported`);
        assertEqual(shownName(page), 'Backbeat Rock', `${what}: the view unchanged until the click's loop arrives`);
        answer.open();
        await page.waitFor(() => reported(page, c.name), `${what}: the clicked loop reported`);
      } else {
        await page.waitFor(() => reported(page, c.name), `${what}: the clicked loop reported`);
        read.open();
      }
      await sleep(600);
      assertEqual(shownName(page), c.name, `${what}: loaded name`);
      assertEqual(page.sent('sourceAudio').at(-1)?.name, c.name, `${what}: last source report`);
      assert(!reported(page, LONG.name), `${what}: the file was never reported`);
    } finally {
      read.open();
      answer.open();
      page.close();
    }
  }
}

export async function aTryEntryClickedWhileADroppedFileIsStillReadWinsOverIt() {
  await aClickWinsOverAFileStillBeingRead(TRY_ENTRY);
}

export async function aLibraryLoopClickedWhileADroppedFileIsStillReadWinsOverIt() {
  await aClickWinsOverAFileStillBeingRead(LIBRARY_LOOP);
}
