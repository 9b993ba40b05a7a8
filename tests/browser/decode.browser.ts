// Decoding through the browser's own decoders, in a real Chromium.
import { createAudioBuffer } from '../../page/engine/buffer';
import { decodeAudio, decodeAudioQuiet } from '../../page/engine/decode';
import { encodeWav, type Pcm16Wav } from '../../page/engine/wav';
import { assert, assertClose, assertEqual } from './assert';

/** A WAV file of a sine per channel (a different pitch each), at the given rate. */
function sineWav(channels: number, frames: number, rate: number): Pcm16Wav {
  const buf = createAudioBuffer(channels, frames, rate);
  for (let c = 0; c < channels; c++) {
    const d = buf.getChannelData(c);
    for (let i = 0; i < frames; i++) d[i] = 0.5 * Math.sin((2 * Math.PI * 220 * (c + 1) * i) / rate);
  }
  return encodeWav(buf);
}

const GARBAGE = new Uint8Array(4096).map((_, i) => (i * 7919 + 13) & 0xff);

/** Counts console.warn calls and live AudioContexts (and their closing) while work runs. */
async function watchDecoders<T>(work: () => Promise<T>) {
  const warnings: unknown[][] = [];
  const contexts: AudioContext[] = [];
  const closed = new Set<AudioContext>();
  const realWarn = console.warn;
  const RealContext = window.AudioContext;
  console.warn = (...args: unknown[]) => void warnings.push(args);
  window.AudioContext = class extends RealContext {
    constructor(options?: AudioContextOptions) {
      super(options);
      contexts.push(this);
    }
    close(): Promise<void> {
      closed.add(this);
      return super.close();
    }
  };
  try {
    const outcome = await work().then(
      (value) => ({ value, error: undefined as unknown }),
      (error: unknown) => ({ value: undefined, error }),
    );
    return { ...outcome, warnings, contexts, closed };
  } finally {
    console.warn = realWarn;
    window.AudioContext = RealContext;
  }
}

export async function resamples48kTo44k() {
  const bytes = sineWav(2, 48000, 48000);
  const decoded = await decodeAudio(bytes);
  assertEqual(decoded.sampleRate, 44100, 'rate');
  assertEqual(decoded.numberOfChannels, 2, 'channels');
  assertClose(decoded.length, 44100, 2, 'frames');
}

export async function keepsChannelCounts() {
  for (const channels of [1, 2, 4]) {
    const decoded = await decodeAudio(sineWav(channels, 4410, 44100));
    assertEqual(decoded.numberOfChannels, channels, `channels of a ${channels}-channel file`);
    assertEqual(decoded.length, 4410, 'frames');
    // Channels stay apart: each has its own pitch, so they differ.
    if (channels > 1) {
      const a = decoded.getChannelData(0);
      const b = decoded.getChannelData(channels - 1);
      assert(a.some((x, i) => Math.abs(x - b[i]) > 0.1), 'channels are distinct');
    }
  }
}

export async function samplesSurviveTheRoundTrip() {
  const src = createAudioBuffer(1, 64, 44100);
  const d = src.getChannelData(0);
  for (let i = 0; i < 64; i++) d[i] = (i - 32) / 40;
  const decoded = await decodeAudio(encodeWav(src));
  const out = decoded.getChannelData(0);
  // Decoders scale 16-bit values by 1/32768, some by 1/32767 on the positive side.
  for (let i = 0; i < 64; i++) {
    const v = Math.floor(Math.max(-1, Math.min(1, d[i])) * 32767 + 0.5);
    const near = Math.abs(out[i] - v / 32768) < 1e-7 || Math.abs(out[i] - v / 32767) < 1e-7;
    assert(near, `sample ${i}: ${out[i]} is not the 16-bit value ${v}`);
  }
}

export async function leavesCallerBytesUsable() {
  const bytes = sineWav(1, 2000, 22050);
  const before = bytes.slice();
  const first = await decodeAudio(bytes);
  assertEqual(bytes.byteLength, before.byteLength, 'byte length after decoding');
  assert(bytes.every((x, i) => x === before[i]), 'bytes unchanged');
  const second = await decodeAudioQuiet(bytes.buffer);
  assertEqual(bytes.byteLength, before.byteLength, 'byte length after the ArrayBuffer form');
  assertEqual([second.length, second.numberOfChannels], [first.length, first.numberOfChannels], 'second decode');
  // A view on part of a larger buffer decodes only its own bytes.
  const padded = new Uint8Array(bytes.byteLength + 100);
  padded.set(bytes, 50);
  const third = await decodeAudio(padded.subarray(50, 50 + bytes.byteLength));
  assertEqual(third.length, first.length, 'frames from a view');
}

export async function undecodableFileLogsOnceAndClosesTheLiveContext() {
  const r = await watchDecoders(() => decodeAudio(GARBAGE));
  assert(r.error !== undefined, 'decoding garbage fails');
  assertEqual(r.warnings.length, 1, 'console lines');
  assertEqual(r.warnings[0][0], 'offline decode failed, retrying on AudioContext:', 'console text');
  assertEqual(r.contexts.length, 1, 'live contexts created');
  assert(r.closed.has(r.contexts[0]), 'live context closed');
  assertEqual(r.contexts[0].state, 'closed', 'live context state');
}

export async function quietDecodeFailsWithoutLogging() {
  const r = await watchDecoders(() => decodeAudioQuiet(GARBAGE));
  assert(r.error !== undefined, 'decoding garbage fails');
  assertEqual(r.warnings.length, 0, 'console lines');
  assertEqual(r.contexts.length, 1, 'live contexts created');
  assertEqual(r.contexts[0].state, 'closed', 'live context state');
}

export async function successfulDecodeNeedsNoLiveContext() {
  const r = await watchDecoders(() => decodeAudio(sineWav(1, 1000, 44100)));
  assert(r.error === undefined, `decodes: ${String(r.error)}`);
  assertEqual([r.contexts.length, r.warnings.length], [0, 0], 'live contexts and console lines');
}
