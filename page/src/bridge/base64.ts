// Every file crosses the bridge as the base64 text of the whole file.
import { encodeWav, type AudioLike } from '../../engine';

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const PAD = 61; // '='

/** Character code of each six-bit value. */
const ENCODE = Uint8Array.from(ALPHABET, (c) => c.charCodeAt(0));

/** Six-bit value of each character code, -1 outside the alphabet. */
const DECODE = new Int8Array(256).fill(-1);
for (let i = 0; i < ALPHABET.length; i++) DECODE[ALPHABET.charCodeAt(i)] = i;

const asciiText = new TextDecoder();

// Newer engines code base64 natively; their standard alphabet with padding is
// btoa's text, and their default ("loose") decoding accepts what atob accepts.
interface NativeBase64 {
  toBase64?: (this: Uint8Array) => string;
}
const nativeToBase64 = (Uint8Array.prototype as NativeBase64).toBase64;
const nativeFromBase64 = (Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array }).fromBase64;

/**
 * Standard base64 (with padding) of the bytes. Without a native coder the
 * characters are written as bytes through a table and turned into text in one go: the same text as
 * btoa over one character per byte, without building that string first.
 */
export function bytesToBase64(bytes: Uint8Array): string {
  if (nativeToBase64) return nativeToBase64.call(bytes);
  const n = bytes.length;
  const whole = n - (n % 3);
  const out = new Uint8Array(Math.ceil(n / 3) * 4);
  let o = 0;
  for (let i = 0; i < whole; i += 3, o += 4) {
    const t = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out[o] = ENCODE[t >>> 18];
    out[o + 1] = ENCODE[(t >>> 12) & 63];
    out[o + 2] = ENCODE[(t >>> 6) & 63];
    out[o + 3] = ENCODE[t & 63];
  }
  if (n - whole === 1) {
    const t = bytes[whole] << 16;
    out[o] = ENCODE[t >>> 18];
    out[o + 1] = ENCODE[(t >>> 12) & 63];
    out[o + 2] = PAD;
    out[o + 3] = PAD;
  } else if (n - whole === 2) {
    const t = (bytes[whole] << 16) | (bytes[whole + 1] << 8);
    out[o] = ENCODE[t >>> 18];
    out[o + 1] = ENCODE[(t >>> 12) & 63];
    out[o + 2] = ENCODE[(t >>> 6) & 63];
    out[o + 3] = PAD;
  }
  // Every byte is ASCII, so decoding them as UTF-8 gives one character each.
  return asciiText.decode(out);
}

/** Base64 of the 16-bit PCM WAV file of the buffer. */
export function wavToBase64(buffer: AudioLike): string {
  return bytesToBase64(encodeWav(buffer));
}

export interface WavFormat {
  ch: number;
  sr: number;
  bits: number;
  off: number;
  sz: number;
}

function ascii(bytes: Uint8Array, at: number): string {
  return String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
}

/**
 * Walks the RIFF chunk list and returns the format and the data's place, or
 * null when the file is not RIFF or lacks either chunk. Later chunks replace
 * earlier ones; odd-sized chunks are followed by a pad byte.
 */
export function readWavFormat(bytes: Uint8Array): WavFormat | null {
  if (bytes.length < 12 || ascii(bytes, 0) !== 'RIFF') return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let fmt: Pick<WavFormat, 'ch' | 'sr' | 'bits'> | null = null;
  let data: Pick<WavFormat, 'off' | 'sz'> | null = null;
  let pos = 12;
  while (pos + 8 <= bytes.length) {
    const id = ascii(bytes, pos);
    const size = view.getUint32(pos + 4, true);
    if (id === 'fmt ') {
      fmt = { ch: view.getUint16(pos + 10, true), sr: view.getUint32(pos + 12, true), bits: view.getUint16(pos + 22, true) };
    } else if (id === 'data') {
      data = { off: pos + 8, sz: size };
    }
    pos += 8 + size + (size % 2);
  }
  return fmt && data ? { ...fmt, ...data } : null;
}

