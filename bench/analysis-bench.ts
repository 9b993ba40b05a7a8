// Groove analysis speed: analyzeGroove on an 8-bar stereo loop at 120 BPM
// (16 s) and on a 60 s stereo take, both 44.1 kHz synthesised drums, beside
// one plain pass over the same samples (the memory-bound floor).

import { analyzeGroove } from '../page/engine/analysis';
import type { AudioLike } from '../page/engine/buffer';
import { renderGroove, rockBeat } from '../page/engine/testing';
import { median, plainPass, quantile } from './stats';

const SR = 44100;
const RUNS = 41;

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

function report(name: string, buffer: AudioLike): void {
  const seconds = buffer.length / buffer.sampleRate;
  // Warm up the JIT on this input first.
  let hits = 0;
  for (let i = 0; i < 15; i++) hits = analyzeGroove(buffer, 120, 4).onsets.length;
  const runs = time(() => analyzeGroove(buffer, 120, 4), RUNS);
  let sink = 0;
  for (let i = 0; i < 5; i++) sink += plainPass(buffer);
  const floor = time(() => (sink += plainPass(buffer)), RUNS);
  const times = runs.wall;
  const med = median(times);
  const floorMed = median(floor.wall);
  console.log(`${name}: ${seconds.toFixed(1)} s stereo, ${hits} hits`);
  console.log(
    `  analyzeGroove  median ${med.toFixed(2)} ms  (p10 ${quantile(times, 0.1).toFixed(2)}, p90 ${quantile(times, 0.9).toFixed(2)}, min ${Math.min(...times).toFixed(2)}, max ${Math.max(...times).toFixed(2)})  ${(med / seconds).toFixed(3)} ms per second of audio`,
  );
  console.log(`  plain pass     median ${floorMed.toFixed(3)} ms  ratio ${(med / floorMed).toFixed(1)}x${sink === -1 ? '' : ''}`);
  console.log(`  CPU time       analyzeGroove median ${median(runs.cpu).toFixed(2)} ms, plain pass median ${median(floor.cpu).toFixed(3)} ms`);
}

const loop = renderGroove(rockBeat(120, 8, { hats: 16 }), { sampleRate: SR, duration: 16, channels: 2, noise: 0.002, seed: 11 });
report('8-bar loop at 120 BPM', loop);

// A 60 s take: a swung groove at 96 BPM with a noise floor.
const take = renderGroove(rockBeat(96, 24, { swing: 0.6, offset: 0.3 }), { sampleRate: SR, duration: 60, channels: 2, noise: 0.003, seed: 12 });
report('60 s take at 96 BPM', take);
