import { describe, expect, it } from 'vitest';
import { createAudioBuffer, estimateTempo } from './index';
import { renderGroove, rockBeat } from './testing';

/** Unit clicks every `lag` analysis frames (lag × 256 samples). */
function clicks(sr: number, lag: number, length: number) {
  const b = createAudioBuffer(1, length, sr);
  const d = b.getChannelData(0);
  for (let i = 0; i < length; i += lag * 256) d[i] = 1;
  return b;
}

describe('estimateTempo', () => {
  // The rate makes a lag of 100 (or 60) frames an exact tempo: 60 × sr / (256 × lag).
  it.each([
    ['60 BPM doubles to 120', 25600, 100, 120],
    ['190 BPM halves to 95', 48640, 60, 95],
    ['69.9 BPM doubles to 139.8', 29824, 100, 139.8],
  ])('folds octaves: %s', (_what, sr, lag, bpm) => {
    expect(estimateTempo(clicks(sr, lag, sr * 10))).toBe(bpm);
  });

  it.each([
    [100, 100],
    [120, 120],
    [140, 140],
  ])('finds a rendered %i BPM groove within 0.5 BPM', (bpm, expected) => {
    const take = renderGroove(rockBeat(bpm, 8, { hats: 16 }), { noise: 0.01, channels: 2 });
    expect(Math.abs(estimateTempo(take)! - expected)).toBeLessThanOrEqual(0.5);
  });

  it('reports a slow groove an octave up', () => {
    // 72 BPM: the eighth-note pulse at 144 is the stronger lag.
    const take = renderGroove(rockBeat(72, 8), {});
    expect(Math.abs(estimateTempo(take)! - 144)).toBeLessThanOrEqual(1);
  });

  it('gives no estimate for a take too short for the fastest lag', () => {
    // Below 14,592 samples at 44.1 kHz the slowest lag is not above the fastest.
    expect(estimateTempo(clicks(44100, 54, 14591))).toBeNull();
    expect(estimateTempo(clicks(44100, 54, 14592))).not.toBeNull();
    expect(estimateTempo(createAudioBuffer(1, 100, 44100))).toBeNull();
  });

  it('gives no estimate for silence', () => {
    expect(estimateTempo(createAudioBuffer(2, 44100 * 3, 44100))).toBeNull();
  });

  it('does not depend on the detection settings', () => {
    const take = renderGroove(rockBeat(110, 4), {});
    const plain = estimateTempo(take);
    expect(estimateTempo(take, { sensitivity: 1, gains: { kick: 0 }, layered: false })).toBe(plain);
  });
});
