import { describe, expect, it } from 'vitest';
import { createAudioBuffer, synthesizeGroove, type AudioLike, type Hit, type KitBuffers } from './index';

const SR = 1000;

function oneShot(values: number[], channels = 1): AudioLike {
  const b = createAudioBuffer(channels, values.length, SR);
  b.getChannelData(0).set(values);
  // A second channel the synthesis must ignore.
  if (channels > 1) b.getChannelData(1).fill(-1);
  return b;
}

function hit(time: number, velocity: number, extra: Partial<Hit> = {}): Hit {
  return {
    time,
    velocity,
    amp: 1,
    tilt: 0.5,
    band: 'low',
    voices: ['low'],
    vels: {},
    gridIndex: 0,
    devMs: 0,
    devTicks: 0,
    ...extra,
  };
}

const loop = (length: number) => createAudioBuffer(1, length, SR);

describe('synthesizeGroove', () => {
  it.each([
    [127, 0.9],
    [100, 0.629],
    [64, 0.322],
    [1, 0.00063],
  ])('plays velocity %i at gain %d into both channels at the hit frame', (v, gain) => {
    const out = synthesizeGroove({ onsets: [hit(0.01, v)] }, loop(50), { low: oneShot([0.5, 0.25]) });
    expect([out.numberOfChannels, out.length, out.sampleRate]).toEqual([2, 50, SR]);
    for (const c of [0, 1]) {
      const d = out.getChannelData(c);
      expect(d[10] / 0.5).toBeCloseTo(gain, gain < 0.01 ? 5 : 3);
      expect(d[11] / 0.25).toBeCloseTo(gain, gain < 0.01 ? 5 : 3);
      expect(d[9]).toBe(0);
      expect(d[12]).toBe(0);
    }
  });

  it('plays each voice of a layered hit and limits the sum to 0.98', () => {
    const kit: KitBuffers = { low: oneShot([1, 0.5], 2), high: oneShot([1, 0.5]) };
    const h = hit(0, 10, { voices: ['low', 'high'], vels: { low: 127, high: 127 } });
    const out = synthesizeGroove({ onsets: [h] }, loop(4), kit);
    // 1.8 and 0.9 before the limit, scaled by 0.98 / 1.8.
    for (const c of [0, 1]) {
      const d = Array.from(out.getChannelData(c));
      expect(d[0]).toBeCloseTo(0.98, 6);
      expect(d[1]).toBeCloseTo(0.49, 6);
      expect(d.slice(2)).toEqual([0, 0]);
    }
  });

  it('never raises a quiet result', () => {
    const out = synthesizeGroove({ onsets: [hit(0, 64)] }, loop(3), { low: oneShot([0.1]) });
    expect(out.getChannelData(0)[0]).toBeCloseTo(0.1 * 0.9 * Math.pow(64 / 127, 1.5), 6);
  });

  it('uses the voice velocity, falling back to the hit velocity, and band without voices', () => {
    const kit = { mid: oneShot([1]), high: oneShot([1]) };
    const withVels = hit(0, 127, { voices: ['mid'], vels: { mid: 64 } });
    const noVels = hit(0.001, 64, { voices: ['mid'], vels: {} });
    const bandOnly = { ...hit(0.002, 64, { band: 'high' }), voices: undefined } as unknown as Hit;
    const d = synthesizeGroove({ onsets: [withVels, noVels, bandOnly] }, loop(4), kit).getChannelData(1);
    const g64 = 0.9 * Math.pow(64 / 127, 1.5);
    expect([d[0], d[1], d[2]].map((x) => x / g64)).toEqual([1, 1, 1].map((x) => expect.closeTo(x, 5)));
  });

  it('leaves voices without a sample silent and an empty groove silent', () => {
    const out = synthesizeGroove({ onsets: [hit(0, 127, { voices: ['mid'] })] }, loop(8), { low: oneShot([1]) });
    expect(out.getChannelData(0).every((x) => x === 0)).toBe(true);
    const empty = synthesizeGroove({ onsets: [] }, loop(8), { low: oneShot([1]) });
    expect(empty.getChannelData(1).every((x) => x === 0)).toBe(true);
  });

  it('stops a sample at the loop end without wrapping', () => {
    const sample = oneShot(new Array(300).fill(0.5));
    const out = synthesizeGroove({ onsets: [hit(0.9, 127)] }, loop(1000), { low: sample });
    const d = out.getChannelData(0);
    const sounding = d.reduce((n, x) => n + (x !== 0 ? 1 : 0), 0);
    expect(sounding).toBe(100);
    expect(d[899]).toBe(0);
    expect(d[900]).toBeCloseTo(0.45, 6);
    expect(d[0]).toBe(0);
  });

  it('drops hits at or past the end and maps time through the rate', () => {
    const kit = { low: oneShot([1]) };
    const past = synthesizeGroove({ onsets: [hit(1.0, 127), hit(2.5, 127)] }, loop(1000), kit);
    expect(past.getChannelData(0).every((x) => x === 0)).toBe(true);
    // At rate 0.5 a hit at 1.0 s lands on frame round(0.5 × sr).
    const slowed = synthesizeGroove({ onsets: [hit(1.0, 127)] }, loop(1000), kit, 0.5);
    expect(slowed.getChannelData(0).findIndex((x) => x !== 0)).toBe(500);
  });

  it('copies samples frame for frame whatever their rate', () => {
    const sample = createAudioBuffer(1, 3, 48000);
    sample.getChannelData(0).set([0.1, 0.2, 0.3]);
    const d = synthesizeGroove({ onsets: [hit(0, 127)] }, createAudioBuffer(1, 5, 44100), { low: sample }).getChannelData(0);
    expect(Array.from(d).map((x) => +(x / 0.9).toFixed(5))).toEqual([0.1, 0.2, 0.3, 0, 0]);
  });
});
