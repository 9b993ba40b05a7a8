import { describe, expect, it } from 'vitest';
import { maxPool, meanPool } from './waveform';

describe('maxPool', () => {
  it('pools 200 peaks into 72 bars by the largest of each slice', () => {
    const peaks = Array.from({ length: 200 }, (_, i) => (i % 7) / 10);
    const bars = maxPool(peaks, 72);
    expect(bars).toHaveLength(72);
    // Bar 0 covers peaks 0 and 1; bar 1 peaks 2..4 (floor(400/72) = 5).
    expect(bars[0]).toBe(0.1);
    expect(bars[1]).toBe(0.4);
    const last = peaks.slice(Math.floor((71 * 200) / 72));
    expect(bars[71]).toBe(Math.max(...last));
  });

  it('never goes below 0 and keeps short lists as they are', () => {
    expect(maxPool([-1, -2, -3, -4], 2)).toEqual([0, 0]);
    expect(maxPool([0.3, -0.2], 72)).toEqual([0.3, -0.2]);
    expect(maxPool([], 72)).toEqual([]);
  });
});

describe('meanPool', () => {
  it('averages each slice, at least one value wide', () => {
    expect(meanPool([0, 1, 0.5, 0.5, 1, 1], 3)).toEqual([0.5, 0.5, 1]);
    expect(meanPool([0.2, 0.4, 0.6, 0.8, 1], 4)).toEqual([0.2, 0.4, 0.6, 0.9]);
    expect(meanPool([0.1, 0.9], 72)).toEqual([0.1, 0.9]);
  });
});
