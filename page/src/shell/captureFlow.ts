// Turning a finished capture into a loop, and re-cutting the same take.
import { cutLoop, estimateTempo, findAutoLoop, type AudioLike } from '../../engine';
import { fallbackLoop, type LoopLength, type TakeCut } from './loopLength';
import { captureLoadId, recutLoadId } from './loadIds';
import type { CaptureTake, LoadRequest } from './records';

const DEFAULT_BPM = 120;

/** The host tempo when it is above 0, else the take's estimate, else 120. */
export function settleTakeTempo(buffer: AudioLike, hostBpm: number): number {
  if (hostBpm > 0) return hostBpm;
  const estimate = estimateTempo(buffer);
  return estimate !== null && estimate > 0 ? estimate : DEFAULT_BPM;
}

export function captureUrl(captureId: number): string {
  return `capture.wav?id=${captureId}`;
}

/** The take of a decoded capture, with its automatic loop. */
export function makeCaptureTake(id: number, buffer: AudioBuffer, hostBpm: number): CaptureTake {
  const bpm = settleTakeTempo(buffer, hostBpm);
  return { id, buffer, bpm, suggestion: findAutoLoop(buffer, bpm) };
}

/** What the arrival hands the workbench: the automatic loop, or the whole take without one. */
export function captureLoadRequest(take: CaptureTake): LoadRequest {
  const { id, buffer, bpm, suggestion } = take;
  if (suggestion) {
    return {
      id: captureLoadId(id),
      name: `DAW capture ${id} · auto-loop ${suggestion.bars} bars`,
      data: cutLoop(buffer, suggestion.startSec, suggestion.endSec) as AudioBuffer,
      bpm,
    };
  }
  return { id: captureLoadId(id), name: `DAW capture ${id}`, data: buffer, bpm };
}

/** The loop length a fresh take starts with. */
export function initialLoopLength(take: CaptureTake): LoopLength {
  const bars = take.suggestion?.bars;
  return bars === 2 || bars === 4 || bars === 8 ? bars : 'full';
}

export interface Recut {
  request: LoadRequest;
  cut: TakeCut;
}

/** The re-cut of the take to the choice, or null when no n-bar loop fits. */
export function recutTake(take: CaptureTake, choice: LoopLength): Recut | null {
  const { id, buffer, bpm } = take;
  if (choice === 'full') {
    return {
      request: { id: recutLoadId(id, 'full'), name: `DAW capture ${id} (full take)`, data: buffer, bpm },
      cut: { kind: 'full' },
    };
  }
  const duration = buffer.length / buffer.sampleRate;
  const loop = findAutoLoop(buffer, bpm, {}, [choice]) ?? fallbackLoop(choice, bpm, duration, take.suggestion);
  if (!loop) return null;
  return {
    request: {
      id: recutLoadId(id, choice),
      name: `DAW capture ${id} · ${choice} bars`,
      data: cutLoop(buffer, loop.startSec, loop.endSec) as AudioBuffer,
      bpm,
    },
    cut: { kind: 'cut', startSec: loop.startSec, score: loop.score },
  };
}

/** The cut a fresh take's automatic load describes. */
export function initialCut(take: CaptureTake): TakeCut {
  return take.suggestion ? { kind: 'cut', startSec: take.suggestion.startSec, score: take.suggestion.score } : { kind: 'full' };
}
