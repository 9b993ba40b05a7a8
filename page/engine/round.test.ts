import { describe, expect, it } from 'vitest';
import { round } from './round';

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
  ])('round(%d) = %d', (x, want) => {
    expect(round(x)).toBe(want);
  });
});