/** The bytes of base64 text, exactly as atob reads it; throws where atob throws. */
function decodeBase64(text: string): Uint8Array {
  if (nativeFromBase64) {
    try {
      return nativeFromBase64(text);
    } catch {
      // Refused: atob has the last word, as it always had.
      return decodeBase64Forgiving(text);
    }
  }
  return decodeBase64Table(text);
}

/**
 * Strict base64 through a table: whole groups of four, only alphabet
 * characters, at most two "=" at the very end. Anything else (spaces, a short
 * last group, stray characters) is left to atob, whose forgiving rules and
 * failures (a throw) stay exactly as they were.
 */
function decodeBase64Table(text: string): Uint8Array {
  const n = text.length;
  if (n % 4 !== 0) return decodeBase64Forgiving(text);
  let pad = 0;
  if (n > 0 && text.charCodeAt(n - 1) === PAD) pad = n > 1 && text.charCodeAt(n - 2) === PAD ? 2 : 1;
  const body = n - pad;
  const whole = body - (body % 4);
  const out = new Uint8Array((body * 3) >> 2);
  let o = 0;
  for (let i = 0; i < whole; i += 4, o += 3) {
    const c0 = text.charCodeAt(i);
    const c1 = text.charCodeAt(i + 1);
    const c2 = text.charCodeAt(i + 2);
    const c3 = text.charCodeAt(i + 3);
    if ((c0 | c1 | c2 | c3) > 255) return decodeBase64Forgiving(text);
    const b = DECODE[c1];
    const c = DECODE[c2];
    const d = DECODE[c3];
    if ((DECODE[c0] | b | c | d) < 0) return decodeBase64Forgiving(text);
    const t = (DECODE[c0] << 18) | (b << 12) | (c << 6) | d;
    out[o] = t >>> 16;
    out[o + 1] = (t >>> 8) & 255;
    out[o + 2] = t & 255;
  }
  if (pad > 0) {
    // Two or three characters left: one or two bytes; the leftover bits are dropped, as atob does.
    let t = 0;
    for (let i = whole; i < body; i++) {
      const code = text.charCodeAt(i);
      const v = code > 255 ? -1 : DECODE[code];
      if (v < 0) return decodeBase64Forgiving(text);
      t = (t << 6) | v;
    }
    if (pad === 2) out[o] = t >>> 4;
    else {
      out[o] = t >>> 10;
      out[o + 1] = (t >>> 2) & 255;
    }
  }
  return out;
}

