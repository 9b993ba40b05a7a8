import { describe, expect, it } from 'vitest';
import { nudgeStart, nudgeValue, pocketHoverLabel, pocketPolyline, pocketScale, pocketX, pocketY } from './pocket';
import { testAnalysis, testHit } from './testAnalysis';

describe('Pocket scale and position', () => {
  it.each([
    ['no deviation over 15 ms', [3, -12, 15], 17.25],
    ['a hit 40 ms early sets the scale for every dot', [3, -40, 15], 46],
    ['no hits', [], 17.25],
  ])('%s', (_what, devs, scale) => expect(pocketScale(devs.map((devMs) => ({ devMs })))).toBeCloseTo(scale, 9));

  it.each([
    [15, 17.25, 90.65],
    [0, 17.25, 55],
    [-46, 46, 14],
    [46, 46, 96],
  ])('deviation %s ms at scale %s sits at y %s', (d, s, y) => expect(pocketY(d, s)).toBeCloseTo(y, 2));

  it('columns: step centres across steps + 1 slots', () => {
    expect(pocketX(0, 15)).toBe(22.5);
    expect(pocketX(15, 15)).toBe(697.5);
  });

  it('polyline runs through the hits in order, empty without hits', () => {
    const hits = [testHit(0, { gridIndex: 0, devMs: 0 }), testHit(0.1, { gridIndex: 1, devMs: 17.25 })];
    expect(pocketPolyline(hits, 1, 17.25)).toBe('180,55 540,96');
    expect(pocketPolyline([], 1, 17.25)).toBe('');
  });
});

describe('Pocket drag', () => {
  // 120 BPM, 16th grid: a step is 0.125 s, so drags stop at ±61.25 ms.
  const a = testAnalysis([testHit(0, { devMs: 2 }), testHit(0.5, { devMs: -10 })]);
  it.each([
    ['no move keeps the deviation', 110, 0, 2],
    ['41 units down at scale 17.25 adds 17.25 ms', 110, 41, 19.25],
    ['a half-size drawing doubles the travel', 55, 20.5, 19.25],
    ['far down stops at +61.25', 110, 1000, 61.25],
    ['far up stops at -61.25', 110, -1000, -61.25],
    ['zero height counts one unit per pixel', 0, 41, 19.25],
  ])('%s', (_what, heightPx, dy, d) => {
    const s = nudgeStart(a, a.onsets[0], 300, heightPx);
    expect(nudgeValue(s, 300 + dy)).toBeCloseTo(d, 9);
  });

  it('labels', () => {
    expect(pocketHoverLabel({ gridIndex: 5, devMs: -2.4, devTicks: -5 })).toBe('step 5 · -2.4ms (-5 ticks)');
    expect(pocketHoverLabel({ gridIndex: 0, devMs: 0, devTicks: 0 })).toBe('step 0 · +0.0ms (+0 ticks)');
  });
});
