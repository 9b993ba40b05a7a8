// Per-hit spectrum: a Hann-windowed 2048-sample frame, an iterative radix-2
// FFT on 32-bit float arrays, and four band magnitudes plus a brightness.

import { activeKernels } from './kernelSlot';
import { MonoMix } from './mono';
import { round } from './round';
import { FftTables, hannWindow, SPECTRUM_SIZE, spectrumTables } from './spectrumTables';
import type { HitBands, HitSpectrum } from './types';

export { hannWindow, SPECTRUM_SIZE };

/** Offset of the spectrum frame after the hit's frame start, in seconds. */
const SPECTRUM_OFFSET_SEC = 0.002;

/**
 * Scratch space for repeated FFTs of one size, so a detection run allocates
 * nothing per hit. The butterflies run block by block, as many blocks as the
 * stage has, each block with the stage's twiddles in order.
 */
export class FftWorkspace {
  readonly size: number;
  readonly re: Float32Array;
  readonly im: Float32Array;
  readonly power: Float32Array;
  /** Scratch for a frame before windowing. */
  readonly frame: Float32Array;
  /** A hit's band power sums, then its centroid sums (weighted, total). */
  readonly sums = new Float64Array(6);
  /** The bands' bin ranges, low and high of each. */
  readonly ranges = new Int32Array(8);
  private readonly twRe: Float64Array;
  private readonly twIm: Float64Array;
  private readonly rev: Uint32Array;

  constructor(size: number) {
    if (!(size >= 1) || !Number.isInteger(size) || (size & (size - 1)) !== 0) {
      throw new RangeError(`FFT length must be a power of two, got ${size}`);
    }
    this.size = size;
    this.re = new Float32Array(size);
    this.im = new Float32Array(size);
    this.power = new Float32Array(size >> 1);
    this.frame = new Float32Array(size);
    const tables = size === SPECTRUM_SIZE ? spectrumTables().fft : new FftTables(size);
    this.twRe = tables.twRe;
    this.twIm = tables.twIm;
    this.rev = tables.rev;
  }

  /**
   * FFT of `re` (imaginary part zero) in place, then re² + im² of bins
   * 0..size/2 − 1 into `power`. Butterfly temporaries are doubles; every
   * stored value is a 32-bit float.
   */
  transform(): Float32Array {
    const { re, im, size, rev } = this;
    for (let i = 0; i < size; i++) {
      const j = rev[i];
      if (i < j) {
        const t = re[i];
        re[i] = re[j];
        re[j] = t;
      }
    }
    // A twiddle of exactly 1 (all of stage 2, and j = 0 of every stage) makes
    // the products the inputs themselves, up to the sign of zeros, which no
    // power sees. Stage 2 also has a zero imaginary part.
    im.fill(0);
    for (let i = 0; i + 1 < size; i += 2) {
      const ur = re[i];
      const xr = re[i + 1];
      re[i] = ur + xr;
      re[i + 1] = ur - xr;
    }
    return this.butterflies();
  }

  /**
   * transform() of `frame` times `window` (each product a 32-bit float).
   * The windowing, the bit-reversal permutation and stages 2 and 4 run in one
   * loop: a block of four holds the samples rev[i] + {0, 2, 1, 3}·size/4, and
   * the imaginary parts are still zero there, so the products with them drop
   * out (up to the sign of zeros, which no power sees).
   */
  transformWindowed(window: Float64Array): Float32Array {
    const { re, im, size, rev, frame, twRe, twIm } = this;
    if (size < 8) {
      for (let i = 0; i < size; i++) re[i] = frame[i] * window[i];
      return this.transform();
    }
    const quarter = size >> 2;
    // Stage 4's second twiddle (stage 4 keeps its twiddles at 1 and 2).
    const wRe = twRe[2];
    const wIm = twIm[2];
    for (let i = 0; i < size; i += 4) {
      const r0 = rev[i];
      const r1 = r0 + 2 * quarter;
      const r2 = r0 + quarter;
      const r3 = r1 + quarter;
      const x0 = Math.fround(frame[r0] * window[r0]);
      const x1 = Math.fround(frame[r1] * window[r1]);
      const x2 = Math.fround(frame[r2] * window[r2]);
      const x3 = Math.fround(frame[r3] * window[r3]);
      // Stage 2.
      const a0 = Math.fround(x0 + x1);
      const a1 = Math.fround(x0 - x1);
      const a2 = Math.fround(x2 + x3);
      const a3 = Math.fround(x2 - x3);
      // Stage 4: twiddle 1 for the first pair, (wRe, wIm) for the second.
      const tr = a3 * wRe;
      const ti = a3 * wIm;
      re[i] = a0 + a2;
      im[i] = 0;
      re[i + 2] = a0 - a2;
      im[i + 2] = 0;
      re[i + 1] = a1 + tr;
      im[i + 1] = ti;
      re[i + 3] = a1 - tr;
      im[i + 3] = -ti;
    }
    return this.butterflies(8);
  }

