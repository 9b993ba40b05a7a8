// Where the compiled analysis kernels are installed once they are ready.
// Until then, and where WebAssembly is missing, the engine runs its own
// TypeScript loops, whose results the kernels match bit for bit: which one
// runs never shows in an output, only in the time taken.

import type { BandEnvelopes, SplitEnvelopes } from './envelopes';
import type { MonoMix } from './mono';

/** The hot loops of the analysis, over a mono mix streamed in by the caller. */
export interface AnalysisKernels {
  /** 'simd' or 'scalar': which build of the kernels runs. */
  readonly variant: string;
  /** bandEnvelopes of the engine; null when memory for the result could not be had. */
  bandEnvelopes(mix: MonoMix, sr: number, frames: number, overviewBins: number): BandEnvelopes | null;
  /** splitEnvelopes of the engine; null when memory for the result could not be had. */
  splitEnvelopes(mix: MonoMix, sr: number, frames: number): SplitEnvelopes | null;
  /**
   * The largest |x| of `count` samples of the mix from `from`, as Math.max
   * over Math.abs from 0 (NaN when one is NaN); null when the kernels cannot
   * take that many at once.
   */
  peak(mix: MonoMix, from: number, count: number): number | null;
  /**
   * The power sums of a hit's spectrum frame, 2048 samples of the mix from
   * `start` (zeros past its end): the four band sums over the inclusive bin
   * ranges in `ranges`, then Σ power·bin·binHz and Σ power over bins
   * 1..1023. The array is the kernels' own, valid until their next call.
   */
  spectrumSums(mix: MonoMix, start: number, binHz: number, ranges: Int32Array): Float64Array;
}

// The one installed set for this thread (a page or a worker has its own).
let installed: AnalysisKernels | null = null;

/** Installs the kernels the engine uses from now on; null returns to the TypeScript loops. */
export function installKernels(kernels: AnalysisKernels | null): void {
  installed = kernels;
}

/** The installed kernels, or null. */
export function activeKernels(): AnalysisKernels | null {
  return installed;
}
