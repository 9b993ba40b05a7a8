// The compiled kernels (kernels.cpp) behind the engine's kernel interface:
// the page computes every coefficient and table with its own Math functions
// and streams the mono mix into the module a chunk at a time.

import type { BandEnvelopes, SplitEnvelopes } from '../envelopes';
import { HAT_CUTOFF_HZ, HIGH_SPLIT_HZ, KICK_CUTOFF_HZ, LOW_SPLIT_HZ, TONE_SPLIT_HZ } from '../envelopes';
import { biquadCoefficients, onePoleCoefficient } from '../filters';
import type { AnalysisKernels } from '../kernelSlot';
import type { MonoMix } from '../mono';
import { SPECTRUM_SIZE, spectrumTables } from '../spectrumTables';

interface KernelExports {
  memory: WebAssembly.Memory;
  input(): number;
  staged(): number;
  mixTwo(at: number, count: number, scale: number): void;
  mixStart(count: number): void;
  mixAdd(count: number): void;
  mixEnd(at: number, count: number, scale: number): void;
  chunk(): number;
  bandParams(): number;
  splitParams(): number;
  window(): number;
  twRe(): number;
  twIm(): number;
  rev(): number;
  bandRanges(): number;
  spectrumOut(): number;
  bandBegin(n: number, frames: number, bins: number, out: number): void;
  bandEnd(): number;
  bandRun(len: number): void;
  bandFinish(): void;
  splitBegin(n: number, frames: number, out: number): void;
  splitEnd(): number;
  splitRun(len: number): void;
  hitSpectrum(binHz: number): void;
  peakOf(count: number): number;
  reserve(bytes: number): number;
}

const EXPORTS: ReadonlyArray<keyof KernelExports> = [
  'memory', 'input', 'staged', 'mixTwo', 'mixStart', 'mixAdd', 'mixEnd', 'chunk', 'bandParams', 'splitParams', 'window', 'twRe', 'twIm', 'rev', 'bandRanges', 'spectrumOut',
  'bandBegin', 'bandEnd', 'bandRun', 'bandFinish', 'splitBegin', 'splitEnd', 'splitRun', 'hitSpectrum', 'peakOf', 'reserve',
];

export class WasmKernels implements AnalysisKernels {
  readonly variant: string;
  private readonly ex: KernelExports;
  private readonly chunk: number;
  private buffer: ArrayBuffer | null = null;
  private f64 = new Float64Array(0);
  private input = new Float32Array(0);
  private staged0 = new Float32Array(0);
  private staged1 = new Float32Array(0);
  private ranges = new Int32Array(0);
  private sums = new Float64Array(0);
  /** Sample rate whose coefficients the module holds, per filter set. */
  private bandRate = NaN;
  private splitRate = NaN;

  constructor(instance: WebAssembly.Instance, variant: string) {
    const ex = instance.exports as unknown as KernelExports;
    for (const name of EXPORTS) {
      if (!(name in ex)) throw new Error(`analysis kernels: the module lacks "${name}"`);
    }
    this.ex = ex;
    this.variant = variant;
    this.chunk = ex.chunk();
    this.views();
    const f64 = this.f64;
    const { fft, window } = spectrumTables();
    f64.set(window, ex.window() >> 3);
    f64.set(fft.twRe, ex.twRe() >> 3);
    f64.set(fft.twIm, ex.twIm() >> 3);
    new Uint32Array(ex.memory.buffer, ex.rev(), SPECTRUM_SIZE).set(fft.rev);
  }

  /** The views on the module's memory, made again after it grew. */
  private views(): void {
    const buffer = this.ex.memory.buffer;
    if (buffer === this.buffer) return;
    this.buffer = buffer;
    this.f64 = new Float64Array(buffer);
    this.input = new Float32Array(buffer, this.ex.input(), this.chunk);
    this.staged0 = new Float32Array(buffer, this.ex.staged(), this.chunk);
    this.staged1 = new Float32Array(buffer, this.ex.staged() + 4 * this.chunk, this.chunk);
    this.ranges = new Int32Array(buffer, this.ex.bandRanges(), 8);
    this.sums = new Float64Array(buffer, this.ex.spectrumOut(), 6);
  }

  /** Room for `bytes` of results; its byte address, or 0. */
  private reserve(bytes: number): number {
    const at = this.ex.reserve(bytes);
    this.views();
    return at;
  }

  /**
   * Touches `bytes` of result space now, so a later run does not pay for
   * fresh pages (and the memory has grown already).
   */
  prepare(bytes: number): void {
    const at = this.reserve(bytes);
    if (at) this.f64.fill(0, at >> 3, (at + bytes) >> 3);
  }

