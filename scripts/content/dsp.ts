// Building blocks for the drum synthesis: filters, a small room and helpers.
// Everything works on Float64Array at 44.1 kHz and is deterministic.
import { SAMPLE_RATE } from './wav.ts';

export type FilterKind = 'lowpass' | 'highpass' | 'bandpass' | 'peak';

/** One RBJ biquad run over the whole signal, in place. */
export function biquad(x: Float64Array, kind: FilterKind, freq: number, q = Math.SQRT1_2, gainDb = 0): Float64Array {
  const w = (2 * Math.PI * Math.min(freq, SAMPLE_RATE * 0.45)) / SAMPLE_RATE;
  const cos = Math.cos(w);
  const alpha = Math.sin(w) / (2 * q);
  let b0: number, b1: number, b2: number, a0: number, a1: number, a2: number;
  if (kind === 'lowpass') {
    b0 = (1 - cos) / 2; b1 = 1 - cos; b2 = b0;
    a0 = 1 + alpha; a1 = -2 * cos; a2 = 1 - alpha;
  } else if (kind === 'highpass') {
    b0 = (1 + cos) / 2; b1 = -(1 + cos); b2 = b0;
    a0 = 1 + alpha; a1 = -2 * cos; a2 = 1 - alpha;
  } else if (kind === 'bandpass') {
    b0 = alpha; b1 = 0; b2 = -alpha;
    a0 = 1 + alpha; a1 = -2 * cos; a2 = 1 - alpha;
  } else {
    const a = Math.pow(10, gainDb / 40);
    b0 = 1 + alpha * a; b1 = -2 * cos; b2 = 1 - alpha * a;
    a0 = 1 + alpha / a; a1 = -2 * cos; a2 = 1 - alpha / a;
  }
  b0 /= a0; b1 /= a0; b2 /= a0; a1 /= a0; a2 /= a0;
  let x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (let i = 0; i < x.length; i++) {
    const xi = x[i];
    const y = b0 * xi + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1; x1 = xi; y2 = y1; y1 = y;
    x[i] = y;
  }
  return x;
}

/** Steeper slopes: the same biquad run several times. */
export function filterN(x: Float64Array, kind: FilterKind, freq: number, passes: number, q?: number): Float64Array {
  for (let p = 0; p < passes; p++) biquad(x, kind, freq, q);
  return x;
}

export function seconds(n: number): number {
  return Math.round(n * SAMPLE_RATE);
}

export function addInto(target: Float64Array, source: Float64Array, gain = 1, offset = 0): Float64Array {
  const n = Math.min(source.length, target.length - offset);
  for (let i = Math.max(0, -offset); i < n; i++) target[i + offset] += gain * source[i];
  return target;
}

export function peak(x: Float64Array): number {
  let p = 0;
  for (let i = 0; i < x.length; i++) p = Math.max(p, Math.abs(x[i]));
  return p;
}

export function normalize(x: Float64Array, target: number): Float64Array {
  const p = peak(x);
  if (p > 0) for (let i = 0; i < x.length; i++) x[i] *= target / p;
  return x;
}

/** Soft saturation that keeps small signals linear and unity gain at the top. */
export function drive(x: Float64Array, amount: number): Float64Array {
  if (amount <= 0) return x;
  const k = 1 + amount;
  const norm = Math.tanh(k);
  for (let i = 0; i < x.length; i++) x[i] = Math.tanh(k * x[i]) / norm;
  return x;
}

/** Fades the last `ms` milliseconds to silence (raised cosine), so no file ends in a click. */
export function fadeOut(x: Float64Array, ms: number): Float64Array {
  const n = Math.min(x.length, seconds(ms / 1000));
  for (let i = 0; i < n; i++) {
    const g = 0.5 + 0.5 * Math.cos((Math.PI * (i + 1)) / n);
    x[x.length - n + i] *= g;
  }
  return x;
}

export interface RoomOptions {
  /** Scales the comb delays: 1 is a small studio, 2 a big hall. */
  size: number;
  /** Comb feedback, 0..0.95: the length of the tail. */
  decay: number;
  /** High-frequency loss per echo, 0..1. */
  damping: number;
  /** Wet level added to the dry signal. */
  mix: number;
}

/** Adds a small room to the signal, in place. */
export function room(x: Float64Array, opts: RoomOptions): Float64Array {
  return opts.mix > 0 ? addInto(x, roomWet(x, opts)) : x;
}

/** The room's reflections alone, scaled by mix: four damped combs in parallel, then two allpasses. */
export function roomWet(x: Float64Array, opts: RoomOptions): Float64Array {
  if (opts.mix <= 0) return new Float64Array(x.length);
  const combDelays = [1116, 1188, 1277, 1356].map((d) => Math.round(d * opts.size * 0.5));
  const wet = new Float64Array(x.length);
  for (const delay of combDelays) {
    const buf = new Float64Array(delay);
    let idx = 0;
    let store = 0;
    for (let i = 0; i < x.length; i++) {
      const out = buf[idx];
      store = out * (1 - opts.damping) + store * opts.damping;
      buf[idx] = x[i] + store * opts.decay;
      idx = idx + 1 === delay ? 0 : idx + 1;
      wet[i] += out * 0.25;
    }
  }
  for (const delay of [556, 441].map((d) => Math.round(d * opts.size * 0.5))) {
    const buf = new Float64Array(delay);
    let idx = 0;
    for (let i = 0; i < wet.length; i++) {
      const bufOut = buf[idx];
      const input = wet[i];
      buf[idx] = input + bufOut * 0.5;
      wet[i] = bufOut - input;
      idx = idx + 1 === delay ? 0 : idx + 1;
    }
  }
  // Combs with long feedback ring loud; scale the wet so mix means the same for every decay.
  const gain = opts.mix * (1 - opts.decay) * 2;
  for (let i = 0; i < wet.length; i++) wet[i] *= gain;
  return wet;
}
