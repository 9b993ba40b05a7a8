// Waveform overview for drawing: a peak and a brightness per bin.

import type { AudioLike } from './buffer';
import { onePoleCoefficient } from './filters';
import { mixToMono } from './mono';
import type { WaveOverview } from './types';

const TONE_SPLIT_HZ = 400;

/**
 * Overview of a mono signal. Bin h covers samples floor(h·N/bins) up to
 * max(from + 1, floor((h + 1)·N/bins)), so every bin has at least one sample
 * and bins of a short signal share samples. tone = clamp(1 − low/total, 0, 1)
 * with low the energy of the 400 Hz one-pole low-pass, 0.5 for a silent bin;
 * peaks are scaled so the largest is 1 (all 0 for silence). A bin count below
 * 1 gives empty lists; an empty signal gives silent bins.
 */
export function overviewOfMono(mono: Float32Array, sr: number, bins: number): WaveOverview {
  const count = Number.isFinite(bins) ? Math.max(0, Math.floor(bins)) : 0;
  const peaks = new Array<number>(count);
  const tone = new Array<number>(count);
  const n = mono.length;
  // The 400 Hz one-pole runs alongside; a bin of a short signal may restart
  // before the previous one ended, so the filter output is kept.
  const c = onePoleCoefficient(sr, TONE_SPLIT_HZ);
  const lp = new Float32Array(n);
  let y = 0;
  for (let i = 0; i < n; i++) {
    y += c * (mono[i] - y);
    lp[i] = y;
  }
  let largest = 0;
  for (let h = 0; h < count; h++) {
    const from = Math.floor((h * n) / count);
    const to = Math.min(n, Math.max(from + 1, Math.floor(((h + 1) * n) / count)));
    let peak = 0;
    let low = 0;
    let total = 0;
    for (let i = from; i < to; i++) {
      const m = mono[i];
      const a = Math.abs(m);
      if (a > peak) peak = a;
      const l = lp[i];
      low += l * l;
      total += m * m;
    }
    peaks[h] = peak;
    tone[h] = total > 0 ? Math.min(1, Math.max(0, 1 - low / total)) : 0.5;
    if (peak > largest) largest = peak;
  }
  if (largest > 0) for (let h = 0; h < count; h++) peaks[h] /= largest;
  return { peaks, tone };
}

/** Overview of a buffer's mono mix in `bins` bins; the buffer is only read. */
export function waveOverview(buffer: AudioLike, bins: number): WaveOverview {
  return overviewOfMono(mixToMono(buffer), buffer.sampleRate, bins);
}
