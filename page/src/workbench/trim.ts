// What "Apply trim" makes of a selection: nothing, the take itself, or a cut
// of it with a crossfaded seam.
import { cutLoop, type AudioLike } from '../../engine';

/** In and out points, seconds into the untrimmed take. */
export interface TrimSelection {
  a: number;
  b: number;
}

export const MIN_TRIM_SEC = 0.05;
const WHOLE_TOLERANCE_SEC = 0.001;

/** The new source for a selection of the take, or null when the selection is too short or unusable. */
export function trimmedSource<B extends AudioLike>(take: B, sel: TrimSelection): B | AudioLike | null {
  const { a, b } = sel;
  if (!Number.isFinite(a) || !Number.isFinite(b) || b - a < MIN_TRIM_SEC) return null;
  const duration = take.length / take.sampleRate;
  if (a <= WHOLE_TOLERANCE_SEC && b >= duration - WHOLE_TOLERANCE_SEC) return take;
  return cutLoop(take, a, b);
}
