import { describe, expect, it } from 'vitest';
import { PlainAudioBuffer } from '../../engine';
import { barButtonDisabled, barButtonLabel, barButtonSelection, moveHandle, nearerHandle, trimOverview, trimReadout, trimTimeAt } from './trim';

function take(samples: number[] | Float32Array, channels = 1) {
  const b = new PlainAudioBuffer({ numberOfChannels: channels, length: samples.length, sampleRate: 44100 });
  b.getChannelData(0).set(samples);
  return b;
}

describe('trimOverview', () => {
  it('reads every 16th sample of each column and scales the loudest to 1', () => {
    const n = 360 * 32;
    const s = new Float32Array(n);
    s[0] = -0.5; // column 0, read
    s[32 + 5] = 1; // column 1, off the 16-sample stride: never read
    s[32 + 16] = 0.25; // column 1, read
    s[359 * 32 + 16] = 0.1;
    const o = trimOverview(take(s));
    expect(o.length).toBe(360);
    expect(o[0]).toBe(1);
    expect(o[1]).toBeCloseTo(0.5);
    expect(o[359]).toBeCloseTo(0.2);
    expect(o[2]).toBe(0);
  });

  it('ignores samples past 360 whole columns and keeps silence at 0', () => {
    const s = new Float32Array(360 * 2 + 1);
    s[720] = 1;
    expect([...trimOverview(take(s))].every((v) => v === 0)).toBe(true);
  });

  it('gives one sample per column to a take shorter than 360 samples', () => {
    const o = trimOverview(take([0, 0.5, -1]));
    expect([o[0], o[1], o[2], o[3]]).toEqual([0, 0.5, 1, 0]);
  });
});

describe('trim handles', () => {
  const sel = { a: 1, b: 3 };
  it.each([
    ['halfway goes to the in handle', 2, 'a'],
    ['left of halfway', 1.9, 'a'],
    ['right of halfway', 2.1, 'b'],
    ['past the out point', 5, 'b'],
  ] as const)('%s', (_what, t, handle) => expect(nearerHandle(sel, t)).toBe(handle));

  it.each([
    ['in handle inside', 'a', 2, { a: 2, b: 3 }],
    ['in handle past the out point stops 0.05 s before it', 'a', 5, { a: 2.95, b: 3 }],
    ['out handle to the start stays 0.05 s after the in point', 'b', 0, { a: 1, b: 1.05 }],
    ['out handle outward', 'b', 4, { a: 1, b: 4 }],
  ] as const)('%s', (_what, handle, t, out) => {
    const got = moveHandle(sel, handle, t);
    expect(got.a).toBeCloseTo(out.a, 9);
    expect(got.b).toBeCloseTo(out.b, 9);
  });

  it('clamps pointer times to the take', () => {
    expect(trimTimeAt(90, 100, 720, 8)).toBe(0);
    expect(trimTimeAt(460, 100, 720, 8)).toBe(4);
    expect(trimTimeAt(900, 100, 720, 8)).toBe(8);
  });
});

describe('bar buttons and read-out', () => {
  it('at 120 BPM on a 7.99 s take: 4 bars allowed and cut to the end, 8 bars refused', () => {
    const sel = { a: 0, b: 7.99 };
    expect(barButtonDisabled(sel, 4, 120, 7.99)).toBe(false);
    expect(barButtonSelection(sel, 4, 120, 7.99)).toEqual({ a: 0, b: 7.99 });
    expect(barButtonDisabled(sel, 8, 120, 7.99)).toBe(true);
    expect(barButtonSelection({ a: 1, b: 2 }, 2, 120, 7.99)).toEqual({ a: 1, b: 5 });
  });

  it('refuses every bar button without a usable tempo', () => {
    for (const bpm of [0, -5, NaN, Infinity]) expect(barButtonDisabled({ a: 0, b: 1 }, 1, bpm, 100)).toBe(true);
  });

  it.each([
    [{ a: 0, b: 2 }, 120, '2.00s · 1.00 bars @ 120 BPM'],
    [barButtonSelection({ a: 1.3, b: 2 }, 1, 90, 10), 90, '2.67s · 1.00 bars @ 90 BPM'],
    [{ a: 0.5, b: 4.5 }, 119.6, '4.00s · 1.99 bars @ 120 BPM'],
  ])('read-out of %j at %s BPM', (sel, bpm, text) => expect(trimReadout(sel, bpm)).toBe(text));

  it('labels', () => expect(["1 bar", "2 bars", "8 bars"]).toEqual([1, 2, 8].map(barButtonLabel)));
});