  /**
   * Stages from `first` to size of the butterflies, then the power of bins
   * 0..size/2 − 1. Stages m and 2m run in one pass over groups of four
   * points (their values in between rounded to 32 bits as if stored), and
   * the last stage only computes the bins the power needs.
   */
  private butterflies(first = 4): Float32Array {
    const { re, im, size, twRe, twIm } = this;
    const power = this.power;
    let m = first;
    for (; 2 * m < size; m <<= 2) {
      const h = m >> 1;
      const base1 = h - 1;
      const base2 = m - 1;
      for (let start = 0; start < size; start += 2 * m) {
        for (let j = 0; j < h; j++) {
          const a = start + j;
          const b = a + h;
          const c = a + m;
          const d = c + h;
          const w1r = twRe[base1 + j];
          const w1i = twIm[base1 + j];
          // Stage m: (a, b) and (c, d), both with the twiddle w1.
          const ar = re[a], ai = im[a], br = re[b], bi = im[b];
          const cr = re[c], ci = im[c], dr = re[d], di = im[d];
          const t1r = br * w1r - bi * w1i;
          const t1i = br * w1i + bi * w1r;
          const a1r = Math.fround(ar + t1r);
          const a1i = Math.fround(ai + t1i);
          const b1r = Math.fround(ar - t1r);
          const b1i = Math.fround(ai - t1i);
          const t2r = dr * w1r - di * w1i;
          const t2i = dr * w1i + di * w1r;
          const c1r = Math.fround(cr + t2r);
          const c1i = Math.fround(ci + t2i);
          const d1r = Math.fround(cr - t2r);
          const d1i = Math.fround(ci - t2i);
          // Stage 2m: (a, c) with its twiddle j, (b, d) with its twiddle j + h.
          const w2r = twRe[base2 + j];
          const w2i = twIm[base2 + j];
          const t3r = c1r * w2r - c1i * w2i;
          const t3i = c1r * w2i + c1i * w2r;
          re[a] = a1r + t3r;
          im[a] = a1i + t3i;
          re[c] = a1r - t3r;
          im[c] = a1i - t3i;
          const w3r = twRe[base2 + j + h];
          const w3i = twIm[base2 + j + h];
          const t4r = d1r * w3r - d1i * w3i;
          const t4i = d1r * w3i + d1i * w3r;
          re[b] = b1r + t4r;
          im[b] = b1i + t4i;
          re[d] = b1r - t4r;
          im[d] = b1i - t4i;
        }
      }
    }
    if (m < size) {
      const half = m >> 1;
      const base = half - 1;
      for (let start = 0; start < size; start += m) {
        for (let j = 0; j < half; j++) {
          const wRe = twRe[base + j];
          const wIm = twIm[base + j];
          const i = start + j;
          const k = i + half;
          const xr = re[k];
          const xi = im[k];
          const tr = xr * wRe - xi * wIm;
          const ti = xr * wIm + xi * wRe;
          const ur = re[i];
          const ui = im[i];
          re[i] = ur + tr;
          im[i] = ui + ti;
          re[k] = ur - tr;
          im[k] = ui - ti;
        }
      }
      m <<= 1;
    }
    if (size === 1) {
      return power;
    }
    if (first > size) {
      for (let b = 0; b < power.length; b++) power[b] = re[b] * re[b] + im[b] * im[b];
      return power;
    }
    // Last stage: bin j is the sum half of butterfly j.
    const half = size >> 1;
    const base = half - 1;
    {
      const r = Math.fround(re[0] + re[half]);
      const q = Math.fround(im[0] + im[half]);
      power[0] = r * r + q * q;
    }
    for (let j = 1; j < half; j++) {
      const wRe = twRe[base + j];
      const wIm = twIm[base + j];
      const xr = re[j + half];
      const xi = im[j + half];
      const r = Math.fround(re[j] + (xr * wRe - xi * wIm));
      const q = Math.fround(im[j] + (xr * wIm + xi * wRe));
      power[j] = r * r + q * q;
    }
    return power;
  }
}

