// Voice scoring helpers and the voice decision: which of kick, snare and hat
// sound in a hit, given its scores and the user's gains.

import { round } from './round';
import type { DetectOptions, Voice, VoiceDecision, VoiceGains, VoiceScores } from './types';

/** Weighted score a voice must exceed to be layered onto a hit. */
export const LAYER_THRESHOLDS: Readonly<VoiceScores> = Object.freeze({ kick: 0.35, snare: 0.4, hat: 0.3 });
/** A band reference below BAND_FLOOR / (gain × q) of the loudest reference scores 0. */
export const BAND_FLOOR = 0.012;
/** Least share of air in a hit's band sum for a hat score (divided by the hat gain). */
export const AIR_SHARE_FLOOR = 0.04;

/**
 * The gains of a settings record: a missing key, or one that is not a
 * finite number, acts as 1; a negative gain acts as 0.
 */
export function resolveGains(gains: DetectOptions['gains'] | undefined): VoiceGains {
  const one = (g: unknown): number => (typeof g === 'number' && Number.isFinite(g) ? Math.max(0, g) : 1);
  return { kick: one(gains?.kick), snare: one(gains?.snare), hat: one(gains?.hat) };
}

/**
 * min(1, value / ref), or 0 when the reference lies below the floor
 * BAND_FLOOR / (max(0.01, gain) × q) × cMax. Gain and q move only the floor.
 */
export function bandScore(value: number, ref: number, gain: number, cMax: number, q = 1): number {
  if (ref < (BAND_FLOOR / (Math.max(0.01, gain) * q)) * cMax) return 0;
  return Math.min(1, value / ref);
}

/** Velocity 1..127 from a level 0..1: round(127 × v^0.6), clamped. */
export function velocityCurve(v: number): number {
  const vel = round(127 * Math.pow(v, 0.6));
  return vel < 1 ? 1 : vel > 127 ? 127 : vel;
}

/** The element at floor(0.95 × (n − 1)) of the values sorted ascending; 0 for none. */
export function percentile95(values: readonly number[]): number {
  if (values.length === 0) return 0;
  const sorted = Float64Array.from(values).sort();
  return sorted[Math.floor(0.95 * (sorted.length - 1))];
}

/**
 * Primary voice and sounding voices from weights score × gain. Ties favour
 * low, then mid; with all weights 0 the primary is low. Not layered gives
 * exactly [primary]; layered gives every voice over its threshold (in the
 * order low, mid, high), or [primary] when none is.
 */
export function decideVoices(scores: VoiceScores, gains: Partial<VoiceGains> | undefined, layered: boolean): VoiceDecision {
  const g = resolveGains(gains);
  const wKick = scores.kick * g.kick;
  const wSnare = scores.snare * g.snare;
  const wHat = scores.hat * g.hat;
  const primary: Voice = wKick >= wSnare && wKick >= wHat ? 'low' : wSnare >= wHat ? 'mid' : 'high';
  if (!layered) return { primary, voices: [primary] };
  const voices: Voice[] = [];
  if (wKick > LAYER_THRESHOLDS.kick) voices.push('low');
  if (wSnare > LAYER_THRESHOLDS.snare) voices.push('mid');
  if (wHat > LAYER_THRESHOLDS.hat) voices.push('high');
  if (voices.length === 0) voices.push(primary);
  return { primary, voices };
}
