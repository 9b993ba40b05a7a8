// The editors inside the workbench, driven with real input: their edits go
// through the edit model and show in every view.
import { assert, assertEqual } from './assert';
import { renderGroove, rockBeat } from '../../page/engine/testing';
import { click, down, drag, move, press, type, up } from './userInput';
import { analysed, loopWav, mountWorkbench, settle, waitFor } from './workbenchSupport';

async function loaded() {
  const wb = await mountWorkbench({ loadRequest: { id: 1, name: 'loop', data: loopWav(2, 120), bpm: 120 } });
  await analysed(wb.root);
  return wb;
}

const count = (root: HTMLElement, selector: string) => root.querySelectorAll(selector).length;
/** The element's centre in the viewport, scrolled into view first as a user would. */
const centre = (el: Element): [number, number] => {
  el.scrollIntoView({ block: 'center' });
  const r = el.getBoundingClientRect();
  return [r.left + r.width / 2, r.top + r.height / 2];
};

export async function deleteTypedInTheTempoFieldKeepsTheNotes() {
  const wb = await loaded();
  try {
    const notes = () => count(wb.root, '[data-editor=midi-out] [data-note]');
    const before = notes();
    assert(before > 4, `notes shown (${before})`);
    await click(...centre(wb.root.querySelector('[data-editor=midi-out] [data-note="0"]')!));
    const field = wb.root.querySelector<HTMLInputElement>('input[type=number]')!;
    await click(...centre(field));
    await press('End');
    await press('Backspace');
    await type('1');
    await press('Delete');
    await settle();
    assertEqual(notes(), before, 'notes after typing in the tempo field');
    // A press on the roll leaves the field; Delete then removes the selected note.
    await click(...centre(wb.root.querySelector('[data-editor=midi-out] [data-note="0"]')!));
    await press('Delete');
    await waitFor(() => notes() === before - 1, 'one note fewer');
  } finally {
    wb.unmount();
  }
}

export async function velocityDragAndMutedStepReachEveryView() {
  const wb = await loaded();
  try {
    // Drag the first hit down: its velocity becomes an edit and its bar shrinks.
    const bar = () => wb.root.querySelector('[data-editor=velocity] [data-hit="0"]')!.getAttribute('height');
    const h0 = bar();
    const [x, y] = centre(wb.root.querySelector('[data-editor=transients] [data-hit="0"] rect')!);
    await drag([x, y + 30], [x, y + 40], [x, y + 70]);
    await settle();
    const last = wb.edits.at(-1)!;
    assertEqual(Object.keys(last.velOverrides), ['0'], 'one velocity edit');
    assert(bar() !== h0, 'the Velocity bar follows');
    // Mute step 0: its hits leave Transients but its column stays, crossed.
    const hits = count(wb.root, '[data-editor=transients] [data-hit]');
    await click(...centre(wb.root.querySelector('[data-editor=groove-dna] [data-step="0"] rect')!));
    await waitFor(() => count(wb.root, '[data-editor=transients] [data-hit]') < hits, 'muted hits gone');
    assert(wb.root.querySelector('[data-editor=groove-dna] [data-step="0"]')!.textContent!.includes('✕'), 'muted column crossed');
    await click(...centre(wb.root.querySelector('[data-editor=groove-dna] [data-step="0"] rect')!));
    await waitFor(() => count(wb.root, '[data-editor=transients] [data-hit]') === hits, 'hits back after a second click');
  } finally {
    wb.unmount();
  }
}

export async function aHoveredHitShowsInTheOtherViewsAndLeavesWithThePointer() {
  const wb = await loaded();
  try {
    const labels = () => [...wb.root.querySelectorAll('[data-role=hover-label]')].map((el) => el.closest('[data-editor]')?.getAttribute('data-editor'));
    assertEqual(labels(), [], 'no label before a hover');
    await move(...centre(wb.root.querySelector('[data-editor=pocket] [data-hit="1"]')!));
    await waitFor(() => labels().includes('transients') && labels().includes('pocket'), 'the Pocket hover labels the hit in Transients too');
    await move(...centre(wb.root.querySelector('[data-stats]')!));
    await waitFor(() => labels().length === 0, 'labels gone once the pointer leaves');
  } finally {
    wb.unmount();
  }
}

export async function aPocketDragKeepsToTheHitItBeganOnWhenItPassesAnother() {
  // 16th hats on the 8th grid: two hits on every step, the early one first.
  const take = renderGroove(rockBeat(120, 2, { hats: 16 }), { sampleRate: 44100, duration: 4, channels: 1, noise: 0.002, seed: 5 });
  const wb = await mountWorkbench({ loadRequest: { id: 1, name: 'sixteenths', data: take as unknown as AudioBuffer, bpm: 120 } });
  try {
    await analysed(wb.root);
    const eighth = [...wb.root.querySelectorAll('button')].find((b) => b.textContent === '8th')!;
    await click(...centre(eighth));
    await settle();
    const dots = [...wb.root.querySelectorAll<SVGLineElement>('[data-editor=pocket] [data-hit]')];
    const at = (i: number) => dots.find((d) => d.getAttribute('data-hit') === String(i))!;
    // The first step after the first bar line that holds two hits.
    let first = -1;
    for (let i = 1; i + 1 < dots.length && first < 0; i++) {
      if (at(i).getAttribute('x1') === at(i + 1).getAttribute('x1')) first = i;
    }
    assert(first >= 0, 'a step with two hits');
    const [x, y] = centre(at(first));
    const gap = centre(at(first + 1))[1] - y;
    assert(gap > 10, `the second hit sits lower, later (${gap} px)`);
    // Down past the other hit, in small moves, then a little further.
    await move(x, y);
    await down();
    for (let d = 4; d <= gap + 24; d += 4) await move(x, y + d);
    await up();
    await settle();
    const moved = Object.keys(wb.edits.at(-1)!.timeOverrides);
    assertEqual(moved, [String(first)], 'only the pressed hit carries a time edit');
  } finally {
    wb.unmount();
  }
}

export async function pinningAHitMovesNothingOnThePage() {
  // The workbench as wide as it is in the app's window at its default and
  // smallest sizes; the pinned count appears in the Detect group's hint.
  for (const width of [988, 728]) {
    const wb = await loaded();
    try {
      wb.root.style.width = `${width}px`;
      await settle();
      const hit = wb.root.querySelector('[data-editor=transients] [data-hit="0"] rect')!;
      const [x, y] = centre(hit);
      const watched = () =>
        [hit, ...wb.root.querySelectorAll('[data-workbench-header] > *, [data-dropzone], [data-panel]')].map((el) => {
          const r = el.getBoundingClientRect();
          return [r.left, r.top, r.width, r.height].map(Math.round).join(',');
        });
      const before = watched();
      await click(x, y);
      await waitFor(() => wb.root.querySelector('[data-detect-hint]')?.textContent?.endsWith(' · 1 pinned'), `${width} px: the pinned count`);
      await settle();
      assertEqual(watched(), before, `${width} px: positions after the pin`);
      assertEqual(Object.keys(wb.edits.at(-1)!.overrides), ['0'], `${width} px: the hit is pinned`);
    } finally {
      wb.root.style.width = '';
      wb.unmount();
    }
  }
}
