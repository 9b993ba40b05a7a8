// Trim, Transients and The Pocket driven with real pointer input in Chromium.
import { createElement as h, useEffect, useState } from 'react';
import { createAudioBuffer } from '../../page/engine/buffer';
import { TrimEditor, type TrimSelection } from '../../page/src/editors/TrimEditor';
import { TransientsView } from '../../page/src/editors/TransientsView';
import { PocketView } from '../../page/src/editors/PocketView';
import { testAnalysis, testHit } from '../../page/src/editors/testAnalysis';
import { assert, assertClose, assertEqual } from './assert';
import { mount, recorder } from './editors-fixture';
import { click, doubleClick, drag, move } from './userInput';

// ---- Trim

function TrimHarness(props: { seconds: number; bpm: number; initial: TrimSelection; report: (s: TrimSelection) => void }) {
  const [raw] = useState(() => {
    const b = createAudioBuffer(1, Math.round(props.seconds * 44100), 44100);
    const d = b.getChannelData(0);
    for (let i = 0; i < d.length; i += 441) d[i] = Math.sin(i);
    return b;
  });
  const [sel, setSel] = useState(props.initial);
  useEffect(() => {
    props.report(sel);
  });
  return h(TrimEditor, { raw, bpm: props.bpm, sel, setSel, onApply: () => {}, onClose: () => {} });
}

async function mountTrim(seconds: number, bpm: number, initial: TrimSelection) {
  let sel = initial;
  const m = await mount(h(TrimHarness, { seconds, bpm, initial, report: (s) => (sel = s) }));
  const box = m.box();
  const xAt = (t: number) => box.left + (t / seconds) * box.width;
  const y = box.top + box.height / 2;
  const button = (label: string) => [...m.el.querySelectorAll('button')].find((b) => b.textContent === label)!;
  return { m, xAt, y, button, sel: () => sel, readout: () => m.el.querySelector('[data-role=trim-readout]')!.textContent };
}

export async function trimHandleDrags() {
  const t = await mountTrim(7.99, 120, { a: 2, b: 6 });
  try {
    // A press exactly halfway moves the in handle.
    await click(t.xAt(4), t.y);
    assertClose(t.sel().a, 4, 0.02, 'in point after a halfway press');
    assertEqual(t.sel().b, 6, 'out point after a halfway press');
    // Dragging the in handle past the out handle stops it 0.05 s before it.
    await drag([t.xAt(4), t.y], [t.xAt(5), t.y], [t.xAt(7.5), t.y + 40]);
    assertClose(t.sel().a, 5.95, 1e-9, 'in handle stops before the out point');
    // Dragging the out handle to the start leaves it 0.05 s after the in point, even off the drawing.
    await drag([t.xAt(6), t.y], [t.xAt(3), t.y], [t.xAt(0) - 50, t.y]);
    assertClose(t.sel().b, 6, 1e-9, 'out point');
    assertClose(t.sel().a, 5.95, 1e-9, 'in point unchanged');
  } finally {
    t.m.unmount();
  }
}

export async function trimOutHandleStopsAfterInPoint() {
  const t = await mountTrim(7.99, 120, { a: 2, b: 6 });
  try {
    await drag([t.xAt(5.9), t.y], [t.xAt(1), t.y], [t.xAt(0) - 30, t.y]);
    assertClose(t.sel().b, 2.05, 1e-9, 'out point');
    assertEqual(t.sel().a, 2, 'in point');
  } finally {
    t.m.unmount();
  }
}

export async function trimBarButtons() {
  const t = await mountTrim(7.99, 120, { a: 1, b: 2 });
  try {
    t.button('Full').click();
    await new Promise((r) => setTimeout(r, 30));
    assertEqual(t.sel(), { a: 0, b: 7.99 }, 'Full');
    assert(!t.button('4 bars').disabled, '4 bars (8 s) fits a 7.99 s take');
    assert(t.button('8 bars').disabled, '8 bars does not fit');
    await click(t.button('4 bars').getBoundingClientRect().left + 5, t.button('4 bars').getBoundingClientRect().top + 5);
    assertEqual(t.sel(), { a: 0, b: 7.99 }, '4 bars cut to the end');
    await click(t.button('1 bar').getBoundingClientRect().left + 5, t.button('1 bar').getBoundingClientRect().top + 5);
    assertEqual(t.readout(), '2.00s · 1.00 bars @ 120 BPM', 'read-out');
  } finally {
    t.m.unmount();
  }
  const t90 = await mountTrim(7.99, 90, { a: 1.37, b: 3 });
  try {
    const b = t90.button('1 bar').getBoundingClientRect();
    await click(b.left + 5, b.top + 5);
    assertEqual(t90.readout(), '2.67s · 1.00 bars @ 90 BPM', 'read-out at 90 BPM');
  } finally {
    t90.m.unmount();
  }
}

