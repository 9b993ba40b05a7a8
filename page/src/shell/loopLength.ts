// The loop-length choice after a capture: which lengths fit the take, and
// the read-out that describes the loop cut from it.
import { round, type LoopSuggestion } from '../../engine';

export type LoopLength = 2 | 4 | 8 | 'full';

export const LOOP_LENGTHS: readonly LoopLength[] = Object.freeze([2, 4, 8, 'full'] as LoopLength[]);

const END_SLACK_SEC = 0.05;

export function barsSeconds(bars: number, bpm: number): number {
  return (bars * 4 * 60) / bpm;
}

/** "Full take" always fits; n bars fit when they last no longer than the take plus 0.05 s. */
export function loopLengthEnabled(choice: LoopLength, bpm: number, durationSec: number): boolean {
  if (choice === 'full') return true;
  return barsSeconds(choice, bpm) <= durationSec + END_SLACK_SEC;
}

export function loopLengthLabel(choice: LoopLength): string {
  return choice === 'full' ? 'Full take' : `${choice} bars`;
}

export function loopLengthTooltip(choice: LoopLength): string {
  return choice === 'full' ? 'use the whole take, untrimmed' : `re-cut a clean ${choice}-bar loop from this take`;
}

/** The loop currently cut from the take: a cut with its start and score, or the whole take. */
export type TakeCut = { kind: 'cut'; startSec: number; score: number } | { kind: 'full' };

export function loopReadout(cut: TakeCut, takeDurationSec: number): string {
  if (cut.kind === 'full') return `untrimmed · ${takeDurationSec.toFixed(1)}s`;
  return `cut @ ${cut.startSec.toFixed(2)}s · seam crossfaded · ${round(cut.score * 100)}% match`;
}

/**
 * The fallback n-bar loop when the search finds none: from where the
 * automatic suggestion starts (or 0), n bars long, accepted only when it ends
 * within the take plus 0.05 s.
 */
export function fallbackLoop(
  bars: number,
  bpm: number,
  durationSec: number,
  suggestion: LoopSuggestion | null,
): LoopSuggestion | null {
  const start = suggestion ? suggestion.startSec : 0;
  const length = barsSeconds(bars, bpm);
  if (!(start + length <= durationSec + END_SLACK_SEC)) return null;
  return { startSec: start, endSec: Math.min(start + length, durationSec), bars, score: 0 };
}
