// Every file crosses the bridge as the base64 text of the whole file.
import { encodeWav, type AudioLike } from '../../engine';

const SLICE = 32768;

/** Standard base64 (with padding) of the bytes, built slice by slice so large files fit the call stack. */
export function bytesToBase64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += SLICE) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + SLICE) as unknown as number[]);
  }
  return btoa(text);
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

function decodeBase64(text: string): Uint8Array {
  const bin = atob(text);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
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
 * refused with null rather than read as noise.
 */
export function base64ToAudioBuffer(base64: string): AudioBuffer | null;
export function base64ToAudioBuffer<B extends AudioLike>(base64: string, makeBuffer: AudioBufferMaker<B>): B | null;
export function base64ToAudioBuffer(base64: string, makeBuffer: AudioBufferMaker<AudioLike> = offlineBuffer): AudioLike | null {
  try {
    const bytes = decodeBase64(base64);
    const f = readWavFormat(bytes);
    if (!f) return null;
    if (f.bits !== 16 && f.bits !== 24 && f.bits !== 32) return null;
    const width = f.bits / 8;
    if (!(f.ch >= 1)) return null;
    const frames = Math.floor(f.sz / width / f.ch);
    const kept = Math.min(2, f.ch);
    const buffer = makeBuffer(kept, frames, f.sr);
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    for (let c = 0; c < kept; c++) {
      const out = buffer.getChannelData(c);
      for (let i = 0; i < frames; i++) {
        const at = f.off + (i * f.ch + c) * width;
        if (width === 4) {
          out[i] = view.getFloat32(at, true);
        } else if (width === 3) {
          // DataView throws past the end, as the other widths do.
          const v = view.getUint8(at) | (view.getUint8(at + 1) << 8) | (view.getInt8(at + 2) << 16);
          out[i] = v / 8388608;
        } else {
          out[i] = view.getInt16(at, true) / 32768;
        }
      }
    }
    return buffer;
  } catch {
    return null;
  }
}
