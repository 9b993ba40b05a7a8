import { describe, expect, it } from 'vitest';
import { dimFromX, dragVelocity, gridLinesInView, startFromClick, stemLength, transientsHoverLabel } from './transients';
import { testHit } from './testAnalysis';

describe('gridLinesInView', () => {
  const base = { steps: 16, gridDiv: 4, gridPhase: 0, stepSec: 0.125, duration: 2 };
  const toX = (t: number) => (t / 2) * 720;

  it('marks beats and bars and stops at the duration', () => {
    const lines = gridLinesInView(base, 720, toX);
    expect(lines.length).toBe(17);
    expect(lines.filter((l) => l.beat).map((l) => l.x)).toEqual([0, 180, 360, 540, 720]);
    expect(lines.filter((l) => l.bar).map((l) => l.x)).toEqual([0, 720]);
  });

  it.each([
    ['a negative phase drops lines left of the view', { gridPhase: -0.05 }, 16, 0.075],
    ['lines beyond the duration stop the walk', { duration: 1.01 }, 9, 0],
    ['a line past the width is skipped', { gridPhase: 0.01 }, 16, 0.01],
    ['no steps still draws line 0', { steps: 0 }, 1, 0],
  ])('%s', (_what, patch, count, firstT) => {
    const lines = gridLinesInView({ ...base, ...patch }, 720, toX);
    expect(lines.length).toBe(count);
    expect(lines[0].x).toBeCloseTo(toX(firstT), 9);
  });

  it('yields nothing for a broken grid', () => {
    expect(gridLinesInView({ ...base, stepSec: 0 }, 720, toX)).toEqual([]);
    expect(gridLinesInView({ ...base, gridPhase: NaN }, 720, toX)).toEqual([]);
  });
});

describe('startFromClick', () => {
  // One bar at the 8th grid: lines 90 units apart.
  const lines = [0, 90, 180, 270, 360, 450, 540, 630, 720].map((x, n) => ({ x, beat: n % 2 === 0, bar: n % 8 === 0 }));
  it.each([
    ['x 6 starts at the top', 6, 0],
    ['7 units right of a line snaps onto it', 97, 1],
    ['7 units left of a line snaps onto it', 173, 2],
    ['20 units right of a line keeps its own position', 110, (110 / 720) * 8],
    ['between lines far from both', 45, 0.5],
  ])('%s', (_what, x, t) => expect(startFromClick(x, lines, 8)).toBeCloseTo(t, 9));

  it('takes the first line within reach and works without lines', () => {
    expect(startFromClick(100, [{ x: 95, beat: false, bar: false }, { x: 101, beat: false, bar: false }], 7.2)).toBeCloseTo(0.95);
    expect(startFromClick(360, [], 4)).toBe(2);
  });
});

describe('dragVelocity', () => {
  it.each([
    ['2-pixel wiggle stays a click', 100, 2, false, null],
    ['2-pixel wiggle down stays a click', 100, -2, false, null],
    ['3 pixels up changes by 3', 100, 3, false, 103],
    ['3 pixels down changes by -3', 100, -3, false, 97],
    ['once changed, small moves count', 100, 1, true, 101],
    ['back to the start after a change', 100, 0, true, 100],
    ['200 pixels up ends at 127', 100, 200, false, 127],
    ['far down ends at 1', 20, -300, false, 1],
  ])('%s', (_what, v, up, changed, out) => expect(dragVelocity(v, 500, 500 - up, changed)).toBe(out));
});

describe('hit drawing and labels', () => {
  it('stem length spans 18 to 100', () => {
    expect(stemLength(0)).toBe(18);
    expect(stemLength(127)).toBe(100);
  });

  it.each([
    [testHit(0, { band: 'low', voices: ['low', 'high'], velocity: 96, devMs: 3.24 }), true, 'KICK+HAT (pinned) · vel 96 · +3.2ms'],
    [testHit(0, { band: 'mid', voices: [], velocity: 40, devMs: -2.45 }), false, 'SNARE · vel 40 · -2.4ms'],
    [testHit(0, { band: 'high', velocity: 1, devMs: 0 }), false, 'HAT · vel 1 · +0.0ms'],
  ])('hover label %#', (hit, pinned, text) => expect(transientsHoverLabel(hit, pinned)).toBe(text));

  it.each([
    [null, 720, null],
    [0, 720, 1],
    [0.5, 720, 361],
    [0.5, 4, 540],
    [1, 720, 720],
  ])('progress %s over %s bins dims from x %s', (p, bins, x) => expect(dimFromX(p, bins)).toBe(x));
});
