// Speed of moving audio across the bridge: the 16-bit WAV writer, base64 out
// (stretch requests, previews) and the WAV reader from base64 (stretch
// results: 32-bit float files from the native side). Each step is timed in
// its fast form and in the plain per-sample / per-character form it replaced,
// beside a plain copy of the same bytes as the floor.
// Run: node --import tsx bench/transfer-bench.ts

import { PlainAudioBuffer } from '../page/engine/buffer';
import { encodeWav } from '../page/engine/wav';
import { base64ToAudioBuffer, bytesToBase64, readWavFormat } from '../page/src/bridge/base64';
import {
  referenceBase64ToAudioBuffer,
  referenceBytesToBase64,
  referenceEncodeWav,
} from '../tests/page/transferReference';
import { median, timeRuns } from './stats';

const RATE = 44100;
const RUNS = 5;

function stereo(seconds: number): PlainAudioBuffer {
  const length = Math.round(seconds * RATE);
  const buf = new PlainAudioBuffer({ numberOfChannels: 2, length, sampleRate: RATE });
  let seed = 7;
  for (let c = 0; c < 2; c++) {
    const d = buf.getChannelData(c);
    for (let i = 0; i < length; i++) {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      d[i] = (seed / 2 ** 32 - 0.5) * 2.2; // some of it clips
    }
  }
  return buf;
}

/** The native stretch job's layout: JUNK padding, then 32-bit float samples. */
function floatWav(buf: PlainAudioBuffer): Uint8Array {
  const frames = buf.length;
  const data = frames * 8;
  const out = new Uint8Array(104 + data);
  const v = new DataView(out.buffer);
  const tag = (at: number, s: string) => [...s].forEach((ch, i) => (out[at + i] = ch.charCodeAt(0)));
  tag(0, 'RIFF');
  v.setUint32(4, out.length - 8, true);
  tag(8, 'WAVE');
  tag(12, 'JUNK');
  v.setUint32(16, 52, true);
  tag(72, 'fmt ');
  v.setUint32(76, 16, true);
  v.setUint16(80, 3, true);
  v.setUint16(82, 2, true);
  v.setUint32(84, RATE, true);
  v.setUint32(88, RATE * 8, true);
  v.setUint16(92, 8, true);
  v.setUint16(94, 32, true);
  tag(96, 'data');
  v.setUint32(100, data, true);
  const l = buf.getChannelData(0);
  const r = buf.getChannelData(1);
  for (let i = 0; i < frames; i++) {
    v.setFloat32(104 + i * 8, l[i], true);
    v.setFloat32(108 + i * 8, r[i], true);
  }
  return out;
}

const plain = (ch: number, frames: number, rate: number) => new PlainAudioBuffer({ numberOfChannels: ch, length: frames, sampleRate: rate });
const ms = (t: number[]) => median(t).toFixed(1).padStart(8);

function row(label: string, floor: number[], before: number[], after: number[]): void {
  const speedup = (median(before) / median(after)).toFixed(1);
  console.log(`${label.padEnd(44)} copy ${ms(floor)} ms   before ${ms(before)} ms   after ${ms(after)} ms   (${speedup}x)`);
}

for (const [name, seconds, ratio] of [
  ['16 s loop at ratio 1.25', 16, 1.25],
  ['60 s take at ratio 0.5', 60, 0.5],
] as const) {
  const loop = stereo(seconds);
  const wav = encodeWav(loop);
  const copyWav = () => wav.slice();
  console.log(`${name}: request WAV ${(wav.length / 1e6).toFixed(1)} MB`);
  row('  encodeWav (16-bit stereo)', timeRuns(copyWav, RUNS, 1), timeRuns(() => referenceEncodeWav(loop), RUNS, 1), timeRuns(() => encodeWav(loop), RUNS, 1));
  row('  base64 of the request WAV', timeRuns(copyWav, RUNS, 1), timeRuns(() => referenceBytesToBase64(wav), RUNS, 1), timeRuns(() => bytesToBase64(wav), RUNS, 1));

  const result = floatWav(stereo(seconds / ratio));
  const text = bytesToBase64(result);
  const copyText = () => result.slice();
  console.log(`  answer: float WAV ${(result.length / 1e6).toFixed(1)} MB, base64 ${(text.length / 1e6).toFixed(1)} MB`);
  row('  base64ToAudioBuffer (float answer)', timeRuns(copyText, RUNS, 1),
    timeRuns(() => referenceBase64ToAudioBuffer(text, plain, readWavFormat), RUNS, 1),
    timeRuns(() => base64ToAudioBuffer(text, plain), RUNS, 1));
}
