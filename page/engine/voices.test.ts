import { describe, expect, it } from 'vitest';
import type { Voice, VoiceScores } from './types';
import { bandScore, decideVoices, percentile95, velocityCurve } from './voices';

const s = (kick: number, snare: number, hat: number): VoiceScores => ({ kick, snare, hat });

describe('decideVoices', () => {
  it.each<[string, VoiceScores, Record<string, number> | undefined, boolean, Voice, Voice[]]>([
    ['ties favour low', s(1, 1, 1), undefined, true, 'low', ['low', 'mid', 'high']],
    ['then mid over high', s(0, 0.5, 0.5), undefined, true, 'mid', ['mid', 'high']],
    ['high when it leads', s(0.2, 0.3, 0.9), undefined, true, 'high', ['high']],
    ['thresholds are strict; none passing gives the primary', s(0.35, 0.4, 0.3), undefined, true, 'mid', ['mid']],
    ['all weights 0 give low', s(0, 0, 0), undefined, true, 'low', ['low']],
    ['a gain of 0 removes the voice', s(1, 0.5, 0), { kick: 0 }, true, 'mid', ['mid']],
    ['gains scale the weights', s(0.3, 0.3, 0), { kick: 2 }, true, 'low', ['low']],
    ['a missing gain key acts as 1', s(0.5, 0.45, 0), { hat: 0 }, true, 'low', ['low', 'mid']],
    ['not layered gives exactly the primary', s(1, 1, 1), undefined, false, 'low', ['low']],
    ['not layered, hat leading', s(0.1, 0.1, 0.6), undefined, false, 'high', ['high']],
  ])('%s', (_, scores, gains, layered, primary, voices) => {
    expect(decideVoices(scores, gains, layered)).toEqual({ primary, voices });
  });
});

describe('bandScore', () => {
  it('scores value / ref, capped at 1', () => {
    expect(bandScore(0.5, 2, 1, 2)).toBe(0.25);
    expect(bandScore(5, 2, 1, 2)).toBe(1);
  });

  it('gives 0 below the floor 0.012 / (max(0.01, gain) × q) × cMax', () => {
    expect(bandScore(0.1, 0.011, 1, 1)).toBe(0);
    expect(bandScore(0.1, 0.012, 1, 1)).toBe(1);
    // Gain 2 halves the floor; q = 8 divides it by eight.
    expect(bandScore(0.003, 0.006, 2, 1)).toBe(0.5);
    expect(bandScore(0.001, 0.0015, 1, 1, 8)).toBeCloseTo(2 / 3, 12);
    // Gain 0 raises the floor to 1.2 × cMax.
    expect(bandScore(1, 1, 0, 1)).toBe(0);
  });
});

describe('velocityCurve', () => {
  it.each([
    [0, 1],
    [1e-6, 1],
    [0.5, 84],
    [1, 127],
    [2, 127],
  ])('velocityCurve(%d) = %d', (v, want) => {
    expect(velocityCurve(v)).toBe(want);
  });
});

describe('percentile95', () => {
  it('takes the element at floor(0.95 × (n − 1)) of the sorted values', () => {
    expect(percentile95([])).toBe(0);
    expect(percentile95([3])).toBe(3);
    expect(percentile95([5, 1, 4, 2, 3])).toBe(4);
    expect(percentile95(Array.from({ length: 21 }, (_, i) => 20 - i))).toBe(19);
  });
});
