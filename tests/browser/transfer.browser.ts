// The bridge's base64 helpers in the browser, where the engine's own base64
// coder may stand in for the tables: same text and same outcomes as the plain
// per-character forms.
import { createAudioBuffer } from '../../page/engine/buffer';
import { base64ToAudioBuffer, bytesToBase64, readWavFormat, wavToBase64 } from '../../page/src/bridge/base64';
import { referenceBase64ToAudioBuffer, referenceBytesToBase64 } from '../page/transferReference';
import { assertEqual } from './assert';

let seed = 5;
const rand = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32);
const randomBytes = (n: number) => Uint8Array.from({ length: n }, () => Math.floor(rand() * 256));
const plain = (ch: number, frames: number, rate: number) => createAudioBuffer(ch, frames, rate);
const outcome = (buf: { numberOfChannels: number; length: number; sampleRate: number; getChannelData(c: number): Float32Array } | null) =>
  buf && [buf.numberOfChannels, buf.length, buf.sampleRate, ...Array.from({ length: buf.numberOfChannels }, (_, c) => Array.from(buf.getChannelData(c)).map(String))];

export function base64TextIsTheSameAsBefore() {
  for (const n of [0, 1, 2, 3, 4, 5, 32767, 32768, 32769, 100_001]) {
    const bytes = randomBytes(n);
    assertEqual(bytesToBase64(bytes) === referenceBytesToBase64(bytes), true, `${n} bytes`);
    assertEqual(bytesToBase64(bytes.subarray(1)) === referenceBytesToBase64(bytes.subarray(1)), true, `${n} bytes from the second`);
  }
}

export function wavReadsHaveTheSameOutcomesAsBefore() {
  const buf = createAudioBuffer(2, 200, 44100);
  buf.getChannelData(0).set(Array.from({ length: 200 }, () => (rand() - 0.5) * 2.4));
  buf.getChannelData(1).set(Array.from({ length: 200 }, (_, i) => [1, -1, NaN, 0.5, -0.5][i % 5]));
  const wav = wavToBase64(buf);
  const cases: [string, string][] = [
    ['a whole file', wav],
    ['no padding', wav.replace(/=+$/, '')],
    ['spaces and line breaks', `${wav.slice(0, 20)} \n${wav.slice(20, 41)}\t${wav.slice(41)}`],
    ['space between padding', `${wav.slice(0, -1)} =`],
    ['a stray character', `${wav.slice(0, 40)}*${wav.slice(41)}`],
    ['a character past Latin-1', `${wav.slice(0, 40)}\u0141${wav.slice(41)}`],
    ['padding in mid text', `${wav.slice(0, 40)}=${wav.slice(41)}`],
    ['two padded groups', 'QQ==QQ=='],
    ['three padding characters', 'QUI==='],
    ['one padding character after two', 'QQ='],
    ['only padding', '===='],
    ['a group of one character', `${wav}A`],
    ['leftover bits that are not zero', 'UklGRh=='],
    ['a file cut short', wav.slice(0, 400)],
    ['nothing', ''],
  ];
  assertEqual(outcome(base64ToAudioBuffer(wav.replace(/=+$/, ''), plain))?.slice(0, 3), [2, 200, 44100], 'shape read back');
  for (const [name, text] of cases) {
    assertEqual(
      JSON.stringify(outcome(base64ToAudioBuffer(text, plain))),
      JSON.stringify(outcome(referenceBase64ToAudioBuffer(text, plain, readWavFormat))),
      name,
    );
  }
}
