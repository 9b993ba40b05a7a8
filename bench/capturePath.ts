// The capture path as the shell runs it when a take arrives: the tempo
// estimate, the automatic loop search, the cut of the found loop and the
// analysis of the cut, each step timed.
import { analyzeGroove } from '../page/engine/analysis';
import { findAutoLoop } from '../page/engine/autoLoop';
import type { AudioLike } from '../page/engine/buffer';
import { cutLoop } from '../page/engine/cut';
import { estimateTempo } from '../page/engine/tempo';

export const CAPTURE_STAGES = ['estimateTempo', 'findAutoLoop', 'cutLoop', 'analyzeGroove'] as const;

export interface CaptureRun {
  bpm: number;
  loop: ReturnType<typeof findAutoLoop>;
  hits: number;
  /** Milliseconds of each stage, in CAPTURE_STAGES order. */
  stages: number[];
  total: number;
}

export function capturePath(take: AudioLike): CaptureRun {
  const t0 = performance.now();
  const bpm = estimateTempo(take) ?? 120;
  const t1 = performance.now();
  const loop = findAutoLoop(take, bpm);
  const t2 = performance.now();
  const cut = loop ? cutLoop(take, loop.startSec, loop.endSec) : take;
  const t3 = performance.now();
  const analysis = analyzeGroove(cut, bpm, 4);
  const t4 = performance.now();
  return { bpm, loop, hits: analysis.onsets.length, stages: [t1 - t0, t2 - t1, t3 - t2, t4 - t3], total: t4 - t0 };
}
