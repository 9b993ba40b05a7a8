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
  const T = Number.isFinite(timingPct) ? timingPct : 100;
  const D = Number.isFinite(dynamicsPct) ? dynamicsPct : 100;
  if (T === 100 && D === 100) return analysis;
  const p = T / 100;
  const d = D / 100;
  const hits = analysis.onsets;

  let m = 100;
  if (hits.length > 0) {
    let sum = 0;
    for (const h of hits) sum += h.velocity;
    m = sum / hits.length;
  }
  const scale = (v: number) => clampVelocity(round(m + (v - m) * d));

  const onsets = hits.map((h): Hit => {
    const grid = h.time - h.devMs / 1000;
    const copy: Hit = {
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
    return copy;
  });

  return { ...analysis, onsets, meanDevMs: analysis.meanDevMs * p, tightnessMs: analysis.tightnessMs * p };
}
