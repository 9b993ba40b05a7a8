import { describe, expect, it } from 'vitest';
import { findDrumMap } from '../../engine';
import {
  deleteCalls,
  effectiveSelection,
  hitRenderKeys,
  isTextTarget,
  laneAtY,
  laneCentreY,
  lassoKeys,
  midiBeatLines,
  midiLanes,
  midiNoteSet,
  midiNotes,
  moveCalls,
  movingHits,
  noteKey,
  noteVoiceKey,
  noteWidth,
  normRect,
  pressSelection,
  timeOfX,
  timeWindow,
  xOfTime,
} from './midiOut';
import { testAnalysis, testHit } from './testAnalysis';

const gm = findDrumMap('gm')!;
const template = findDrumMap('template')!;
const three = midiLanes(gm);
const one = midiLanes(template);

describe('lanes', () => {
  it('three lanes from the top for gm, one STICK lane for the template map, one GROOVE lane for agr', () => {
    expect(three).toEqual([
      { key: 'high', label: 'HAT 42' },
      { key: 'mid', label: 'SNARE 38' },
      { key: 'low', label: 'KICK 36' },
    ]);
    expect(one).toEqual([{ key: 'all', label: 'STICK 37' }]);
    expect(midiLanes(findDrumMap('agr')!)).toEqual([{ key: 'all', label: 'GROOVE 36' }]);
  });

  it.each([
    [3, 5, 0],
    [3, 29.6, 0],
    [3, 29.7, 1],
    [3, 78.9, 2],
    [3, -40, 0],
    [3, 300, 2],
    [1, 60, 0],
    [1, -5, 0],
  ])('with %s lanes, y %s is in lane %s', (lanes, y, lane) => expect(laneAtY(y, lanes)).toBe(lane));

  it('lane centres', () => {
    expect(laneCentreY(0, 3)).toBeCloseTo(7 + (74 / 3 - 4) / 2, 9);
    expect(laneCentreY(0, 1)).toBe(42);
  });
});

describe('time window', () => {
  it.each([
    ['grid first', { gridPhase: 0.1, first: 0.2 }, 0.1, 2],
    ['an early hit before the grid widens the window', { gridPhase: 0.1, first: 0.05 }, 0.05, 2.05],
    ['a negative phase', { gridPhase: -0.02, first: 0 }, -0.02, 2],
  ])('%s', (_what, { gridPhase, first }, m, g) => {
    const w = timeWindow(testAnalysis([testHit(first)], { gridPhase }));
    expect(w.m).toBeCloseTo(m, 9);
    expect(w.g).toBeCloseTo(g, 9);
  });

  it('falls back to the duration without steps and to the phase without hits', () => {
    const a = { ...testAnalysis([]), steps: 0, duration: 3 };
    expect(timeWindow(a)).toEqual({ m: 0, g: 3 });
  });

  it('maps x and time both ways, clamping x to the view', () => {
    const w = { m: 0.5, g: 2 };
    expect(xOfTime(1.5, w)).toBe(360);
    expect(timeOfX(360, w)).toBe(1.5);
    expect(timeOfX(-10, w)).toBe(0.5);
    expect(timeOfX(900, w)).toBe(2.5);
    expect(noteWidth(0.125, { m: 0, g: 2 })).toBeCloseTo(20.25, 9);
    expect(noteWidth(0.001, { m: 0, g: 2 })).toBe(3);
  });

  it('beat lines, accent at bars', () => {
    const lines = midiBeatLines(testAnalysis([], { bars: 2 }), { m: 0, g: 4 });
    expect(lines.length).toBe(9);
    expect(lines.filter((l) => l.bar).map((l) => l.x)).toEqual([0, 360, 720]);
  });
});

describe('notes and keys', () => {
  const a = testAnalysis([
    testHit(0, { band: 'low', voices: ['low', 'high'], vels: { low: 90, high: 0 }, velocity: 70, srcIdx: 0 }),
    testHit(1, { band: 'mid', voices: [], srcIdx: 1 }),
    testHit(1.5, { band: 'high', voices: ['high'], srcIdx: -1, addedId: 4 }),
  ]);
  const win = timeWindow(a);

  it('a kick-plus-hat hit shows a note in the KICK and the HAT lane; own velocities when set', () => {
    const notes = midiNotes(a, three, win);
    expect(notes.map((n) => [n.key, n.lane, n.q, n.added])).toEqual([
      ['s0:low', 2, 90, false],
      ['s0:high', 0, 70, false],
      ['s1:mid', 1, 100, false],
      ['a4:high', 0, 100, true],
    ]);
  });

  it('a later note set reuses the notes of hit records at the same place, and equals a fresh one', () => {
    const [h0, h1, h2] = a.onsets;
    const first = midiNoteSet(a, three, win, null);
    const moved = { ...h1, time: 1.2 };
    const edits = [
      [h0, moved, h2],
      [h0, h2, moved],
      [moved, h0],
    ];
    let prev = first;
    for (const onsets of edits) {
      const next = midiNoteSet({ onsets }, three, win, prev);
      expect(next.notes).toEqual(midiNotes({ onsets }, three, win));
      prev = next;
    }
    const again = midiNoteSet({ onsets: [h0, moved, h2] }, three, win, first);
    expect(again.notes[0]).toBe(first.notes[0]);
    expect(again.notes[3]).toBe(first.notes[3]);
    expect(again.notes[2]).not.toBe(first.notes[2]);
    // Another window or lane layout reuses nothing.
    expect(midiNoteSet(a, one, win, first).notes).toEqual(midiNotes(a, one, win));
    expect(midiNoteSet(a, three, { ...win, g: win.g * 2 }, first).notes[0]).not.toBe(first.notes[0]);
  });

  it('single-lane mode shows one note per hit', () => {
    expect(midiNotes(a, one, win).map((n) => n.key)).toEqual(['s0:all', 's1:all', 'a4:all']);
  });

  it('render keys follow hits and keep repeats apart', () => {
    expect(hitRenderKeys([{ srcIdx: 3 }, { addedId: 1, srcIdx: -1 }, {}, {}, { srcIdx: 3 }])).toEqual(['s3', 'a1', 's-1@2', 's-1@3', 's3@4']);
  });

  it('keys: added id wins, -1 without a source index', () => {
    expect(noteKey({ addedId: 2, srcIdx: -1 })).toBe('a2');
    expect(noteKey({})).toBe('s-1');
    expect(noteVoiceKey({ srcIdx: 7 }, 'mid')).toBe('s7:mid');
  });

  it('the effective selection drops keys of notes that are gone', () => {
    const notes = midiNotes(a, three, win);
    expect([...effectiveSelection(new Set(['s0:high', 's9:low', 's1:low']), notes)]).toEqual(['s0:high']);
    // While every key is live the selection keeps its identity, so a drag does not re-mark every note.
    const live = new Set(['s0:high']);
    expect(effectiveSelection(live, notes)).toBe(live);
  });
});

