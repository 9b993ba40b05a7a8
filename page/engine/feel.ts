// Feel scaling: how much of the played timing and dynamics reaches the
// exports and the audition.
import { round } from './round';
import type { GrooveAnalysis, Hit, Voice } from './types';

function clampVelocity(v: number): number {
  return v < 1 ? 1 : v > 127 ? 127 : v;
}

/**
 * Scales the groove's deviations from the grid by timing % (0 = quantized,
 * 100 = as played) and its velocities around their mean by dynamics %
 * (0 = flat). At 100/100 the same analysis comes back, not a copy. Hits are
 * not re-sorted, even where scaling moves one past its neighbour. A
 * percentage that is not a finite number acts as 100.
 */
export function applyFeel(analysis: GrooveAnalysis, timingPct: number, dynamicsPct: number): GrooveAnalysis {
  return scaleFeel(analysis, timingPct, dynamicsPct, null).analysis;
}

/** One feel scaling, kept so the next can reuse the hits it scaled. */
export interface FeelScaling {
  analysis: GrooveAnalysis;
  /** Timing and dynamics as fractions, and the velocity mean the hits were scaled around. */
  p: number;
  d: number;
  mean: number;
  /** Each scaled hit by the hit it came from. */
  byHit: Map<Hit, Hit>;
}

/**
 * applyFeel, handing back the scaled hit of `prev` for every hit that is the
 * same object as before under the same timing, dynamics and velocity mean,
 * so an edit of one hit scales one hit. Equal in value to applyFeel.
 */
export function scaleFeel(analysis: GrooveAnalysis, timingPct: number, dynamicsPct: number, prev: FeelScaling | null): FeelScaling {
  const T = Number.isFinite(timingPct) ? timingPct : 100;
  const D = Number.isFinite(dynamicsPct) ? dynamicsPct : 100;
  const p = T / 100;
  const d = D / 100;
  const byHit = new Map<Hit, Hit>();
  // As played: the same analysis, and no mean to take. The mean kept here is
  // never compared, since a later scaling at 100/100 returns here again.
  if (T === 100 && D === 100) return { analysis, p, d, mean: NaN, byHit };
  const hits = analysis.onsets;

  let m = 100;
  if (hits.length > 0) {
    let sum = 0;
    for (const h of hits) sum += h.velocity;
    m = sum / hits.length;
  }
  // At full dynamics the mean cancels out: velocities are whole numbers, so
  // round(m + (v - m)) is v whatever the mean.
  const kept = prev && prev.p === p && prev.d === d && (d === 1 || prev.mean === m) ? prev.byHit : null;
  const scale = (v: number) => clampVelocity(round(m + (v - m) * d));

  const onsets = hits.map((h): Hit => {
    let copy = kept?.get(h);
    if (!copy) {
      const grid = h.time - h.devMs / 1000;
      copy = {
        ...h,
        time: Math.max(0, grid + (h.devMs * p) / 1000),
        devMs: h.devMs * p,
        devTicks: round(h.devTicks * p),
        velocity: scale(h.velocity),
      };
      if (h.vels) {
        const vels: Partial<Record<Voice, number>> = {};
        for (const [voice, v] of Object.entries(h.vels) as [Voice, number | undefined][]) {
          if (v !== undefined) vels[voice] = scale(v);
        }
        copy.vels = vels;
      }
    }
    byHit.set(h, copy);
    return copy;
  });

  return {
    analysis: { ...analysis, onsets, meanDevMs: analysis.meanDevMs * p, tightnessMs: analysis.tightnessMs * p },
    p,
    d,
    mean: m,
    byHit,
  };
}
