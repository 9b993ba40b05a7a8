// The capture path's speed: on a 60 s stereo take at 44.1 kHz, the tempo
// estimate, the automatic loop search, the cut of the found loop and the
// analysis of the cut, as the shell runs them one after another when a
// capture arrives; beside one plain pass over the take's samples (the
// memory-bound floor).

import { analyzeGroove } from '../page/engine/analysis';
import { findAutoLoop } from '../page/engine/autoLoop';
import type { AudioLike } from '../page/engine/buffer';
import { cutLoop } from '../page/engine/cut';
import { estimateTempo } from '../page/engine/tempo';
import { renderGroove, rockBeat } from '../page/engine/testing';
import { plainPass, quantile } from './stats';

const SR = 44100;
const RUNS = 21;
const WARMUP = 3;

function capture(take: AudioLike) {
  const t0 = performance.now();
  const bpm = estimateTempo(take) ?? 120;
  const t1 = performance.now();
  const loop = findAutoLoop(take, bpm);
  const t2 = performance.now();
  const cut = loop ? cutLoop(take, loop.startSec, loop.endSec) : take;
  const t3 = performance.now();
  const analysis = analyzeGroove(cut, bpm, 4);
  const t4 = performance.now();
  return { bpm, loop, hits: analysis.onsets.length, stages: [t1 - t0, t2 - t1, t3 - t2, t4 - t3], total: t4 - t0 };
}

function line(name: string, values: number[]): string {
  const med = quantile(values, 0.5);
  return `  ${name.padEnd(14)} median ${med.toFixed(2)} ms  (p10 ${quantile(values, 0.1).toFixed(2)}, p90 ${quantile(values, 0.9).toFixed(2)}, min ${Math.min(...values).toFixed(2)}, max ${Math.max(...values).toFixed(2)})`;
}

// A take at 100 BPM that starts 0.7 s in, with 16th hats and a noise floor.
const take = renderGroove(rockBeat(100, 25, { hats: 16, offset: 0.7 }), {
  sampleRate: SR,
  duration: 60,
  channels: 2,
  noise: 0.003,
  seed: 21,
});

let last = capture(take);
for (let i = 1; i < WARMUP; i++) last = capture(take);
const runs = Array.from({ length: RUNS }, () => capture(take));
const totals = runs.map((r) => r.total);
const stage = (i: number) => runs.map((r) => r.stages[i]);

let sink = 0;
for (let i = 0; i < WARMUP; i++) sink += plainPass(take);
const floor: number[] = [];
for (let r = 0; r < RUNS; r++) {
  const t0 = performance.now();
  sink += plainPass(take);
  floor.push(performance.now() - t0);
}

const l = last.loop;
console.log(
  `60 s stereo take at 100 BPM: estimate ${last.bpm} BPM, loop ${l ? `${l.bars} bars from ${l.startSec.toFixed(3)} s (score ${l.score.toFixed(3)})` : 'none'}, ${last.hits} hits in the cut`,
);
console.log(line('capture path', totals));
console.log(line('estimateTempo', stage(0)));
console.log(line('findAutoLoop', stage(1)));
console.log(line('cutLoop', stage(2)));
console.log(line('analyzeGroove', stage(3)));
console.log(`  plain pass     median ${quantile(floor, 0.5).toFixed(3)} ms  ratio ${(quantile(totals, 0.5) / quantile(floor, 0.5)).toFixed(1)}x${sink === -1 ? '' : ''}`);
