// The page's way into audio: the browser's own decoders. An offline context
// at 44,100 Hz resamples every file to the engine's working rate; a live
// context is the fallback for files the offline decoder refuses.
import type { AudioLike } from './buffer';

/** The part of a BaseAudioContext the decoders use. */
export interface AudioDecoder {
  decodeAudioData(
    data: ArrayBuffer,
    success?: ((buffer: AudioBuffer) => void) | null,
    error?: ((err: DOMException) => void) | null,
  ): Promise<AudioBuffer> | void;
}

/** The bytes of an audio file: a whole ArrayBuffer or a view on part of one. */
export type AudioFileBytes = ArrayBuffer | ArrayBufferView;

const DECODE_RATE = 44100;

/** A fresh copy of the bytes: the decoders detach what they are given. */
function copyBytes(bytes: AudioFileBytes): ArrayBuffer {
  const src = ArrayBuffer.isView(bytes)
    ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength)
    : new Uint8Array(bytes);
  const copy = new Uint8Array(src.byteLength);
  copy.set(src);
  return copy.buffer;
}

function asError(err: unknown): unknown {
  // Some decoders call the error callback without an argument.
  return err ?? new Error('audio decoding failed');
}

/**
 * Decodes with the context's callback form and, where the decoder also
 * returns a promise, that promise too: whichever settles first decides.
 */
export function decodeWith(context: AudioDecoder, bytes: ArrayBuffer): Promise<AudioBuffer> {
  return new Promise<AudioBuffer>((resolve, reject) => {
    const fail = (err: unknown) => reject(asError(err));
    try {
      const pending = context.decodeAudioData(bytes, resolve, fail);
      if (pending && typeof pending.then === 'function') pending.then(resolve, fail);
    } catch (err) {
      fail(err);
    }
  });
}

type OfflineCtor = new (channels: number, length: number, sampleRate: number) => AudioDecoder;
type LiveCtor = new () => AudioDecoder & { close(): Promise<void> };

function offlineContext(): AudioDecoder {
  const g = globalThis as { OfflineAudioContext?: OfflineCtor; webkitOfflineAudioContext?: OfflineCtor };
  const Ctor = g.OfflineAudioContext ?? g.webkitOfflineAudioContext;
  if (!Ctor) throw new Error('this environment has no audio decoder');
  // Two channels, one frame: it only decodes and is never rendered.
  return new Ctor(2, 1, DECODE_RATE);
}

function liveContext(): AudioDecoder & { close(): Promise<void> } {
  const g = globalThis as { AudioContext?: LiveCtor; webkitAudioContext?: LiveCtor };
  const Ctor = g.AudioContext ?? g.webkitAudioContext;
  if (!Ctor) throw new Error('this environment has no audio decoder');
  return new Ctor();
}

/** The decoder's promise form alone. */
function decodePromise(context: AudioDecoder, bytes: ArrayBuffer): Promise<AudioBuffer> {
  const pending = context.decodeAudioData(bytes);
  if (!pending || typeof pending.then !== 'function') {
    return Promise.reject(new Error('this audio decoder has no promise form'));
  }
  return pending;
}

/**
 * Sets every sample that is not a finite number (NaN, ±Infinity, which float
 * files can hold) to 0, in place, and returns the buffer. One such sample
 * would otherwise spread through every filter and sum of the analysis.
 * Finite samples are left exactly as they are.
 */
export function silenceNonFinite<T extends AudioLike>(buffer: T): T {
  for (let c = 0; c < buffer.numberOfChannels; c++) {
    const data = buffer.getChannelData(c);
    for (let i = 0; i < data.length; i++) {
      // x - x is 0 for every finite x and NaN otherwise.
      if (data[i] - data[i] !== 0) data[i] = 0;
    }
  }
  return buffer;
}

async function decodeOnLive(bytes: AudioFileBytes, promiseOnly: boolean): Promise<AudioBuffer> {
  const ctx = liveContext();
  try {
    const copy = copyBytes(bytes);
    return promiseOnly ? await decodePromise(ctx, copy) : await decodeWith(ctx, copy);
  } finally {
    try {
      await ctx.close();
    } catch {
      // Already closed or closing: nothing more to release.
    }
  }
}

/**
 * Decodes an audio file to a float buffer at 44,100 Hz with the file's
 * channel count. When the offline decoder refuses the file, logs that and
 * retries on a live context (whose rate the buffer then has); fails with the
 * live decoder's error. Samples that are not finite numbers come back as
 * silence. The caller's bytes are never touched.
 */
export async function decodeAudio(bytes: AudioFileBytes): Promise<AudioBuffer> {
  try {
    return silenceNonFinite(await decodeWith(offlineContext(), copyBytes(bytes)));
  } catch (err) {
    console.warn('offline decode failed, retrying on AudioContext:', err);
  }
  return silenceNonFinite(await decodeOnLive(bytes, false));
}

/** As decodeAudio, through the decoders' promise form only and without logging. */
export async function decodeAudioQuiet(bytes: AudioFileBytes): Promise<AudioBuffer> {
  try {
    return silenceNonFinite(await decodePromise(offlineContext(), copyBytes(bytes)));
  } catch {
    // Fall through to the live context.
  }
  return silenceNonFinite(await decodeOnLive(bytes, true));
}
