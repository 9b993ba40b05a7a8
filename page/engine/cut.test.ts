import { describe, expect, it } from 'vitest';
import { createAudioBuffer, cutLoop, type AudioLike } from './index';

const SR = 44100;

/** A ramp per channel (channel c holds (c + 1) × (i + 1) / n), distinct everywhere. */
function ramp(n: number, channels = 2, sr = SR): AudioLike {
  const b = createAudioBuffer(channels, n, sr);
  for (let c = 0; c < channels; c++) {
    const d = b.getChannelData(c);
    for (let i = 0; i < n; i++) d[i] = ((c + 1) * (i + 1)) / n;
  }
  return b;
}

function constant(n: number, value = 1, sr = SR): AudioLike {
  const b = createAudioBuffer(1, n, sr);
  b.getChannelData(0).fill(value);
  return b;
}

describe('cutLoop', () => {
  it('crossfades the seam with the audio before the start, equal power', () => {
    const input = ramp(SR);
    const before = Array.from(input.getChannelData(1));
    const out = cutLoop(input, 0.25, 0.75);
    const start = 11025;
    const len = 22050;
    const f = 529;
    expect([out.numberOfChannels, out.length, out.sampleRate]).toEqual([2, len, SR]);
    for (const c of [0, 1]) {
      const src = input.getChannelData(c);
      const d = out.getChannelData(c);
      // The start is not faded; everything before the fade is a plain copy.
      expect(d[0]).toBe(src[start]);
      expect(d[len - f - 1]).toBe(src[start + len - f - 1]);
      for (const x of [0, 1, 264, f - 1]) {
        const w = ((x + 1) / (f + 1)) * (Math.PI / 2);
        const want = src[start + len - f + x] * Math.cos(w) + src[start - f + x] * Math.sin(w);
        expect(d[len - f + x]).toBeCloseTo(want, 6);
      }
      // The wrap: the last sample is almost the one just before the start.
      expect(Math.abs(d[len - 1] - src[start - 1])).toBeLessThan(Math.abs(src[start + len - 1] - src[start - 1]) * 0.01);
    }
    expect(Array.from(input.getChannelData(1))).toEqual(before);
  });

  it('keeps a constant level through the seam of a coherent signal within equal-power bounds', () => {
    const out = cutLoop(constant(SR), 0.5, 0.9).getChannelData(0);
    // cos + sin of one value: 1 at the ends of the fade, √2 at its middle.
    const seam = Array.from(out.subarray(out.length - 529));
    expect(Math.min(...seam)).toBeGreaterThanOrEqual(1);
    expect(Math.max(...seam)).toBeLessThanOrEqual(Math.SQRT2 + 1e-6);
  });

  it('falls back to 3 ms linear fades at both ends when the cut starts at 0', () => {
    const out = cutLoop(constant(SR), 0, 0.5).getChannelData(0);
    const g = 132;
    expect(out.length).toBe(22050);
    expect([out[0], out[out.length - 1]]).toEqual([0, 0]);
    expect(out[66]).toBeCloseTo(0.5, 6);
    expect(out[out.length - 1 - 66]).toBeCloseTo(0.5, 6);
    expect([out[g - 1], out[g], out[out.length - 1 - g]]).toEqual([Math.fround((g - 1) / g), 1, 1]);
  });

  it.each([
    // fadeSec 0 has no seam fade, so the linear fades run even with audio before the start
    ['fadeSec 0', 0.5, 0.9, 0, 132],
    // 7 samples: f = floor(7 / 8) = 0, g = floor(7 / 4) = 1, a zero at each end
    ['a 7-sample cut', 1000 / SR, 1007 / SR, 0.012, 1],
  ])('uses the linear fades for %s', (_what, s, e, fade, g) => {
    const out = cutLoop(constant(SR), s, e, fade).getChannelData(0);
    expect([out[0], out[out.length - 1]]).toEqual([0, 0]);
    expect(out[g]).toBe(1);
  });

  it('shrinks the seam fade to an eighth of a short cut', () => {
    const input = ramp(SR, 1);
    const len = 1000;
    const out = cutLoop(input, 0.5, 0.5 + len / SR).getChannelData(0);
    const src = input.getChannelData(0);
    const start = 22050;
    const f = 125;
    expect(out.length).toBe(len);
    expect(out[len - f - 1]).toBe(src[start + len - f - 1]);
    expect(out[len - f]).not.toBe(src[start + len - f]);
    const w = (1 / (f + 1)) * (Math.PI / 2);
    expect(out[len - f]).toBeCloseTo(src[start + len - f] * Math.cos(w) + src[start - f] * Math.sin(w), 6);
  });

  it('limits the seam fade to the audio before the start', () => {
    const input = ramp(SR, 1);
    const out = cutLoop(input, 100 / SR, 0.5).getChannelData(0);
    const src = input.getChannelData(0);
    const len = out.length;
    // f = 100: only the last 100 samples are faded, the one before is a copy.
    expect(out[len - 101]).toBe(src[100 + len - 101]);
    expect(out[len - 100]).not.toBe(src[100 + len - 100]);
  });

  it('copies a one-sample cut without any fade', () => {
    const out = cutLoop(ramp(100, 1), 50 / SR, 50 / SR);
    expect(out.length).toBe(1);
    expect(out.getChannelData(0)[0]).toBe(Math.fround(51 / 100));
  });

  it('stops at the end of the buffer for an end past it', () => {
    const input = ramp(SR, 1);
    const out = cutLoop(input, 0.5, 1.2);
    expect(out.length).toBe(22050);
    expect(out.getChannelData(0)[0]).toBe(input.getChannelData(0)[22050]);
  });

  it.each([
    ['at the end', 1.0],
    ['past the end', 3.0],
  ])('gives one silent frame for a start %s', (_what, s) => {
    const out = cutLoop(ramp(SR, 2), s, s + 1);
    expect([out.numberOfChannels, out.length, out.sampleRate]).toEqual([2, 1, SR]);
    expect([out.getChannelData(0)[0], out.getChannelData(1)[0]]).toEqual([0, 0]);
  });

  it('treats an unusable start as 0 and an end that is not a number as the buffer end', () => {
    const out = cutLoop(ramp(1000, 1), NaN, NaN);
    expect(out.length).toBe(1000);
    const negative = cutLoop(ramp(1000, 1), -1, 500 / SR);
    expect(negative.length).toBe(500);
  });
});
