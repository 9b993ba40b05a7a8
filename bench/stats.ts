// Figures shared by the page benchmarks.
import type { AudioLike } from '../page/engine/buffer';

/** The value at quantile q (0..1) of the sorted values, nearest rank below. */
export function quantile(values: number[], q: number): number {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * (s.length - 1)))];
}

export function median(values: number[]): number {
  const s = [...values].sort((a, b) => a - b);
  return s[s.length >> 1];
}

/** Milliseconds of each of `runs` calls, after `warmup` untimed ones. */
export function timeRuns(fn: () => unknown, runs: number, warmup = 0): number[] {
  for (let r = 0; r < warmup; r++) fn();
  const out: number[] = [];
  for (let r = 0; r < runs; r++) {
    const t0 = performance.now();
    fn();
    out.push(performance.now() - t0);
  }
  return out;
}

/**
 * One read of every sample of every channel: the least any pass over the
 * audio costs. Four running sums, so the figure is the memory's pace and not
 * the latency of one chain of additions.
 */
export function plainPass(buffer: AudioLike): number {
  let a = 0;
  let b = 0;
  let c = 0;
  let d = 0;
  for (let ch = 0; ch < buffer.numberOfChannels; ch++) {
    const x = buffer.getChannelData(ch);
    const n = x.length - (x.length % 4);
    for (let i = 0; i < n; i += 4) {
      a += x[i] * x[i];
      b += x[i + 1] * x[i + 1];
      c += x[i + 2] * x[i + 2];
      d += x[i + 3] * x[i + 3];
    }
    for (let i = n; i < x.length; i++) a += x[i] * x[i];
  }
  return a + b + c + d;
}

/** Median milliseconds of `runs` plain passes over the buffer, after two untimed ones. */
export function plainPassFloor(buffer: AudioLike, runs = 21): number {
  let sink = 0;
  const times = timeRuns(() => (sink += plainPass(buffer)), runs, 2);
  return median(times) + (sink === -1 ? 1 : 0);
}