describe('selection gestures', () => {
  const sel = new Set(['x', 'y']);
  it.each([
    ['plain press on a selected note keeps the selection', 'x', false, ['x', 'y']],
    ['plain press on another note selects it alone', 'z', false, ['z']],
    ['shift press adds', 'z', true, ['x', 'y', 'z']],
    ['shift press on a selected note removes it', 'x', true, ['y']],
  ])('%s', (_what, k, additive, out) => expect([...pressSelection(sel, k, additive)]).toEqual(out));

  it('lasso takes notes by their x with 3 units of slack and their lane centre', () => {
    const notes = [
      { key: 'a', hitIndex: 0, voice: 'high' as const, lane: 0, x: 100, q: 100, added: false },
      { key: 'b', hitIndex: 1, voice: 'mid' as const, lane: 1, x: 100, q: 100, added: false },
      { key: 'c', hitIndex: 2, voice: 'high' as const, lane: 0, x: 203, q: 100, added: false },
      { key: 'd', hitIndex: 3, voice: 'high' as const, lane: 0, x: 204, q: 100, added: false },
    ];
    const topCentre = laneCentreY(0, 3);
    expect(lassoKeys(notes, normRect(200, topCentre + 1, 97, topCentre - 1), 3)).toEqual(['a', 'c']);
    expect(lassoKeys(notes, normRect(0, 0, 720, 84), 3)).toEqual(['a', 'b', 'c', 'd']);
    expect(lassoKeys(notes, normRect(0, 0, 720, topCentre - 0.1), 3)).toEqual([]);
  });

  it('text fields, menus and text areas keep their keys', () => {
    expect(['INPUT', 'SELECT', 'TEXTAREA', 'DIV', undefined].map((tagName) => isTextTarget(tagName ? ({ tagName } as unknown as EventTarget) : null))).toEqual([
      true,
      true,
      true,
      false,
      false,
    ]);
  });
});

describe('moves and deletes', () => {
  const kickHat = testHit(0.5, { band: 'low', voices: ['low', 'high'], srcIdx: 0 });
  const snare = testHit(1, { band: 'mid', voices: ['mid'], srcIdx: 1 });
  const a = testAnalysis([kickHat, snare]);
  const win = timeWindow(a); // m 0, g 2
  const notes = midiNotes(a, three, win);

  it('the moving set holds each hit once, with its band lane', () => {
    const moving = movingHits(a, notes, new Set(['s0:high', 's0:low', 's1:mid']), three);
    expect(moving.map((m) => [m.hit, m.t0, m.l0])).toEqual([
      [kickHat, 0.5, 2],
      [snare, 1, 1],
    ]);
  });

  it.each([
    ['sideways on the HAT note keeps the voices', ['s0:high'], 36, 0, [{ hit: kickHat, time: 0.6 }]],
    ['a snare one lane up becomes a hat', ['s1:mid'], 0, -1, [{ hit: snare, time: 1, band: 'high' }]],
    ['lanes clamp at the bottom', ['s1:mid'], 0, 5, [{ hit: snare, time: 1, band: 'low' }]],
    ['past the start stops at the window edge', ['s0:low', 's1:mid'], -500, 0, [{ hit: kickHat, time: 0 }, { hit: snare, time: 0 }]],
    ['past the end stops at the window edge', ['s1:mid'], 1000, 0, [{ hit: snare, time: 2 }]],
  ] as const)('%s', (_what, keys, dx, dl, calls) => {
    const moving = movingHits(a, notes, new Set(keys), three);
    const got = moveCalls(moving, dx, dl, win, three);
    expect(got.map((c) => ({ ...c, time: Number(c.time.toFixed(9)) }))).toEqual(calls);
  });

  it('single-lane moves never change the voice', () => {
    const n1 = midiNotes(a, one, win);
    expect(moveCalls(movingHits(a, n1, new Set(['s1:all']), one), 0, 0, win, one)).toEqual([{ hit: snare, time: 1 }]);
  });

  it('Delete removes the selected voices hit by hit, whole hits in single-lane mode', () => {
    expect(deleteCalls(a, notes, new Set(['s1:mid', 's0:high', 's0:low']), false)).toEqual([
      { hit: kickHat, voices: ['low', 'high'] },
      { hit: snare, voices: ['mid'] },
    ]);
    expect(deleteCalls(a, midiNotes(a, one, win), new Set(['s1:all']), true)).toEqual([{ hit: snare, voices: null }]);
  });
});
