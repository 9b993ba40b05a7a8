// In-page half of the browser benchmark (bench/engine-browsers.mjs): in a
// fresh page, the start-up the page does (or none), then the first, second
// and warm runs of the analysis of a 16 s loop, or of the capture path on a
// 60 s take with its decoding; each beside the plain-pass floor of the same
// page. Also bundled whole for the app's own view (AppEngineBench.cpp).
import { scalar, simd } from 'virtual:kestrin-kernels';
import { analyzeGroove } from '../page/engine/analysis';
import { decodeAudio } from '../page/engine/decode';
import { activeKernels, installKernels } from '../page/engine/kernelSlot';
import { encodeWav } from '../page/engine/wav';
import { startPageKernels } from '../page/engine/wasm/pageKernels';
import { bytesOfBase64, installKernelsLater } from '../page/engine/wasm/start';
import { capturePath } from './capturePath';
import { captureTake, loop16 } from './inputs';
import { median, plainPass } from './stats';

export type BenchMode = 'rehearsed' | 'kernels' | 'own';

export interface BrowserBenchResult {
  userAgent: string;
  simdValid: boolean;
  scalarValid: boolean;
  variant: string;
  startUpMs: number;
  /** Loop only: the kernels' analysis is the engine's own loops' analysis, exactly. */
  sameAsOwnLoops?: boolean;
  /** Analysis (loop) or capture path without decoding (capture). */
  first: number;
  second: number;
  warm: number;
  /** Capture only: decodeAudio of the take's WAV file, then decoding plus the path. */
  decodeFirst?: number;
  decodeWarm?: number;
  withDecodeFirst?: number;
  withDecodeWarm?: number;
  /** Capture only: warm median of each stage (tempo, loop search, cut, analysis). */
  stagesWarm?: number[];
  floor: number;
}

function floorOf(buffer: Parameters<typeof plainPass>[0]): number {
  let sink = 0;
  const times: number[] = [];
  for (let r = 0; r < 23; r++) {
    const t0 = performance.now();
    sink += plainPass(buffer);
    if (r >= 2) times.push(performance.now() - t0);
  }
  return median(times) + (sink === -1 ? 1 : 0);
}

/** The analysis' exact text with the installed kernels and with the engine's own loops, compared. */
function sameAsOwnLoops(loop: Parameters<typeof analyzeGroove>[0]): boolean {
  const exact = (v: unknown) => JSON.stringify(v, (_k, x) => (Object.is(x, -0) ? '-0' : Number.isNaN(x) ? 'NaN' : x));
  const withKernels = exact(analyzeGroove(loop, 120, 4));
  const kernels = activeKernels();
  installKernels(null);
  try {
    return exact(analyzeGroove(loop, 120, 4)) === withKernels;
  } finally {
    installKernels(kernels);
  }
}

const pause = () => new Promise((r) => setTimeout(r, 30));

