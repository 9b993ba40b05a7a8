// Groove analysis speed: analyzeGroove on an 8-bar stereo loop at 120 BPM
// (16 s) and on a 60 s stereo take, both 44.1 kHz synthesised drums, each
// figure beside one plain pass over the same samples measured in the same
// process (the memory-bound floor).
// Warm: after 15 untimed calls, with the SIMD kernels, the scalar kernels and
// the engine's own loops. Cold: the first and second call in fresh processes,
// after the page's start-up (kernels and rehearsal), with the kernels alone,
// and with the engine's own loops.
// Usage: node --import tsx bench/analysis-bench.ts [cold runs, default 5]

import { analyzeGroove } from '../page/engine/analysis';
import type { AudioLike } from '../page/engine/buffer';
import { KICK_CUTOFF_HZ } from '../page/engine/envelopes';
import { biquadCoefficients } from '../page/engine/filters';
import { installKernels } from '../page/engine/kernelSlot';
import { installNodeKernels } from '../page/engine/wasm/nodeKernels';
import { coldLine, coldRuns } from './cold';
import { loop16, take60 } from './inputs';
import { median, plainPassFloor, quantile, timeRuns } from './stats';
import { loadavg } from 'node:os';

const RUNS = 41;
const COLD_RUNS = Number(process.argv[2] ?? 5);

/** Wall-clock and CPU milliseconds of each run. CPU time is also shown
 * because other work on a busy machine stretches the wall clock. */
function time(fn: () => unknown, runs: number): { wall: number[]; cpu: number[] } {
  const wall: number[] = [];
  const cpu: number[] = [];
  for (let r = 0; r < runs; r++) {
    const c0 = process.cpuUsage();
    const t0 = performance.now();
    fn();
    wall.push(performance.now() - t0);
    const c = process.cpuUsage(c0);
    cpu.push((c.user + c.system) / 1000);
  }
  return { wall, cpu };
}

/**
 * The latency floor of the band envelopes: one biquad recursion over every
 * sample, y = (x − a1·y1 − a2·y2) / a0, whose chain (a multiply, two
 * subtractions and a division per sample) the exact filters cannot shorten;
 * the kick and hat filters run two such chains side by side.
 */
function recursionFloor(buffer: AudioLike): number {
  const x = buffer.getChannelData(0);
  const c = biquadCoefficients('lp', KICK_CUTOFF_HZ, buffer.sampleRate);
  let sink = 0;
  const times = timeRuns(() => {
    let y1 = 0;
    let y2 = 0;
    for (let i = 0; i < x.length; i++) {
      const y = (c.b0 * x[i] - c.a1 * y1 - c.a2 * y2) / c.a0;
      y2 = y1;
      y1 = y;
    }
    sink += y1;
  }, 15, 3);
  return median(times) + (sink === -1 ? 1 : 0);
}

const load = () => loadavg().map((x) => x.toFixed(1)).join(' ');

function warm(label: string, buffer: AudioLike, bpm: number): void {
  let hits = 0;
  for (let i = 0; i < 15; i++) hits = analyzeGroove(buffer, bpm, 4).onsets.length;
  const runs = time(() => analyzeGroove(buffer, bpm, 4), RUNS);
  const floor = plainPassFloor(buffer);
  const med = median(runs.wall);
  const t = runs.wall;
  console.log(
    `  ${label.padEnd(22)} median ${med.toFixed(2)} ms (p10 ${quantile(t, 0.1).toFixed(2)}, p90 ${quantile(t, 0.9).toFixed(2)}, min ${Math.min(...t).toFixed(2)})` +
      `  CPU ${median(runs.cpu).toFixed(2)} ms  | floor ${floor.toFixed(3)} ms, ratio ${(med / floor).toFixed(1)}x  (${hits} hits)`,
  );
}

const inputs: Array<[string, 'loop' | 'take', AudioLike, number]> = [
  ['8-bar loop at 120 BPM, 16.0 s stereo', 'loop', loop16(), 120],
  ['60 s take at 96 BPM, 60.0 s stereo', 'take', take60(), 96],
];

console.log(`load average at start: ${load()}`);
for (const [name, key, buffer, bpm] of inputs) {
  console.log(`${name}`);
  console.log(' warm');
  for (const variant of ['simd', 'scalar'] as const) {
    const k = installNodeKernels(variant);
    warm(`${k?.variant ?? 'no'} kernels`, buffer, bpm);
  }
  installKernels(null);
  warm("engine's own loops", buffer, bpm);
  const chain = recursionFloor(buffer);
  console.log(`  biquad recursion alone (the envelopes' latency floor): ${chain.toFixed(2)} ms, ${((chain * 1e6) / buffer.length).toFixed(2)} ns per sample`);
  console.log(` cold (fresh processes, ${COLD_RUNS} each; medians)`);
  console.log(coldLine('page start-up, then first call', coldRuns(key, 'rehearsed', COLD_RUNS)));
  console.log(coldLine('kernels, no rehearsal', coldRuns(key, 'kernels', COLD_RUNS)));
  console.log(coldLine("engine's own loops", coldRuns(key, 'own', COLD_RUNS)));
}
console.log(`load average at end: ${load()}`);
