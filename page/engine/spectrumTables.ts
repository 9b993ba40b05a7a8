// The fixed tables of the hit spectrum's FFT and window, shared by the
// engine's FFT and the compiled kernels (which get them from here, so both
// use the same twiddles and window to the last bit).

export const SPECTRUM_SIZE = 2048;

/**
 * The fixed tables of an FFT size: the twiddles of every stage (each
 * advanced from 1 by complex multiplication, exactly as the butterfly loop
 * would) and the bit-reversal permutation. Never changed once built.
 */
export class FftTables {
  /** Stage m keeps its m/2 twiddles at offset m/2 − 1. */
  readonly twRe: Float64Array;
  readonly twIm: Float64Array;
  /** rev[i] = i with its bits reversed. */
  readonly rev: Uint32Array;

  constructor(size: number) {
    this.twRe = new Float64Array(Math.max(1, size - 1));
    this.twIm = new Float64Array(Math.max(1, size - 1));
    for (let m = 2; m <= size; m <<= 1) {
      const half = m >> 1;
      const angle = (-2 * Math.PI) / m;
      const stepRe = Math.cos(angle);
      const stepIm = Math.sin(angle);
      let wRe = 1;
      let wIm = 0;
      for (let j = 0; j < half; j++) {
        this.twRe[half - 1 + j] = wRe;
        this.twIm[half - 1 + j] = wIm;
        const nextRe = wRe * stepRe - wIm * stepIm;
        wIm = wRe * stepIm + wIm * stepRe;
        wRe = nextRe;
      }
    }
    this.rev = new Uint32Array(size);
    const bits = Math.log2(size);
    for (let i = 0; i < size; i++) {
      let r = 0;
      for (let b = 0; b < bits; b++) r |= ((i >> b) & 1) << (bits - 1 - b);
      this.rev[i] = r;
    }
  }
}

/** The Hann window 0.5 − 0.5·cos(2πn / (L − 1)) of length L ≥ 2, as doubles. */
export function hannWindow(length: number): Float64Array {
  const w = new Float64Array(length);
  for (let i = 0; i < length; i++) w[i] = 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (length - 1));
  return w;
}

export interface SpectrumTables {
  fft: FftTables;
  window: Float64Array;
}

// Built on first use, never at load (a page's start needs no analysis), and
// only read afterwards.
let spectrum: SpectrumTables | null = null;

/** The FFT tables and the window of the hit spectrum's size. */
export function spectrumTables(): SpectrumTables {
  spectrum ??= { fft: new FftTables(SPECTRUM_SIZE), window: hannWindow(SPECTRUM_SIZE) };
  return spectrum;
}

