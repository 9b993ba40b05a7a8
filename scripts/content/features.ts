// Simple spectral and envelope features, for checking what the synthesis made.
import { SAMPLE_RATE } from './wav.ts';

export function fftInPlace(re: Float64Array, im: Float64Array): void {
  const n = re.length;
  for (let i = 1, j = 0; i < n; i++) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      [re[i], re[j]] = [re[j], re[i]];
      [im[i], im[j]] = [im[j], im[i]];
    }
  }
  for (let len = 2; len <= n; len <<= 1) {
    const ang = (-2 * Math.PI) / len;
    for (let i = 0; i < n; i += len) {
      for (let k = 0; k < len / 2; k++) {
        const wr = Math.cos(ang * k);
        const wi = Math.sin(ang * k);
        const a = i + k;
        const b = a + len / 2;
        const xr = re[b] * wr - im[b] * wi;
        const xi = re[b] * wi + im[b] * wr;
        re[b] = re[a] - xr;
        im[b] = im[a] - xi;
        re[a] += xr;
        im[a] += xi;
      }
    }
  }
}

/** Power spectrum summed over Hann-windowed frames of `size` samples (hop size/2). */
export function powerSpectrum(x: Float64Array, size = 4096): Float64Array {
  const power = new Float64Array(size / 2);
  const re = new Float64Array(size);
  const im = new Float64Array(size);
  for (let start = 0; start < Math.max(1, x.length - size / 2); start += size / 2) {
    for (let i = 0; i < size; i++) {
      const w = 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / size);
      re[i] = (x[start + i] ?? 0) * w;
      im[i] = 0;
    }
    fftInPlace(re, im);
    for (let k = 0; k < size / 2; k++) power[k] += re[k] * re[k] + im[k] * im[k];
  }
  return power;
}

export interface SoundFeatures {
  centroidHz: number;
  /** Shares of the energy in bands, 0..1. */
  below150: number;
  body150to1k: number;
  above2k: number;
  above6k: number;
  /** Seconds from the peak until the 10 ms RMS falls 30 dB below it. */
  decay30: number;
  /** Seconds from the start to the envelope's peak. */
  attack: number;
}

export function soundFeatures(x: Float64Array): SoundFeatures {
  const size = 4096;
  const power = powerSpectrum(x, size);
  const binHz = SAMPLE_RATE / size;
  let total = 0, weighted = 0, low = 0, body = 0, hi2 = 0, hi6 = 0;
  for (let k = 1; k < power.length; k++) {
    const f = k * binHz;
    const p = power[k];
    total += p;
    weighted += p * f;
    if (f < 150) low += p;
    else if (f < 1000) body += p;
    if (f >= 2000) hi2 += p;
    if (f >= 6000) hi6 += p;
  }
  const win = Math.round(0.01 * SAMPLE_RATE);
  const env: number[] = [];
  for (let s = 0; s + win <= x.length; s += win) {
    let e = 0;
    for (let i = s; i < s + win; i++) e += x[i] * x[i];
    env.push(Math.sqrt(e / win));
  }
  let peakIdx = 0;
  for (let i = 1; i < env.length; i++) if (env[i] > env[peakIdx]) peakIdx = i;
  const floor = env[peakIdx] * Math.pow(10, -30 / 20);
  let end = peakIdx;
  while (end < env.length && env[end] > floor) end++;
  return {
    centroidHz: weighted / total,
    below150: low / total,
    body150to1k: body / total,
    above2k: hi2 / total,
    above6k: hi6 / total,
    decay30: ((end - peakIdx) * win) / SAMPLE_RATE,
    attack: (peakIdx * win) / SAMPLE_RATE,
  };
}

/** Energy per third-octave band from 31.5 Hz to 16 kHz, in dB relative to the total. */
export function bandProfileDb(x: Float64Array): number[] {
  const size = 4096;
  const power = powerSpectrum(x, size);
  const binHz = SAMPLE_RATE / size;
  let total = 0;
  for (let k = 1; k < power.length; k++) total += power[k];
  const bands: number[] = [];
  for (let b = 0; b < 28; b++) {
    const centre = 31.5 * Math.pow(2, b / 3);
    const lo = centre / Math.pow(2, 1 / 6);
    const hi = centre * Math.pow(2, 1 / 6);
    let e = 0;
    for (let k = Math.max(1, Math.floor(lo / binHz)); k <= Math.min(power.length - 1, Math.ceil(hi / binHz)); k++) {
      const f = k * binHz;
      if (f >= lo && f < hi) e += power[k];
    }
    bands.push(10 * Math.log10(e / total + 1e-9));
  }
  return bands;
}

/** The 10 ms RMS envelope in dB over the first `ms` milliseconds. */
export function envelopeDb(x: Float64Array, ms = 400): number[] {
  const win = Math.round(0.01 * SAMPLE_RATE);
  const out: number[] = [];
  for (let s = 0; s < Math.round((ms / 1000) * SAMPLE_RATE); s += win) {
    let e = 0;
    for (let i = s; i < s + win; i++) e += (x[i] ?? 0) ** 2;
    out.push(Math.max(-60, 10 * Math.log10(e / win + 1e-12)));
  }
  return out;
}

/**
 * How different two sounds are: the mean absolute dB difference of their
 * band profiles (bands within 40 dB of the louder one) plus that of their
 * envelopes. Two renders of one sound score near 0; distinct drums score several dB.
 */
export function soundDistance(a: Float64Array, b: Float64Array): number {
  const pa = bandProfileDb(a);
  const pb = bandProfileDb(b);
  let spectral = 0;
  let count = 0;
  for (let i = 0; i < pa.length; i++) {
    if (Math.max(pa[i], pb[i]) < -40) continue;
    spectral += Math.abs(Math.max(pa[i], -40) - Math.max(pb[i], -40));
    count++;
  }
  const ea = envelopeDb(a);
  const eb = envelopeDb(b);
  let env = 0;
  for (let i = 0; i < ea.length; i++) env += Math.abs(ea[i] - eb[i]);
  return spectral / Math.max(1, count) + env / ea.length;
}
