// Tempo estimate from the autocorrelation of the onset envelope.
import type { AudioLike } from './buffer';
import { onsetEnvelope } from './onsets';
import { round } from './round';
import type { DetectOptions } from './types';

const FASTEST_BPM = 190;
const SLOWEST_BPM = 55;
const FOLD_LOW_BPM = 70;
const FOLD_HIGH_BPM = 180;

/**
 * Guesses a loop's tempo in BPM, rounded to 0.1 and folded by octaves into
 * 70..180, or null when the take is too short for the slowest lag to fit or
 * no lag correlates at all (silence). The flux does not depend on the
 * detection settings, so neither does the estimate: the options are
 * accepted and ignored.
 */
export function estimateTempo(buffer: AudioLike, _options: DetectOptions = {}): number | null {
  const { flux: x, fluxHopSec: hop } = onsetEnvelope(buffer);
  const F = x.length;
  const lagMin = round(60 / FASTEST_BPM / hop);
  const lagMax = Math.min(F - 1, round(60 / SLOWEST_BPM / hop));
  if (!(lagMax > lagMin)) return null;

  let bestLag = -1;
  let bestScore = 0;
  for (let L = lagMin; L <= lagMax; L++) {
    let sum = 0;
    for (let i = 0; i + L < F; i++) sum += x[i] * x[i + L];
    const score = sum / Math.sqrt(L);
    // Strictly greater: the shortest of equal lags wins, and a lag must score above 0.
    if (score > bestScore) {
      bestScore = score;
      bestLag = L;
    }
  }
  if (bestLag < 0) return null;

  let bpm = 60 / (bestLag * hop);
  while (bpm < FOLD_LOW_BPM) bpm *= 2;
  while (bpm >= FOLD_HIGH_BPM) bpm /= 2;
  return round(bpm * 10) / 10;
}