  /**
   * input[0..count) = the mix's samples from `from` (0 outside the signal),
   * as MonoMix.read gives them: the channels are copied in and mixed by the
   * module, one channel as it is (its factor is 1).
   */
  private load(mix: MonoMix, from: number, count: number): void {
    const { channels, scale } = mix.sources();
    const input = this.input;
    const lo = Math.max(0, from);
    const hi = Math.min(mix.length, from + count);
    if (lo >= hi || channels.length === 0) {
      input.fill(0, 0, count);
      return;
    }
    for (const c of channels) {
      if (c.length < hi) {
        mix.read(from, count, input);
        return;
      }
    }
    if (lo > from) input.fill(0, 0, lo - from);
    if (hi < from + count) input.fill(0, hi - from, count);
    const at = lo - from;
    const len = hi - lo;
    const ex = this.ex;
    if (channels.length === 1) {
      input.set(channels[0].subarray(lo, hi), at);
    } else if (channels.length === 2) {
      this.staged0.set(channels[0].subarray(lo, hi));
      this.staged1.set(channels[1].subarray(lo, hi));
      ex.mixTwo(at, len, scale);
    } else {
      ex.mixStart(len);
      for (const c of channels) {
        this.staged0.set(c.subarray(lo, hi));
        ex.mixAdd(len);
      }
      ex.mixEnd(at, len, scale);
    }
  }

  /** Streams samples [0, end) of the mix through run(len), a chunk at a time. */
  private stream(mix: MonoMix, end: number, run: (len: number) => void): void {
    const chunk = this.chunk;
    for (let start = 0; start < end; start += chunk) {
      const len = Math.min(end, start + chunk) - start;
      this.load(mix, start, len);
      run(len);
    }
  }

  bandEnvelopes(mix: MonoMix, sr: number, frames: number, overviewBins: number): BandEnvelopes | null {
    const ex = this.ex;
    const n = mix.length;
    const bins = overviewBins > 0 && overviewBins <= n ? Math.floor(overviewBins) : 0;
    const at = this.reserve(8 * (5 * frames + 2 * bins));
    if (!at) return null;
    if (!Object.is(sr, this.bandRate)) {
      const kc = biquadCoefficients('lp', KICK_CUTOFF_HZ, sr);
      const hc = biquadCoefficients('hp', HAT_CUTOFF_HZ, sr);
      this.f64.set(
        [
          onePoleCoefficient(sr, LOW_SPLIT_HZ), onePoleCoefficient(sr, HIGH_SPLIT_HZ), onePoleCoefficient(sr, TONE_SPLIT_HZ),
          kc.b0, kc.a0, kc.a1, kc.a2, hc.b0, hc.a0, hc.a1, hc.a2,
        ],
        ex.bandParams() >> 3,
      );
      this.bandRate = sr;
    }
    ex.bandBegin(n, frames, bins, at);
    this.stream(mix, ex.bandEnd(), ex.bandRun);
    ex.bandFinish();
    const first = at >> 3;
    const store = this.f64.slice(first, first + 5 * frames);
    let overview: BandEnvelopes['overview'] = null;
    if (bins > 0) {
      const peaks = new Array<number>(bins);
      const tone = new Array<number>(bins);
      const f64 = this.f64;
      const p = first + 5 * frames;
      for (let j = 0; j < bins; j++) {
        peaks[j] = f64[p + j];
        tone[j] = f64[p + bins + j];
      }
      overview = { peaks, tone };
    }
    return {
      low: store.subarray(0, frames),
      mid: store.subarray(frames, 2 * frames),
      high: store.subarray(2 * frames, 3 * frames),
      kick: store.subarray(3 * frames, 4 * frames),
      hat: store.subarray(4 * frames, 5 * frames),
      overview,
    };
  }

  splitEnvelopes(mix: MonoMix, sr: number, frames: number): SplitEnvelopes | null {
    const ex = this.ex;
    const at = this.reserve(8 * 3 * frames);
    if (!at) return null;
    if (!Object.is(sr, this.splitRate)) {
      this.f64.set([onePoleCoefficient(sr, LOW_SPLIT_HZ), onePoleCoefficient(sr, HIGH_SPLIT_HZ)], ex.splitParams() >> 3);
      this.splitRate = sr;
    }
    ex.splitBegin(mix.length, frames, at);
    this.stream(mix, ex.splitEnd(), ex.splitRun);
    const first = at >> 3;
    const store = this.f64.slice(first, first + 3 * frames);
    return { low: store.subarray(0, frames), mid: store.subarray(frames, 2 * frames), high: store.subarray(2 * frames, 3 * frames) };
  }

  peak(mix: MonoMix, from: number, count: number): number | null {
    if (!(count >= 0 && count <= this.chunk)) return null;
    this.views();
    this.load(mix, from, count);
    return this.ex.peakOf(count);
  }

  spectrumSums(mix: MonoMix, start: number, binHz: number, ranges: Int32Array): Float64Array {
    this.views();
    this.load(mix, start, SPECTRUM_SIZE);
    this.ranges.set(ranges);
    this.ex.hitSpectrum(binHz);
    return this.sums;
  }
}
