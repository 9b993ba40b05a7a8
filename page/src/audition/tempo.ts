// The audition tempo: what the Tempo control accepts and the stretch ratio it
// gives. Tempos are kept to 0.1 BPM and within half to twice the loop's own.
import { round } from '../../engine';

export const MIN_RATIO = 0.5;
export const MAX_RATIO = 2;

const clamp = (x: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, x));

/** Rounded to 0.1 with the page's rounding. */
export const roundTenth = (x: number) => round(x * 10) / 10;

/** The stretch ratio of an audition tempo: 1 while following the source. */
export function auditionRatio(auditionBpm: number | null, sourceBpm: number): number {
  if (auditionBpm === null || !(sourceBpm > 0) || !Number.isFinite(auditionBpm)) return 1;
  return clamp(auditionBpm / sourceBpm, MIN_RATIO, MAX_RATIO);
}

/** A tempo held to half to twice the source tempo and rounded to 0.1. */
export function clampAuditionBpm(bpm: number, sourceBpm: number): number {
  return roundTenth(clamp(bpm, MIN_RATIO * sourceBpm, MAX_RATIO * sourceBpm));
}

/** The tempo after dragging the label dx pixels from a press at tempo `base`: 0.25 BPM a pixel. */
export function dragBpm(base: number, dx: number, sourceBpm: number): number {
  return clampAuditionBpm(base + 0.25 * dx, sourceBpm);
}

/** One arrow step: 1 BPM, 5 with Shift. */
export function stepBpm(current: number, direction: 1 | -1, shift: boolean, sourceBpm: number): number {
  return clampAuditionBpm(current + direction * (shift ? 5 : 1), sourceBpm);
}

/** What typing leaves in the field: digits and points only. */
export function sanitizeTempoDraft(text: string): string {
  return text.replace(/[^0-9.]/g, '');
}

/** The tempo a finished draft sets, or null when it is not a positive number. */
export function parseTempoDraft(draft: string, sourceBpm: number): number | null {
  const bpm = Number.parseFloat(draft);
  if (!Number.isFinite(bpm) || !(bpm > 0)) return null;
  return clampAuditionBpm(bpm, sourceBpm);
}

/** The host tempo as the "Host" button sets it: rounded to 0.1, not clamped. */
export const hostAuditionBpm = (hostBpm: number) => roundTenth(hostBpm);

/** Whether the audition follows the host tempo (within 0.05 BPM). */
export const followsHost = (auditionBpm: number | null, hostBpm: number) =>
  auditionBpm !== null && Math.abs(auditionBpm - hostBpm) <= 0.05;

/** The stretch cache's key of a ratio: four decimals. */
export const ratioKey = (ratio: number) => ratio.toFixed(4);

/** Whether a ratio is close enough to 1 to play the loop itself. */
export const isUnityRatio = (ratio: number) => Math.abs(ratio - 1) < 0.001;
