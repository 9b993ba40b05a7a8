import { describe, expect, it } from 'vitest';
import { createAudioBuffer, mixLayers, scaleBuffer, type AudioLike } from './index';

const SR = 1000;

function buf(channels: number[][]): AudioLike {
  const b = createAudioBuffer(channels.length, channels[0].length, SR);
  channels.forEach((d, c) => b.getChannelData(c).set(d));
  return b;
}

const chans = (b: AudioLike) => Array.from({ length: b.numberOfChannels }, (_, c) => Array.from(b.getChannelData(c)));

describe('mixLayers', () => {
  it('adds each layer at its gain, then the master, spreading a mono layer to both sides', () => {
    const mono = buf([[0.2, 0.4, 0.1, 0.1]]);
    const stereo = buf([
      [0.1, 0.1],
      [-0.1, 0.3],
    ]);
    const out = mixLayers(
      [
        { buffer: mono, gain: 0.5 },
        { buffer: stereo, gain: 1.5 },
      ],
      0.5,
    )!;
    expect([out.numberOfChannels, out.length, out.sampleRate]).toEqual([2, 4, SR]);
    const [l, r] = chans(out);
    // (0.2 × 0.5 + 0.1 × 1.5) × 0.5 and so on; the short layer stops at its end.
    [0.125, 0.175, 0.025, 0.025].forEach((x, i) => expect(l[i]).toBeCloseTo(x, 6));
    [-0.025, 0.325, 0.025, 0.025].forEach((x, i) => expect(r[i]).toBeCloseTo(x, 6));
  });

  it('cuts a longer layer at the mix length and leaves an unlimited mix as it is', () => {
    const out = mixLayers([{ buffer: buf([[0.5, 0.5]]), gain: 1 }, { buffer: buf([[0.1, 0.1, 0.9]]), gain: 1 }], 1)!;
    expect(out.length).toBe(2);
    expect(chans(out)[0].map((x) => +x.toFixed(6))).toEqual([0.6, 0.6]);
  });

  it.each([
    ['just over the ceiling', 0.99, 0.98],
    ['far over it', 3, 0.98],
    ['at the ceiling (untouched)', 0.98, 0.98],
    ['below it (never raised)', 0.5, 0.5],
  ])('limits both channels together to a peak of 0.98: %s', (_, peak, expected) => {
    const out = mixLayers([{ buffer: buf([[peak / 2, -peak], [peak / 4, 0]]), gain: 1 }], 1)!;
    const [l, r] = chans(out);
    expect(Math.abs(l[1])).toBeCloseTo(expected, 6);
    // The other samples keep their proportion to the peak.
    expect(l[0] / Math.abs(l[1])).toBeCloseTo(0.5, 6);
    expect(r[0] / Math.abs(l[1])).toBeCloseTo(0.25, 6);
  });

  it('gives nothing without layers', () => {
    expect(mixLayers([], 1)).toBeNull();
  });
});

describe('scaleBuffer', () => {
  it('returns the buffer itself within 0.001 of unity and a scaled copy otherwise', () => {
    const b = buf([[0.5, -0.5]]);
    expect(scaleBuffer(b, 1.0009)).toBe(b);
    const s = scaleBuffer(b, 1.5);
    expect(s).not.toBe(b);
    expect(chans(s)).toEqual([[0.75, -0.75]]);
    expect(chans(b)).toEqual([[0.5, -0.5]]);
  });
});