function decodeBase64Forgiving(text: string): Uint8Array {
  const bin = atob(text);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

/**
 * Fills frames [from, to) of the kept channels from the interleaved samples;
 * every read lies inside the bytes.
 */
function readSamples(bytes: Uint8Array, f: WavFormat, width: number, kept: number, buffer: AudioLike, from: number, to: number): void {
  const start = bytes.byteOffset + f.off;
  const stride = f.ch;
  if (LITTLE_ENDIAN && width === 2 && start % 2 === 0) {
    const samples = new Int16Array(bytes.buffer, start + from * stride * 2, (to - from - 1) * stride + kept);
    for (let c = 0; c < kept; c++) {
      const out = buffer.getChannelData(c);
      for (let i = from, at = c; i < to; i++, at += stride) out[i] = samples[at] / 32768;
    }
    return;
  }
  if (LITTLE_ENDIAN && width === 4 && start % 4 === 0) {
    const samples = new Float32Array(bytes.buffer, start + from * stride * 4, (to - from - 1) * stride + kept);
    for (let c = 0; c < kept; c++) {
      const out = buffer.getChannelData(c);
      for (let i = from, at = c; i < to; i++, at += stride) {
        const x = samples[at];
        // x - x is 0 for every finite x and NaN otherwise: NaN and infinities become silence.
        out[i] = x - x === 0 ? x : 0;
      }
    }
    return;
  }
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const step = stride * width;
  for (let c = 0; c < kept; c++) {
    const out = buffer.getChannelData(c);
    let at = f.off + from * step + c * width;
    if (width === 4) {
      for (let i = from; i < to; i++, at += step) {
        const x = view.getFloat32(at, true);
        out[i] = x - x === 0 ? x : 0;
      }
    } else if (width === 3) {
      for (let i = from; i < to; i++, at += step) {
        out[i] = (bytes[at] | (bytes[at + 1] << 8) | (view.getInt8(at + 2) << 16)) / 8388608;
      }
    } else {
      for (let i = from; i < to; i++, at += step) out[i] = view.getInt16(at, true) / 32768;
    }
  }
}

/** The audio buffer this page's engine uses; a test may pass its own maker. */
export type AudioBufferMaker<B extends AudioLike> = (channels: number, frames: number, rate: number) => B;

function offlineBuffer(channels: number, frames: number, rate: number): AudioBuffer {
  const ctx = new OfflineAudioContext(2, 1, rate);
  return ctx.createBuffer(channels, frames, rate);
}

/**
 * Reads the base64 text of a WAV file (16- or 24-bit integer, 32-bit float)
 * into at most two channels, or null on any failure. Other sample widths are
 * refused with null rather than read as noise. Float samples that are not
 * finite (NaN, infinities) are read as silence, so they never reach a mix.
 */
export function base64ToAudioBuffer(base64: string): AudioBuffer | null;
export function base64ToAudioBuffer<B extends AudioLike>(base64: string, makeBuffer: AudioBufferMaker<B>): B | null;
export function base64ToAudioBuffer(base64: string, makeBuffer: AudioBufferMaker<AudioLike> = offlineBuffer): AudioLike | null {
  try {
    const read = startRead(decodeBase64(base64), makeBuffer);
    if (!read) return null;
    if (read.frames > 0) readSamples(read.bytes, read.f, read.width, read.kept, read.buffer, 0, read.frames);
    return read.buffer;
  } catch {
    return null;
  }
}

interface WavRead {
  bytes: Uint8Array;
  f: WavFormat;
  width: number;
  frames: number;
  kept: number;
  buffer: AudioLike;
}

/** The file's format checked and its buffer made, or null when it cannot be read. */
function startRead(bytes: Uint8Array, makeBuffer: AudioBufferMaker<AudioLike>): WavRead | null {
  const f = readWavFormat(bytes);
  if (!f) return null;
  if (f.bits !== 16 && f.bits !== 24 && f.bits !== 32) return null;
  const width = f.bits / 8;
  if (!(f.ch >= 1)) return null;
  const frames = Math.floor(f.sz / width / f.ch);
  const kept = Math.min(2, f.ch);
  // A read past the end fails the whole file, whichever sample it hits.
  if (frames > 0 && f.off + ((frames - 1) * f.ch + kept) * width > bytes.length) return null;
  return { bytes, f, width, frames, kept, buffer: makeBuffer(kept, frames, f.sr) };
}

// ---- in slices ----
// A stretch answer or an audition mix can be tens of megabytes. These forms do
// the same work in slices and await the caller's pause between them, so the
// page keeps drawing and answering while a long file crosses.

/** Resolves when the caller is ready for the next slice of work. */
export type Pause = () => Promise<void>;

/** Frames per slice: a few milliseconds of work on these machines. */
export const SLICE_FRAMES = 1 << 16;

/** Characters of base64 per slice (whole groups of four). */
const SLICE_CHARS = 1 << 20;

interface SetFromBase64Result {
  read: number;
  written: number;
}
const nativeSetFromBase64 = (Uint8Array.prototype as { setFromBase64?: (this: Uint8Array, text: string, options?: object) => SetFromBase64Result })
  .setFromBase64;

/**
 * The bytes of base64 text as decodeBase64 gives them. Plain padded base64
 * is decoded slice by slice straight into the result where the engine has a
 * native decoder; any other text (spaces, a short group, stray characters)
 * is decoded at once by the forgiving rules.
 */
async function decodeBase64Sliced(text: string, pause: Pause): Promise<Uint8Array> {
  const n = text.length;
  if (!nativeSetFromBase64 || n <= SLICE_CHARS || n % 4 !== 0) return decodeBase64(text);
  const pad = text.charCodeAt(n - 1) === PAD ? (text.charCodeAt(n - 2) === PAD ? 2 : 1) : 0;
  const out = new Uint8Array((n / 4) * 3 - pad);
  for (let at = 0; at < n; at += SLICE_CHARS) {
    const piece = text.slice(at, Math.min(n, at + SLICE_CHARS));
    const expected = (piece.length / 4) * 3 - (at + piece.length === n ? pad : 0);
    let done: SetFromBase64Result;
    try {
      done = nativeSetFromBase64.call(out.subarray((at / 4) * 3), piece, { lastChunkHandling: 'strict' });
    } catch {
      return decodeBase64(text);
    }
    // Skipped spaces or an early stop leave fewer bytes than whole groups give.
    if (done.read !== piece.length || done.written !== expected) return decodeBase64(text);
    await pause();
  }
  return out;
}

/** base64ToAudioBuffer, in slices with the caller's pause between them; the same outcome. */
export async function base64ToAudioBufferSliced(
  base64: string,
  pause: Pause,
  makeBuffer: AudioBufferMaker<AudioLike> = offlineBuffer,
): Promise<AudioLike | null> {
  try {
    await pause();
    const read = startRead(await decodeBase64Sliced(base64, pause), makeBuffer);
    if (!read) return null;
    for (let from = 0; from < read.frames; from += SLICE_FRAMES) {
      await pause();
      readSamples(read.bytes, read.f, read.width, read.kept, read.buffer, from, Math.min(read.frames, from + SLICE_FRAMES));
    }
    return read.buffer;
  } catch {
    return null;
  }
}

/** Audio made slice by slice on request, never held whole (a mix scaled on the way out). */
export interface AudioSlices {
  readonly numberOfChannels: number;
  readonly length: number;
  readonly sampleRate: number;
  /** Frames [from, to) of one channel. */
  channelFrames(channel: number, from: number, to: number): Float32Array;
}

/** Frames [from, to) of a buffer, as a buffer of its own (sharing the samples of a whole buffer). */
function framesOf(source: AudioLike | AudioSlices, from: number, to: number): AudioLike {
  return {
    numberOfChannels: source.numberOfChannels,
    length: to - from,
    sampleRate: source.sampleRate,
    getChannelData: (c) => ('channelFrames' in source ? source.channelFrames(c, from, to) : source.getChannelData(c).subarray(from, to)),
  };
}

/**
 * wavToBase64, in slices with the caller's pause between them: each slice of
 * frames is written by the engine's own WAV writer into one file, whose
 * base64 text is then made in one go (the engines' own coder does that in
 * milliseconds; a text per slice and a join would cost far more).
 */
export async function wavToBase64Sliced(buffer: AudioLike | AudioSlices, pause: Pause, sliceFrames: number = SLICE_FRAMES): Promise<string> {
  const frames = buffer.length;
  const slice = Math.max(1, Math.floor(sliceFrames));
  if (frames <= slice) return wavToBase64(framesOf(buffer, 0, frames));
  await pause();
  const frameBytes = buffer.numberOfChannels * 2;
  const head = encodeWav(framesOf(buffer, 0, slice));
  const file = new Uint8Array(44 + frames * frameBytes);
  file.set(head);
  // The header of the whole file: its sizes count every frame.
  const view = new DataView(file.buffer, 0, 44);
  view.setUint32(4, 36 + frames * frameBytes, true);
  view.setUint32(40, frames * frameBytes, true);
  for (let from = slice; from < frames; from += slice) {
    await pause();
    file.set(encodeWav(framesOf(buffer, from, Math.min(frames, from + slice))).subarray(44), 44 + from * frameBytes);
  }
  await pause();
  const text = bytesToBase64(file);
  // The caller's next step (a send of the text) begins after a turn of its own.
  await pause();
  return text;
}
