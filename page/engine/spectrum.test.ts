import { describe, expect, it } from 'vitest';
import { bandBins, hitSpectrum, powerSpectrum, SPECTRUM_SIZE } from './spectrum';
import { seededRandom } from './testing';

/** Power by a direct DFT in double precision. */
function naivePower(x: Float32Array): number[] {
  const n = x.length;
  return Array.from({ length: n / 2 }, (_, k) => {
    let re = 0;
    let im = 0;
    for (let t = 0; t < n; t++) {
      re += x[t] * Math.cos((2 * Math.PI * k * t) / n);
      im -= x[t] * Math.sin((2 * Math.PI * k * t) / n);
    }
    return re * re + im * im;
  });
}

/**
 * The textbook iterative radix-2 FFT on 32-bit float arrays: bit-reversal
 * permutation, then for each stage and block the twiddle advanced from 1 by
 * complex multiplication. The engine's version must match it bit for bit.
 */
function referencePower(frame: Float32Array): Float32Array {
  const n = frame.length;
  const re = Float32Array.from(frame);
  const im = new Float32Array(n);
  for (let i = 1, j = 0; i < n; i++) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) [re[i], re[j]] = [re[j], re[i]];
  }
  for (let m = 2; m <= n; m <<= 1) {
    const stepRe = Math.cos((-2 * Math.PI) / m);
    const stepIm = Math.sin((-2 * Math.PI) / m);
    for (let k = 0; k < n; k += m) {
      let wRe = 1;
      let wIm = 0;
      for (let j = 0; j < m / 2; j++) {
        const a = k + j;
        const b = a + m / 2;
        const tRe = re[b] * wRe - im[b] * wIm;
        const tIm = re[b] * wIm + im[b] * wRe;
        const [uRe, uIm] = [re[a], im[a]];
        re[a] = uRe + tRe;
        im[a] = uIm + tIm;
        re[b] = uRe - tRe;
        im[b] = uIm - tIm;
        [wRe, wIm] = [wRe * stepRe - wIm * stepIm, wRe * stepIm + wIm * stepRe];
      }
    }
  }
  return Float32Array.from({ length: n / 2 }, (_, b) => re[b] * re[b] + im[b] * im[b]);
}

describe('powerSpectrum', () => {
  it.each([1, 2, 4, 8, 16, 32, 64, 2048])('equals the textbook FFT bit for bit (%d points)', (n) => {
    const rand = seededRandom(n + 1);
    const x = Float32Array.from({ length: n }, () => rand() * 2 - 1);
    expect(powerSpectrum(x)).toEqual(referencePower(x));
  });

  it.each([2, 8, 64, 2048])('matches a direct DFT for %d points of noise', (n) => {
    const rand = seededRandom(n);
    const x = Float32Array.from({ length: n }, () => rand() * 2 - 1);
    const copy = x.slice();
    const p = powerSpectrum(x);
    expect(p).toBeInstanceOf(Float32Array);
    expect(p.length).toBe(n / 2);
    const want = naivePower(x);
    const scale = Math.max(...want);
    p.forEach((v, k) => expect(Math.abs(v - want[k]) / scale).toBeLessThan(1e-5));
    expect(x).toEqual(copy);
  });

  it('puts a bin-centred cosine into its bin', () => {
    const x = Float32Array.from({ length: 256 }, (_, t) => Math.cos((2 * Math.PI * 10 * t) / 256));
    const p = powerSpectrum(x);
    expect(p[10]).toBeCloseTo(128 * 128, 0);
    expect(p[9]).toBeLessThan(1e-6);
  });

  it('refuses a length that is not a power of two', () => {
    expect(() => powerSpectrum(new Float32Array(6))).toThrow(RangeError);
  });
});

describe('hitSpectrum', () => {
  it.each([
    [44100, [1, 5], [6, 26], [42, 232], [279, 743]],
    [48000, [1, 5], [5, 23], [38, 213], [256, 683]],
  ])('uses the band bins at %d Hz', (sr, sub, body, crack, air) => {
    const binHz = sr / SPECTRUM_SIZE;
    expect(bandBins(30, 110, binHz)).toEqual(sub);
    expect(bandBins(120, 550, binHz)).toEqual(body);
    expect(bandBins(900, 5000, binHz)).toEqual(crack);
    expect(bandBins(6000, 16000, binHz)).toEqual(air);
  });

  it('sorts tones into their bands and rates brightness', () => {
    const sr = 44100;
    const tone = (f: number) => Float32Array.from({ length: 8192 }, (_, i) => Math.sin((2 * Math.PI * f * i) / sr));
    const low = hitSpectrum(tone(60), sr, 0);
    expect(low.bands.sub).toBeGreaterThan(100 * low.bands.body);
    expect(low.bands.sub).toBeGreaterThan(100 * low.bands.air);
    const high = hitSpectrum(tone(10000), sr, 0);
    expect(high.bands.air).toBeGreaterThan(100 * high.bands.crack);
    expect(low.tilt).toBeLessThan(0.2);
    expect(high.tilt).toBeCloseTo(Math.log2(1 + 10000 / 400) / 5, 2);
    expect(hitSpectrum(new Float32Array(4096), sr, 0)).toEqual({ bands: { sub: 0, body: 0, crack: 0, air: 0 }, tilt: 0 });
  });

  it('starts 2 ms after the hit, or takes the last 2048 samples near the end', () => {
    const sr = 44100;
    const x = new Float32Array(10000);
    // A click 2 ms after sample 1000 sits at the frame's first sample,
    // where the Hann window is 0: nothing is seen.
    x[1000 + 88] = 1;
    expect(hitSpectrum(x, sr, 1000).tilt).toBe(0);
    // From sample 9000 the frame would run past the end: it is the last 2048 samples.
    const y = new Float32Array(10000);
    y[10000 - 1024] = 1;
    expect(hitSpectrum(y, sr, 9000).bands.air).toBeGreaterThan(0);
  });

  it('equals the windowed textbook spectrum bit for bit', () => {
    const rand = seededRandom(5);
    const sr = 44100;
    const x = Float32Array.from({ length: 6000 }, (_, i) => (rand() - 0.5) * Math.exp(-i / 2000));
    const frame = Float32Array.from({ length: 2048 }, (_, n) => x[1000 + 88 + n] * (0.5 - 0.5 * Math.cos((2 * Math.PI * n) / 2047)));
    const power = referencePower(frame);
    const band = (lo: number, hi: number) => {
      let sum = 0;
      for (let b = lo; b <= hi; b++) sum += power[b];
      return Math.sqrt(sum);
    };
    let weighted = 0;
    let total = 0;
    for (let b = 1; b < 1024; b++) {
      weighted += power[b] * b * (sr / 2048);
      total += power[b];
    }
    expect(hitSpectrum(x, sr, 1000)).toEqual({
      bands: { sub: band(1, 5), body: band(6, 26), crack: band(42, 232), air: band(279, 743) },
      tilt: Math.min(1, Math.max(0, Math.log2(1 + weighted / total / 400) / 5)),
    });
  });

  it('zero-pads a signal shorter than the frame', () => {
    const x = new Float32Array(100);
    x[50] = 1;
    const s = hitSpectrum(x, 44100, 0);
    const w = 0.5 - 0.5 * Math.cos((2 * Math.PI * 50) / 2047);
    // A single windowed impulse has a flat power spectrum w².
    expect(s.bands.sub).toBeCloseTo(Math.sqrt(5 * Math.fround(w) ** 2), 6);
  });
});
