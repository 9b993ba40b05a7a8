// The detector's filters. Signals in and out are 32-bit float arrays; the
// filter states stay doubles, so only the stored outputs are rounded.

export type BiquadKind = 'lp' | 'hp';

/** Smoothing factor of the one-pole low-pass, c = 1 − exp(−2π·cutoff/sr). */
export function onePoleCoefficient(sr: number, cutoffHz: number): number {
  return 1 - Math.exp((-2 * Math.PI * cutoffHz) / sr);
}

/** One-pole low-pass: y starts at 0, y ← y + c·(x − y), output y after each sample. */
export function onePoleLowPass(signal: Float32Array, sr: number, cutoffHz: number): Float32Array {
  const c = onePoleCoefficient(sr, cutoffHz);
  const n = signal.length;
  const out = new Float32Array(n);
  let y = 0;
  for (let i = 0; i < n; i++) {
    y += c * (signal[i] - y);
    out[i] = y;
  }
  return out;
}

/** RBJ cookbook coefficients, Q = 1/√2, not normalised by a0. */
export interface BiquadCoefficients {
  b0: number;
  b1: number;
  b2: number;
  a0: number;
  a1: number;
  a2: number;
}

export function biquadCoefficients(kind: BiquadKind, cutoffHz: number, sr: number): BiquadCoefficients {
  const w0 = (2 * Math.PI * cutoffHz) / sr;
  const cosW = Math.cos(w0);
  const alpha = Math.sin(w0) / Math.SQRT2;
  let b0: number;
  let b1: number;
  if (kind === 'lp') {
    b0 = (1 - cosW) / 2;
    b1 = 1 - cosW;
  } else {
    b0 = (1 + cosW) / 2;
    b1 = -(1 + cosW);
  }
  return { b0, b1, b2: b0, a0: 1 + alpha, a1: -2 * cosW, a2: 1 - alpha };
}

/**
 * Second-order low-pass ("lp") or high-pass ("hp") in direct form I, all
 * states starting at 0. The division by a0 stays per sample: folding it into
 * the coefficients would change the last bits of the output.
 */
export function biquad(signal: Float32Array, kind: BiquadKind, cutoffHz: number, sr: number): Float32Array {
  const { b0, b1, b2, a0, a1, a2 } = biquadCoefficients(kind, cutoffHz, sr);
  const n = signal.length;
  const out = new Float32Array(n);
  let x1 = 0;
  let x2 = 0;
  let y1 = 0;
  let y2 = 0;
  for (let i = 0; i < n; i++) {
    const x = signal[i];
    const y = (b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    out[i] = y;
  }
  return out;
}

/** Two low-pass biquads in cascade (the second reads the first's float output). */
export function doubleLowPass(signal: Float32Array, cutoffHz: number, sr: number): Float32Array {
  return biquad(biquad(signal, 'lp', cutoffHz, sr), 'lp', cutoffHz, sr);
}

/** Two high-pass biquads in cascade (the second reads the first's float output). */
export function doubleHighPass(signal: Float32Array, cutoffHz: number, sr: number): Float32Array {
  return biquad(biquad(signal, 'hp', cutoffHz, sr), 'hp', cutoffHz, sr);
}
