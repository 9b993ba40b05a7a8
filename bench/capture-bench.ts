// The capture path's speed: on a 60 s stereo take at 44.1 kHz, the tempo
// estimate, the automatic loop search, the cut of the found loop and the
// analysis of the cut, as the shell runs them one after another when a
// capture arrives; beside one plain pass over the take's samples measured in
// the same process (the memory-bound floor). Warm with the kernels and with
// the engine's own loops; cold (first and second run) in fresh processes.
// Decoding is timed in the browsers: bench/engine-browsers.mjs.
// Usage: node --import tsx bench/capture-bench.ts [cold runs, default 5]

import { loadavg } from 'node:os';
import { installKernels } from '../page/engine/kernelSlot';
import { installNodeKernels } from '../page/engine/wasm/nodeKernels';
import { CAPTURE_STAGES, capturePath, type CaptureRun } from './capturePath';
import { coldLine, coldRuns } from './cold';
import { captureTake } from './inputs';
import { plainPassFloor, quantile } from './stats';

const RUNS = 21;
const WARMUP = 3;
const COLD_RUNS = Number(process.argv[2] ?? 5);

function line(name: string, values: number[]): string {
  const med = quantile(values, 0.5);
  return `    ${name.padEnd(14)} median ${med.toFixed(2)} ms  (p10 ${quantile(values, 0.1).toFixed(2)}, p90 ${quantile(values, 0.9).toFixed(2)}, min ${Math.min(...values).toFixed(2)}, max ${Math.max(...values).toFixed(2)})`;
}

const load = () => loadavg().map((x) => x.toFixed(1)).join(' ');
const take = captureTake();

function warm(label: string): CaptureRun {
  let last = capturePath(take);
  for (let i = 1; i < WARMUP; i++) last = capturePath(take);
  const runs = Array.from({ length: RUNS }, () => capturePath(take));
  const floor = plainPassFloor(take);
  const totals = runs.map((r) => r.total);
  console.log(`  ${label}`);
  console.log(`${line('capture path', totals)}  | floor ${floor.toFixed(3)} ms, ratio ${(quantile(totals, 0.5) / floor).toFixed(1)}x`);
  CAPTURE_STAGES.forEach((name, i) => console.log(line(name, runs.map((r) => r.stages[i]))));
  return last;
}

console.log(`load average at start: ${load()}`);
installNodeKernels();
const last = warm('warm, SIMD kernels');
const l = last.loop;
installKernels(null);
warm("warm, engine's own loops");
console.log(`  cold (fresh processes, ${COLD_RUNS} each; medians)`);
console.log(coldLine('page start-up, then first run', coldRuns('capture', 'rehearsed', COLD_RUNS)));
console.log(coldLine('kernels, no rehearsal', coldRuns('capture', 'kernels', COLD_RUNS)));
console.log(coldLine("engine's own loops", coldRuns('capture', 'own', COLD_RUNS)));
console.log(
  `60 s stereo take at 100 BPM: estimate ${last.bpm} BPM, loop ${l ? `${l.bars} bars from ${l.startSec.toFixed(3)} s (score ${l.score.toFixed(3)})` : 'none'}, ${last.hits} hits in the cut`,
);
console.log(`load average at end: ${load()}`);
