// Finds where a longer take repeats itself best, for the capture flow's
// automatic loop: 8, 4 or 2 bars starting on a strong hit.
import type { AudioLike } from './buffer';
import { detectOnsets } from './onsets';
import type { DetectOptions } from './types';

/** A loop found in a take. */
export interface LoopSuggestion {
  /** Seconds from the take's start. */
  startSec: number;
  /** startSec + bars × bar length; may lie past the take's end by up to 0.08 of a bar. */
  endSec: number;
  /** One of the tried bar counts. */
  bars: number;
  /** Self-similarity of the loop, a correlation −1..1. */
  score: number;
}

/** The bar counts tried, in order of preference. */
export const AUTO_LOOP_BARS: readonly number[] = Object.freeze([8, 4, 2]);

const MAX_STARTS = 24;
const STRONG_HIT = 0.65;
const START_LEAD_SEC = 0.005;
const SHIFT = 3;
const END_SLACK_BARS = 0.08;
const SCORE_MARGIN = 0.07;
const MIN_SCORE = 0.35;

/** Pearson correlation of values[a..a+len-1] with values[b..b+len-1]; 0 when either window is flat. */
export function pearson(values: ArrayLike<number>, a: number, b: number, len: number): number {
  if (!(len >= 1)) return 0;
  let sa = 0;
  let sb = 0;
  for (let i = 0; i < len; i++) {
    sa += values[a + i];
    sb += values[b + i];
  }
  const ma = sa / len;
  const mb = sb / len;
  let sab = 0;
  let saa = 0;
  let sbb = 0;
  for (let i = 0; i < len; i++) {
    const da = values[a + i] - ma;
    const db = values[b + i] - mb;
    sab += da * db;
    saa += da * da;
    sbb += db * db;
  }
  const root = Math.sqrt(saa * sbb);
  return root > 1e-12 ? sab / root : 0;
}

/** The flux under a centred five-frame mean over the frames that exist. */
export function smoothFlux(flux: ArrayLike<number>): Float64Array {
  const F = flux.length;
  const out = new Float64Array(F);
  for (let k = 0; k < F; k++) {
    const lo = Math.max(0, k - 2);
    const hi = Math.min(F - 1, k + 2);
    let sum = 0;
    for (let j = lo; j <= hi; j++) sum += flux[j];
    out[k] = sum / (hi - lo + 1);
  }
  return out;
}

/**
 * The best correlation of the window at a with the window at b shifted by up
 * to ±3 frames (only the second window moves), counting shifts whose windows
 * lie inside the values; −1 when none does.
 */
export function bestShiftCorrelation(values: ArrayLike<number>, a: number, b: number, len: number): number {
  const F = values.length;
  let best = -1;
  let counted = false;
  // The first window stays put; it must fit as well.
  if (a < 0 || a + len > F) return -1;
  for (let s = -SHIFT; s <= SHIFT; s++) {
    if (b + s < 0 || b + s + len > F) continue;
    const r = pearson(values, a, b + s, len);
    if (!counted || r > best) best = r;
    counted = true;
  }
  return counted ? best : -1;
}

/**
 * Looks for the loop at which the take repeats itself best: starts just
 * before strong hits, lengths from barCounts (8, 4, 2 bars by default),
 * each scored by correlating the smoothed onset envelope of the loop with
 * what follows it, or with itself when nothing follows. The longest length
 * within 0.07 of the best score wins, provided it scores above 0.35. Null
 * when the take has no hits, the tempo is not a positive number, or nothing
 * scores well enough.
 */
export function findAutoLoop(
  take: AudioLike,
  bpm: number,
  options: DetectOptions = {},
  barCounts: readonly number[] = AUTO_LOOP_BARS,
): LoopSuggestion | null {
  if (!(bpm > 0) || !Number.isFinite(bpm)) return null;
  const { onsets, flux, fluxHopSec: hop } = detectOnsets(take, options);
  if (onsets.length === 0) return null;

  const bar = 240 / bpm;
  const duration = take.length / take.sampleRate;
  const sm = smoothFlux(flux);
  const F = sm.length;

  let vMax = 0;
  for (const h of onsets) if (h.velocity > vMax) vMax = h.velocity;
  const starts: number[] = [];
  for (const h of onsets) {
    if (starts.length >= MAX_STARTS) break;
    if (h.velocity >= STRONG_HIT * vMax) starts.push(Math.max(0, h.time - START_LEAD_SEC));
  }

  const candidates: LoopSuggestion[] = [];
  for (const n of barCounts) {
    const loopSec = n * bar;
    const k = Math.floor(loopSec / hop);
    const b1 = Math.floor(bar / hop);
    if (k < 4 || b1 < 2) continue;
    for (const s of starts) {
      if (s + loopSec > duration + END_SLACK_BARS * bar) continue;
      const t0 = Math.floor(s / hop);
      const avail = Math.min(F - t0 - k, k);
      let score: number;
      if (avail >= b1) {
        // The loop against what follows it.
        score = bestShiftCorrelation(sm, t0, t0 + k, avail);
      } else if (n > 1) {
        // Nothing (enough) follows: the loop against itself a bar later, or half against half.
        const half = Math.floor(k / 2);
        score = Math.max(bestShiftCorrelation(sm, t0, t0 + b1, k - b1), bestShiftCorrelation(sm, t0, t0 + half, half));
      } else {
        continue;
      }
      candidates.push({ startSec: s, endSec: s + loopSec, bars: n, score });
    }
  }
  return chooseAutoLoop(candidates, barCounts);
}

/**
 * Picks among scored candidates (in the order they were recorded): for each
 * bar count in order, its best candidate wins when it is within 0.07 of the
 * overall best and above 0.35. Ties keep the first recorded. Null when none
 * qualifies.
 */
export function chooseAutoLoop(
  candidates: readonly LoopSuggestion[],
  barCounts: readonly number[] = AUTO_LOOP_BARS,
): LoopSuggestion | null {
  if (candidates.length === 0) return null;
  let best = candidates[0];
  for (const c of candidates) if (c.score > best.score) best = c;
  for (const n of barCounts) {
    let top: LoopSuggestion | undefined;
    for (const c of candidates) if (c.bars === n && (!top || c.score > top.score)) top = c;
    if (top && top.score >= best.score - SCORE_MARGIN && top.score > MIN_SCORE) return top;
  }
  return null;
}