// ---- Transients

// One bar at 120 BPM on the 8th grid: lines 90 units (pixels here) apart over 2 s.
const loop = () =>
  testAnalysis([testHit(0.5, { velocity: 100, band: 'low', voices: ['low', 'high'], devMs: 3.24 }), testHit(1.25, { velocity: 60 })], { gridDiv: 2 });

async function mountTransients(extra: Record<string, unknown> = {}) {
  const rec = recorder();
  const analysis = loop();
  const props = {
    analysis,
    progress: null,
    hover: null,
    setHover: rec.fn('hover'),
    onCycle: rec.fn('cycle'),
    onVelocity: rec.fn('velocity'),
    overrides: {},
    startPos: 0,
    onSetStart: rec.fn('start'),
    ...extra,
  };
  const m = await mount(h(TransientsView, props));
  m.el.style.top = '300px';
  const box = m.box();
  return { m, rec, analysis, box, at: (x: number, y: number): [number, number] => [box.left + x, box.top + y] };
}

export async function transientsWiggleIsAClickAndDragSetsVelocity() {
  const t = await mountTransients();
  try {
    // A 2-pixel wiggle on a hit is a click: it cycles the voice.
    await drag(t.at(180, 60), t.at(180, 59), t.at(180, 58), t.at(180, 61));
    assertEqual(t.rec.named('cycle'), [[0]], 'cycle after a wiggle');
    assertEqual(t.rec.named('velocity'), [], 'no velocity from a wiggle');
    assertEqual(t.rec.named('start'), [], 'a click on a hit does not reach the drawing');
    // A 3-pixel drag changes the velocity by 3 and swallows the click.
    await drag(t.at(180, 60), t.at(180, 57));
    assertEqual(t.rec.named('velocity'), [[0, 103]], 'velocity after 3 pixels up');
    assertEqual(t.rec.named('cycle').length, 1, 'the drag did not cycle');
    // 200 pixels up from 100 ends at 127, computed from the press.
    await drag(t.at(180, 100), t.at(180, 0), t.at(180, -100));
    assertEqual(t.rec.named('velocity').at(-1), [0, 127], 'velocity clamps at 127');
    // The next plain click cycles again.
    await click(...t.at(180, 60));
    assertEqual(t.rec.named('cycle').length, 2, 'a later click cycles');
    assertEqual(t.rec.named('start'), [], 'no start set by any of it');
  } finally {
    t.m.unmount();
  }
}

export async function transientsEmptyClicksSnapAndDoubleClickResets() {
  const t = await mountTransients({ startPos: 0.5 });
  try {
    assert(t.m.el.querySelector('[data-role=start-marker]'), 'start marker shows while the start is set');
    assert(!t.m.el.querySelector('[data-role=progress]'), 'no progress line without an audition');
    await click(...t.at(6, 115));
    await click(...t.at(97, 115));
    await click(...t.at(630 - 7, 115));
    await click(...t.at(110, 115));
    const starts = t.rec.named('start').map(([s]) => Number((s as number).toFixed(6)));
    assertEqual(starts, [0, 0.25, 1.75, Number(((110 / 720) * 2).toFixed(6))], 'start positions');
    t.rec.calls.length = 0;
    await doubleClick(...t.at(400, 115));
    assertEqual(t.rec.named('start').at(-1), [0], 'double-click resets the start');
  } finally {
    t.m.unmount();
  }
  const quiet = await mountTransients();
  try {
    assert(!quiet.m.el.querySelector('[data-role=start-marker]'), 'no marker at start 0');
  } finally {
    quiet.m.unmount();
  }
}

