// A start-up rehearsal of the capture path (tempo, loop search, analysis)
// on a few seconds of generated drums, so a user's first analysis finds the
// engine's code compiled, optimised and its memory touched.

import { analyzeGroove } from '../analysis';
import { findAutoLoop } from '../autoLoop';
import { PlainAudioBuffer } from '../buffer';
import { estimateTempo } from '../tempo';

/** Decaying noise bursts on an eighth-note grid at 120 BPM, low ones on the beats, stereo. */
export function rehearsalSignal(sampleRate = 44100, seconds = 4): PlainAudioBuffer {
  const length = Math.round(sampleRate * seconds);
  const buffer = new PlainAudioBuffer({ numberOfChannels: 2, length, sampleRate });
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

/** One rehearsal of the capture path on the signal. */
export function rehearse(buffer: PlainAudioBuffer): void {
  const bpm = estimateTempo(buffer) ?? 120;
  findAutoLoop(buffer, bpm);
  analyzeGroove(buffer, bpm, 4);
}
