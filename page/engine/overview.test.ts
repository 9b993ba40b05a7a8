import { describe, expect, it } from 'vitest';
import { PlainAudioBuffer } from './buffer';
import { overviewOfMono, waveOverview } from './overview';

function mono(samples: Float32Array, sampleRate = 44100): PlainAudioBuffer {
  const b = new PlainAudioBuffer({ numberOfChannels: 1, length: samples.length, sampleRate });
  b.copyToChannel(samples, 0);
  return b;
}

describe('waveOverview', () => {
  it('gives every bin of a short buffer at least one sample, neighbours sharing samples', () => {
    const x = new Float32Array(100);
    x[10] = 0.5;
    x[50] = -1;
    const { peaks, tone } = waveOverview(mono(x), 720);
    expect(peaks).toHaveLength(720);
    expect(tone).toHaveLength(720);
    // Bin h reads sample floor(h × 100 / 720): sample 50 feeds bins 360..367.
    const loud = peaks.flatMap((p, h) => (p === 1 ? [h] : []));
    expect(loud).toEqual([360, 361, 362, 363, 364, 365, 366, 367]);
    expect(peaks[72]).toBe(0.5);
    // A silent bin has peak 0 and tone 0.5.
    expect(peaks[0]).toBe(0);
    expect(tone[0]).toBe(0.5);
  });

  it('scales the peaks so the largest is 1 and rates low and high content', () => {
    const sr = 44100;
    const x = Float32Array.from({ length: sr }, (_, i) =>
      i < sr / 2 ? 0.25 * Math.sin((2 * Math.PI * 50 * i) / sr) : 0.5 * Math.sin((2 * Math.PI * 12000 * i) / sr),
    );
    const { peaks, tone } = waveOverview(mono(x), 10);
    expect(Math.max(...peaks)).toBe(1);
    expect(peaks[2]).toBeCloseTo(0.5, 3);
    expect(tone[2]).toBeLessThan(0.05);
    expect(tone[8]).toBeGreaterThan(0.95);
  });

  it('keeps silence at 0 and handles empty input', () => {
    expect(waveOverview(mono(new Float32Array(2000)), 4)).toEqual({ peaks: [0, 0, 0, 0], tone: [0.5, 0.5, 0.5, 0.5] });
    expect(overviewOfMono(new Float32Array(0), 44100, 3)).toEqual({ peaks: [0, 0, 0], tone: [0.5, 0.5, 0.5] });
    expect(waveOverview(mono(new Float32Array(10)), 0)).toEqual({ peaks: [], tone: [] });
  });
});
