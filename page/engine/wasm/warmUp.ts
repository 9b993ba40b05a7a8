// A start-up rehearsal of the capture path (tempo, loop search, analysis)
// on a few seconds of generated drums, so a user's first analysis finds the
// engine's code compiled, optimised and its memory touched.

import { analyzeGroove } from '../analysis';
import { findAutoLoop } from '../autoLoop';
import { createAudioBuffer, type AudioLike } from '../buffer';
import { estimateTempo } from '../tempo';

/** Rehearsals at start-up, and the seconds of the signal each one runs on. */
export const REHEARSALS = 6;
export const REHEARSAL_SECONDS = 6;

/**
 * Decaying noise bursts on an eighth-note grid at 120 BPM, low ones on the
 * beats, stereo; an AudioBuffer where there is one, like the buffers the page
 * analyses, so the optimised code fits them.
 */
export function rehearsalSignal(sampleRate = 44100, seconds = 4): AudioLike {
  const length = Math.round(sampleRate * seconds);
  const buffer = createAudioBuffer(2, length, sampleRate);
  const left = buffer.getChannelData(0);
  const right = buffer.getChannelData(1);
  const step = Math.round(sampleRate / 4);
  let seed = 0x2545f491;
  for (let hit = 0; hit * step < length; hit++) {
    const onBeat = hit % 2 === 0;
    const decay = onBeat ? 0.9995 : 0.998;
    let level = onBeat ? 0.8 : 0.4;
    let low = 0;
    for (let i = hit * step; i < Math.min(length, (hit + 1) * step); i++) {
      seed = (Math.imul(seed, 1664525) + 1013904223) | 0;
      const noise = seed / 2 ** 31;
      low += 0.02 * (noise - low);
      const s = level * (onBeat ? 8 * low : noise);
      left[i] = s;
      right[i] = 0.9 * s;
      level *= decay;
    }
  }
  return buffer;
}

/** The steps of one rehearsal of the capture path on the signal, each short enough to run as a task of its own. */
export function rehearsalSteps(buffer: AudioLike): Array<() => void> {
  let bpm = 120;
  return [
    () => {
      bpm = estimateTempo(buffer) ?? 120;
    },
    () => {
      findAutoLoop(buffer, bpm);
    },
    () => {
      analyzeGroove(buffer, bpm, 4);
    },
  ];
}

/** One rehearsal of the capture path on the signal, all at once. */
export function rehearse(buffer: AudioLike): void {
  for (const step of rehearsalSteps(buffer)) step();
}