export async function transientsHoverSetsSharedHoverAndLabel() {
  const t = await mountTransients();
  try {
    await move(...t.at(180, 60));
    await move(...t.at(300, 60));
    assertEqual(t.rec.named('hover'), [[t.analysis.onsets[0]], [null]], 'hover enter and leave');
    await t.m.render(
      h(TransientsView, {
        analysis: t.analysis,
        progress: 0.5,
        hover: t.analysis.onsets[0],
        setHover: () => {},
        onCycle: () => {},
        onVelocity: () => {},
        overrides: { 0: 'low' },
        startPos: 0,
        onSetStart: () => {},
      }),
    );
    assertEqual(t.m.el.querySelector('[data-role=hover-label]')?.textContent, 'KICK+HAT (pinned) · vel 100 · +3.2ms', 'label');
    assert(t.m.el.querySelector('[data-role=progress]'), 'progress line while an audition runs');
  } finally {
    t.m.unmount();
  }
}

// ---- The Pocket

/** The markup with each dot's y as the length it holds: a y set as a value reads back shorter than React's text of the same length. */
function drawn(el: HTMLElement): string {
  const copy = el.cloneNode(true) as HTMLElement;
  for (const dot of copy.querySelectorAll<SVGLineElement>('line[data-hit]')) {
    dot.setAttribute('y1', String(dot.y1.baseVal.value));
    dot.setAttribute('y2', String(dot.y2.baseVal.value));
  }
  return copy.innerHTML;
}

export async function pocketDotsFollowTheScaleAsAFreshDrawingWould() {
  // The loudest deviation sets the scale: changing it moves every other dot,
  // whose kept elements get their y outside React. Each state must draw what
  // a fresh mount of the same analysis draws.
  const still = [testHit(0, { srcIdx: 0, gridIndex: 0, devMs: 2 }), testHit(1, { srcIdx: 2, gridIndex: 8, devMs: 9 })];
  const moved = (devMs: number) => testAnalysis([still[0], testHit(0.5, { srcIdx: 1, gridIndex: 4, devMs }), still[1]]);
  const props = (analysis: ReturnType<typeof moved>) => ({ analysis, hover: null, setHover: () => {}, onNudge: () => {} });
  const m = await mount(h(PocketView, props(moved(-10))));
  try {
    for (const devMs of [-30, -10, -30, 60, 60.5, 9, -10]) {
      const analysis = moved(devMs);
      await m.render(h(PocketView, props(analysis)));
      const fresh = await mount(h(PocketView, props(analysis)));
      try {
        assertEqual(drawn(m.el), drawn(fresh.el), `drawing after a move to ${devMs} ms`);
      } finally {
        fresh.unmount();
      }
    }
  } finally {
    m.unmount();
  }
}

export async function pocketDragNudgesFromThePress() {
  const rec = recorder();
  // 120 BPM, 16th grid: drags stop at ±61.25 ms; scale 17.25 ms while no deviation passes 15.
  const analysis = testAnalysis([testHit(0, { gridIndex: 0, devMs: 2 }), testHit(0.5, { gridIndex: 4, devMs: -10 })]);
  const m = await mount(h(PocketView, { analysis, hover: null, setHover: rec.fn('hover'), onNudge: rec.fn('nudge') }));
  m.el.style.top = '200px';
  try {
    const dot = m.el.querySelector('[data-hit="0"]')!.getBoundingClientRect();
    const cx = dot.left + dot.width / 2;
    const cy = dot.top + dot.height / 2;
    await drag([cx, cy], [cx, cy + 41]);
    const [[i, d]] = rec.named('nudge') as [number, number][];
    assertEqual(i, 0, 'index');
    assertClose(d, 19.25, 1e-9, '41 pixels down adds one scale');
    rec.calls.length = 0;
    await drag([cx, cy], [cx, cy - 500]);
    assertClose(rec.named('nudge').at(-1)![1] as number, -61.25, 1e-9, 'drags stop at the limit');
    assert(m.el.querySelector('polyline'), 'two hits draw a line');
  } finally {
    m.unmount();
  }
  const lone = await mount(h(PocketView, { analysis: testAnalysis([testHit(0)]), hover: null, setHover: () => {}, onNudge: () => {} }));
  try {
    assert(!lone.el.querySelector('polyline'), 'a single hit draws no line');
  } finally {
    lone.unmount();
  }
}
