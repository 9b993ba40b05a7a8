import { describe, expect, it } from 'vitest';
import { DRUM_MAPS, findDrumMap } from '../../engine';
import { dnaColumns, grooveDnaSlots } from './grooveDna';
import { testAnalysis, testHit } from './testAnalysis';
import { VELOCITY_GUIDES, velocityY } from './velocity';

describe('Velocity', () => {
  it('guides sit at 66.85, 47.70 and 28.55; velocity 127 is a bar 76 high', () => {
    expect(VELOCITY_GUIDES.map((v) => Number(velocityY(v).toFixed(2)))).toEqual([66.85, 47.7, 28.55]);
    expect(86 - velocityY(127)).toBe(76);
  });
});

describe('Groove DNA', () => {
  it('folds every bar onto one, keeping the loudest velocity and the count', () => {
    const a = testAnalysis([
      testHit(0, { gridIndex: 0, velocity: 80 }),
      testHit(2, { gridIndex: 16, velocity: 110 }),
      testHit(2.5, { gridIndex: 20, velocity: 60 }),
    ]);
    const dna = grooveDnaSlots(a, 16)!;
    expect(dna.slots[0]).toBe(110);
    expect(dna.counts[0]).toBe(2);
    expect(dna.slots[4]).toBe(60);
    expect(dna.counts.reduce((p, q) => p + q)).toBe(3);
    expect(grooveDnaSlots(null, 16)).toBeNull();
    expect(grooveDnaSlots(a, 0)).toEqual({ slots: [], counts: [] });
  });

  it.each([
    ['16th', 4, 16, 22, [0, 4, 8, 12]],
    ['8T', 3, 12, 352 / 12, [0, 3, 6, 9]],
  ])('%s grid: columns, widths and beat numbers', (_g, div, perBar, w, beats) => {
    const cols = dnaColumns({ slots: new Array(perBar).fill(0), counts: new Array(perBar).fill(0) }, perBar, div, {});
    expect(cols.length).toBe(perBar);
    expect(cols[1].width).toBeCloseTo(w, 9);
    expect(cols.filter((c) => c.beat).map((c) => c.step)).toEqual(beats);
    expect(cols.filter((c) => c.beat).map((c) => c.beatNumber)).toEqual([1, 2, 3, 4]);
  });

  it('marks used and muted steps', () => {
    const slots = new Array(16).fill(0);
    slots[3] = 50;
    const cols = dnaColumns({ slots, counts: slots.map((s) => (s ? 1 : 0)) }, 16, 4, { 3: true, 5: true });
    expect([cols[3].used, cols[3].muted, cols[5].used, cols[5].muted, cols[4].muted]).toEqual([true, true, false, true, false]);
  });
});

describe('drum maps have the lanes the roll expects', () => {
  it('gm names its three lanes', () => expect(findDrumMap('gm')!.laneNames.high).toBe('HAT'));
  it('every map has a note per voice', () => expect(DRUM_MAPS.every((m) => m.notes.low > 0 && m.notes.mid > 0 && m.notes.high > 0)).toBe(true));
});
