// The engine's cuts and renders are real AudioBuffers in the page, so they can
// be played and encoded like decoded audio.
import { createAudioBuffer } from '../../page/engine/buffer';
import { cutLoop } from '../../page/engine/cut';
import { decodeAudio } from '../../page/engine/decode';
import { synthesizeGroove } from '../../page/engine/synth';
import type { Hit } from '../../page/engine/types';
import { encodeWav } from '../../page/engine/wav';
import { assert, assertClose, assertEqual } from './assert';

function tone(frames: number): AudioBuffer {
  const b = createAudioBuffer(2, frames, 44100) as AudioBuffer;
  for (let c = 0; c < 2; c++) {
    const d = b.getChannelData(c);
    for (let i = 0; i < frames; i++) d[i] = 0.5 * Math.sin((2 * Math.PI * 330 * i) / 44100);
  }
  return b;
}

export async function cutOfADecodedFileIsAnAudioBuffer() {
  const decoded = await decodeAudio(encodeWav(tone(44100)));
  const cut = cutLoop(decoded, 0.25, 0.75);
  assert(cut instanceof AudioBuffer, 'cut is an AudioBuffer');
  assertEqual([cut.numberOfChannels, cut.length, cut.sampleRate], [2, 22050, 44100], 'shape');
  assertClose(cut.getChannelData(1)[0], decoded.getChannelData(1)[11025], 1e-7, 'first sample');
}

export async function renderIsAnAudioBuffer() {
  const kick = createAudioBuffer(1, 100, 44100);
  kick.getChannelData(0).fill(1);
  const hit: Hit = {
    time: 0.5,
    velocity: 127,
    amp: 1,
    tilt: 0.2,
    band: 'low',
    voices: ['low'],
    vels: { low: 127 },
    gridIndex: 0,
    devMs: 0,
    devTicks: 0,
  };
  const out = synthesizeGroove({ onsets: [hit] }, tone(44100), { low: kick });
  assert(out instanceof AudioBuffer, 'render is an AudioBuffer');
  assertEqual([out.numberOfChannels, out.length], [2, 44100], 'shape');
  assertClose(out.getChannelData(1)[22050], 0.9, 1e-6, 'hit sample');
  assertEqual(out.getChannelData(0)[22049], 0, 'before the hit');
}
