import { describe, expect, it } from 'vitest';
import { createAudioBuffer } from './buffer';
import { cutLoop } from './cut';
import { round } from './round';

const TWO_52 = 2 ** 52;

describe('round', () => {
  it.each([
    [2.5, 3],
    [-2.5, -2],
    [0.5, 1],
    [-0.5, 0],
    [1.49, 1],
    [-1.51, -2],
    [3, 3],
    [-7, -7],
    // Where adding a half before flooring rounds the sum itself.
    [0.49999999999999994, 0],
    [-0.49999999999999994, 0],
    [TWO_52 + 1, TWO_52 + 1],
    [-(TWO_52 + 1), -(TWO_52 + 1)],
    [2 ** 53 - 1, 2 ** 53 - 1],
    [2 ** 51 + 0.5, 2 ** 51 + 1],
    [-(2 ** 51) - 0.5, -(2 ** 51)],
    [1e300, 1e300],
    [Infinity, Infinity],
    [-Infinity, -Infinity],
  ])('round(%d) = %d', (x, want) => {
    expect(round(x)).toBe(want);
  });

  it('gives NaN for NaN and never −0', () => {
    expect(round(NaN)).toBeNaN();
    for (const x of [-0, -0.25, -0.5, -Number.MIN_VALUE]) expect(Object.is(round(x), 0)).toBe(true);
  });

  it('puts a start just under half a sample on sample 0, so the cut keeps its fade-in', () => {
    const sr = 44100;
    const take = createAudioBuffer(1, sr, sr);
    take.getChannelData(0).fill(1);
    const start = 1.1337868480725622e-5; // start × 44,100 is 0.49999999999999994
    const loop = cutLoop(take, start, 0.5);
    expect(loop.length).toBe(22050);
    expect(loop.getChannelData(0)[0]).toBe(0);
  });
});
