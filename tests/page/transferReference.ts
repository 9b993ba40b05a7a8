// The plain, per-sample and per-character forms of the page's WAV writer and
// base64 helpers. The fast forms must give exactly these bytes and outcomes;
// the tests pin them against each other and the transfer benchmark times both.
import type { AudioLike } from '../../page/engine/buffer';
import { round } from '../../page/engine/round';

export function referenceEncodeWav(buffer: AudioLike): Uint8Array {
  const channels = buffer.numberOfChannels;
  const frames = buffer.length;
  const rate = buffer.sampleRate >>> 0;
  const dataBytes = frames * channels * 2;
  const out = new Uint8Array(44 + dataBytes);
  const view = new DataView(out.buffer);
  const ascii = (at: number, text: string) => {
    for (let i = 0; i < text.length; i++) view.setUint8(at + i, text.charCodeAt(i));
  };
  ascii(0, 'RIFF');
  view.setUint32(4, 36 + dataBytes, true);
  ascii(8, 'WAVE');
  ascii(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, channels, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, (rate * channels * 2) >>> 0, true);
  view.setUint16(32, channels * 2, true);
  view.setUint16(34, 16, true);
  ascii(36, 'data');
  view.setUint32(40, dataBytes, true);
  const data: Float32Array[] = [];
  for (let c = 0; c < channels; c++) data.push(buffer.getChannelData(c));
  let offset = 44;
  for (let i = 0; i < frames; i++) {
    for (let c = 0; c < channels; c++) {
      const x = data[c][i];
      const clamped = x > 1 ? 1 : x < -1 ? -1 : x === x ? x : 0;
      view.setInt16(offset, round(clamped * 32767), true);
      offset += 2;
    }
  }
  return out;
}

export function referenceBytesToBase64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 32768) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768) as unknown as number[]);
  }
  return btoa(text);
}

export function referenceBase64ToBytes(text: string): Uint8Array {
  const bin = atob(text);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

/** The reader as it walked the samples: one DataView read per kept sample, in channel order. */
export function referenceBase64ToAudioBuffer<B extends AudioLike>(
  base64: string,
  makeBuffer: (channels: number, frames: number, rate: number) => B,
  readFormat: (bytes: Uint8Array) => { ch: number; sr: number; bits: number; off: number; sz: number } | null,
): B | null {
  try {
    const bytes = referenceBase64ToBytes(base64);
    const f = readFormat(bytes);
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
        if (width === 4) out[i] = view.getFloat32(at, true);
        else if (width === 3) {
          const v = view.getUint8(at) | (view.getUint8(at + 1) << 8) | (view.getInt8(at + 2) << 16);
          out[i] = v / 8388608;
        } else out[i] = view.getInt16(at, true) / 32768;
      }
    }
    return buffer;
  } catch {
    return null;
  }
}
