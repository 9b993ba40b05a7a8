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

/** One read of every sample of every channel: the least any pass over the audio costs. */
export function plainPass(buffer: AudioLike): number {
  let acc = 0;
  for (let c = 0; c < buffer.numberOfChannels; c++) {
    const d = buffer.getChannelData(c);
    for (let i = 0; i < d.length; i++) acc += d[i] * d[i];
  }
  return acc;
}