export async function run(what: 'loop' | 'capture', mode: BenchMode, warmRuns = 9): Promise<BrowserBenchResult> {
  const simdBytes = bytesOfBase64(simd);
  const scalarBytes = bytesOfBase64(scalar);
  const t0 = performance.now();
  let variant = 'none';
  if (mode === 'rehearsed') variant = await startPageKernels();
  else if (mode === 'kernels') variant = (await installKernelsLater({ simd: simdBytes, scalar: scalarBytes }))?.variant ?? 'none';
  const startUpMs = performance.now() - t0;
  const base = {
    userAgent: navigator.userAgent,
    simdValid: WebAssembly.validate(simdBytes),
    scalarValid: WebAssembly.validate(scalarBytes),
    variant,
    startUpMs,
  };
  await pause();
  const timed = (fn: () => unknown): number => {
    const s = performance.now();
    fn();
    return performance.now() - s;
  };
  if (what === 'loop') {
    const loop = loop16();
    await pause();
    const first = timed(() => analyzeGroove(loop, 120, 4));
    const second = timed(() => analyzeGroove(loop, 120, 4));
    const warm: number[] = [];
    for (let r = 0; r < warmRuns; r++) warm.push(timed(() => analyzeGroove(loop, 120, 4)));
    const floor = floorOf(loop);
    return { ...base, first, second, warm: median(warm), floor, sameAsOwnLoops: sameAsOwnLoops(loop) };
  }
  const wav = encodeWav(captureTake());
  await pause();
  const decodeTimed = async () => {
    const s = performance.now();
    const buffer = await decodeAudio(wav);
    return { buffer, ms: performance.now() - s };
  };
  const d1 = await decodeTimed();
  const first = timed(() => capturePath(d1.buffer));
  const d2 = await decodeTimed();
  const second = timed(() => capturePath(d2.buffer));
  const warm: number[] = [];
  const decodes: number[] = [];
  const withDecode: number[] = [];
  const stages: number[][] = [[], [], [], []];
  for (let r = 0; r < warmRuns; r++) {
    const d = await decodeTimed();
    let path: ReturnType<typeof capturePath> | null = null;
    const ms = timed(() => (path = capturePath(d.buffer)));
    decodes.push(d.ms);
    warm.push(ms);
    withDecode.push(d.ms + ms);
    path!.stages.forEach((x, i) => stages[i].push(x));
  }
  return {
    ...base,
    first,
    second,
    warm: median(warm),
    decodeFirst: d1.ms,
    decodeWarm: median(decodes),
    withDecodeFirst: d1.ms + first,
    withDecodeWarm: median(withDecode),
    stagesWarm: stages.map(median),
    floor: floorOf(d1.buffer),
  };
}

/** Diagnostic: the band envelopes of the 16 s loop, ten times with the kernels and ten with the engine's own loops. */
export async function envelopeTimes(): Promise<{ kernels: number[]; own: number[]; variant: string }> {
  const { bandEnvelopes } = await import('../page/engine/envelopes');
  const { MonoMix } = await import('../page/engine/mono');
  const { installKernels } = await import('../page/engine/kernelSlot');
  const k = await installKernelsLater({ simd: bytesOfBase64(simd), scalar: bytesOfBase64(scalar) });
  const loop = loop16();
  const mix = new MonoMix(loop);
  const frames = Math.floor((mix.length - 512) / 256) + 1;
  const times = (): number[] =>
    Array.from({ length: 10 }, () => {
      const s = performance.now();
      bandEnvelopes(mix, loop.sampleRate, frames, 720);
      return Math.round((performance.now() - s) * 10) / 10;
    });
  const kernels = times();
  installKernels(null);
  const own = times();
  installKernels(k);
  return { kernels, own, variant: k?.variant ?? 'none' };
}

/** Diagnostic: analyzeGroove of the 16 s loop, alternately with the kernels and with the engine's own loops. */
export async function analysisTimes(rounds = 12): Promise<{ kernels: number[]; own: number[]; variant: string }> {
  const { installKernels } = await import('../page/engine/kernelSlot');
  const k = await installKernelsLater({ simd: bytesOfBase64(simd), scalar: bytesOfBase64(scalar) });
  const loop = loop16();
  const kernels: number[] = [];
  const own: number[] = [];
  for (let r = 0; r < rounds; r++) {
    for (const [list, set] of [[kernels, k], [own, null]] as const) {
      installKernels(set);
      const s = performance.now();
      analyzeGroove(loop, 120, 4);
      list.push(Math.round((performance.now() - s) * 10) / 10);
    }
  }
  installKernels(k);
  return { kernels, own, variant: k?.variant ?? 'none' };
}

/** Entry of the app's view: a benchmark case, or one of the diagnostics above by name. */
export async function main(what: string, mode: string): Promise<unknown> {
  if (what === 'envelopes') return envelopeTimes();
  if (what === 'analysis') return analysisTimes();
  return run(what as 'loop' | 'capture', mode as BenchMode);
}