/**
 * Power spectrum of a frame of power-of-two length L: the iterative radix-2
 * FFT, then re² + im² of bins 0..L/2 − 1. The frame itself is not changed.
 * Throws a RangeError when L is not a power of two.
 */
export function powerSpectrum(frame: Float32Array): Float32Array {
  const ws = new FftWorkspace(frame.length);
  ws.re.set(frame);
  return ws.transform().slice();
}

/** Bin range of a band at a bin width, inclusive, clamped to 1..1023. */
export function bandBins(f1: number, f2: number, binHz: number): [number, number] {
  return [Math.max(1, round(f1 / binHz)), Math.min(SPECTRUM_SIZE / 2 - 1, round(f2 / binHz))];
}

/** Sum of power bins from max(1, round(f1/binHz)) to min(1023, round(f2/binHz)). */
function bandPower(power: Float32Array, f1: number, f2: number, binHz: number): number {
  const [lo, hi] = bandBins(f1, f2, binHz);
  let sum = 0;
  for (let b = lo; b <= hi; b++) sum += power[b];
  return sum;
}

/** Edges in Hz of the bands sub, body, crack and air. */
const BAND_EDGES = [30, 110, 120, 550, 900, 5000, 6000, 16000];

/**
 * The compiled kernels' spectrum sums when they are installed and the band
 * ranges are plain bin numbers (the sample rate of a detection always gives
 * them); null otherwise.
 */
function kernelSums(ws: FftWorkspace, mix: MonoMix, start: number, binHz: number): Float64Array | null {
  const kernels = activeKernels();
  if (!kernels) return null;
  const ranges = ws.ranges;
  for (let i = 0; i < 8; i += 2) {
    const [lo, hi] = bandBins(BAND_EDGES[i], BAND_EDGES[i + 1], binHz);
    if (!Number.isInteger(lo) || !Number.isInteger(hi)) return null;
    // lo ≥ 1 and hi ≤ 1023, so a non-empty range is a valid one.
    ranges[i] = lo <= hi ? lo : 1;
    ranges[i + 1] = lo <= hi ? hi : 0;
  }
  return kernels.spectrumSums(mix, start, binHz, ranges);
}

/** Hit spectrum of a mono mix using a caller's workspace (of SPECTRUM_SIZE). */
export function hitSpectrumOf(ws: FftWorkspace, mix: MonoMix, sr: number, startSample: number): HitSpectrum {
  const n = mix.length;
  let start = Math.max(0, startSample + round(SPECTRUM_OFFSET_SEC * sr));
  if (start + SPECTRUM_SIZE > n) start = Math.max(0, n - SPECTRUM_SIZE);
  const binHz = sr / SPECTRUM_SIZE;
  let sums = kernelSums(ws, mix, start, binHz);
  if (!sums) {
    mix.read(start, SPECTRUM_SIZE, ws.frame);
    const power = ws.transformWindowed(spectrumTables().window);
    sums = ws.sums;
    for (let i = 0; i < 8; i += 2) sums[i >> 1] = bandPower(power, BAND_EDGES[i], BAND_EDGES[i + 1], binHz);
    let weighted = 0;
    let total = 0;
    for (let b = 1; b < SPECTRUM_SIZE / 2; b++) {
      weighted += power[b] * b * binHz;
      total += power[b];
    }
    sums[4] = weighted;
    sums[5] = total;
  }
  const bands: HitBands = {
    sub: Math.sqrt(sums[0]),
    body: Math.sqrt(sums[1]),
    crack: Math.sqrt(sums[2]),
    air: Math.sqrt(sums[3]),
  };
  const centroid = sums[5] > 0 ? sums[4] / sums[5] : 0;
  const tilt = Math.min(1, Math.max(0, Math.log2(1 + centroid / 400) / 5));
  return { bands, tilt };
}

/**
 * Band magnitudes and brightness of the hit whose frame starts at
 * startSample: 2048 samples from 2 ms later (the last 2048 when that would
 * run past the end; zero-padded when the signal is shorter).
 */
export function hitSpectrum(mono: Float32Array, sr: number, startSample: number): HitSpectrum {
  return hitSpectrumOf(new FftWorkspace(SPECTRUM_SIZE), MonoMix.of(mono), sr, startSample);
}
