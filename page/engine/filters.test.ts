import { describe, expect, it } from 'vitest';
import { biquad, biquadCoefficients, doubleHighPass, doubleLowPass, onePoleLowPass } from './filters';

const SR = 44100;

function sine(freq: number, n: number, sr = SR): Float32Array {
  return Float32Array.from({ length: n }, (_, i) => Math.sin((2 * Math.PI * freq * i) / sr));
}

function rms(x: Float32Array, from: number): number {
  let s = 0;
  for (let i = from; i < x.length; i++) s += x[i] * x[i];
  return Math.sqrt(s / (x.length - from));
}

describe('onePoleLowPass', () => {
  it('follows y ← y + c(x − y) from 0, keeping the state in double precision', () => {
    const c = 1 - Math.exp((-2 * Math.PI * 150) / SR);
    const x = Float32Array.of(1, 1, 0.25, -0.5);
    const out = onePoleLowPass(x, SR, 150);
    let y = 0;
    const want = Array.from(x, (v) => (y += c * (v - y)));
    expect(out).toBeInstanceOf(Float32Array);
    expect(Array.from(out)).toEqual(want.map(Math.fround));
  });

  it('passes DC and does not touch its input', () => {
    const x = new Float32Array(20000).fill(0.5);
    const out = onePoleLowPass(x, SR, 150);
    expect(out[19999]).toBeCloseTo(0.5, 6);
    expect(x[0]).toBe(0.5);
  });
});

describe('biquad', () => {
  it('computes the cookbook coefficients with Q = 1/√2', () => {
    const w0 = (2 * Math.PI * 1000) / SR;
    const lp = biquadCoefficients('lp', 1000, SR);
    expect(lp.b0).toBe((1 - Math.cos(w0)) / 2);
    expect(lp.b1).toBe(1 - Math.cos(w0));
    expect(lp.b2).toBe(lp.b0);
    expect(lp.a0).toBe(1 + Math.sin(w0) / Math.SQRT2);
    expect(lp.a1).toBe(-2 * Math.cos(w0));
    expect(lp.a2).toBe(1 - Math.sin(w0) / Math.SQRT2);
    const hp = biquadCoefficients('hp', 1000, SR);
    expect(hp.b0).toBe((1 + Math.cos(w0)) / 2);
    expect(hp.b1).toBe(-(1 + Math.cos(w0)));
  });

  it('runs direct form I with the division by a0 on every sample', () => {
    const { b0, b1, b2, a0, a1, a2 } = biquadCoefficients('lp', 120, SR);
    const x = Float32Array.of(1, 0, 0, 0.5, -0.25);
    const out = biquad(x, 'lp', 120, SR);
    let [x1, x2, y1, y2] = [0, 0, 0, 0];
    const want = Array.from(x, (v) => {
      const y = (b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
      [x2, x1, y2, y1] = [x1, v, y1, y];
      return Math.fround(y);
    });
    expect(Array.from(out)).toEqual(want);
  });

  it.each([
    ['lp', 60, 0.99],
    ['lp', 8000, 0.02],
    ['hp', 12000, 0.99],
    ['hp', 100, 0.01],
  ] as const)('%s at 1 kHz cut-off passes %d Hz with gain near %d', (kind, freq, gain) => {
    const out = biquad(sine(freq, 44100), kind, 1000, SR);
    expect(rms(out, 22050) / Math.SQRT1_2).toBeCloseTo(gain, 1);
  });

  it('gives −3 dB at the cut-off', () => {
    const out = biquad(sine(1000, 44100), 'lp', 1000, SR);
    expect(rms(out, 22050) / Math.SQRT1_2).toBeCloseTo(Math.SQRT1_2, 2);
  });
});

describe('double filters', () => {
  it('cascade the same biquad twice on 32-bit intermediate output', () => {
    const x = sine(300, 4096);
    expect(doubleLowPass(x, 120, SR)).toEqual(biquad(biquad(x, 'lp', 120, SR), 'lp', 120, SR));
    expect(doubleHighPass(x, 6000, SR)).toEqual(biquad(biquad(x, 'hp', 6000, SR), 'hp', 6000, SR));
  });
});
