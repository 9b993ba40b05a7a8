// The page's WAV writer: 16-bit PCM, the layout the native side reads.
import type { AudioLike } from './buffer';
import { round } from './round';

/**
 * A 16-bit PCM RIFF/WAVE file: 44-byte header, then the samples interleaved
 * frame by frame as signed 16-bit little-endian values.
 */
export type Pcm16Wav = Uint8Array<ArrayBuffer>;

const HEADER_BYTES = 44;

function writeAscii(view: DataView, offset: number, text: string): void {
  for (let i = 0; i < text.length; i++) view.setUint8(offset + i, text.charCodeAt(i));
}

/**
 * Encodes any float buffer as a Pcm16Wav. Samples are clamped to -1..1 and
 * scaled by 32767 (so -32768 never occurs), rounded with halves upward; a
 * sample that is not a number is written as 0. Never throws.
 */
export function encodeWav(buffer: AudioLike): Pcm16Wav {
  const channels = buffer.numberOfChannels;
  const frames = buffer.length;
  const rate = buffer.sampleRate >>> 0;
  const dataBytes = frames * channels * 2;
  const out = new Uint8Array(HEADER_BYTES + dataBytes);
  const view = new DataView(out.buffer);

  writeAscii(view, 0, 'RIFF');
  view.setUint32(4, 36 + dataBytes, true);
  writeAscii(view, 8, 'WAVE');
  writeAscii(view, 12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, channels, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, (rate * channels * 2) >>> 0, true);
  view.setUint16(32, channels * 2, true);
  view.setUint16(34, 16, true);
  writeAscii(view, 36, 'data');
  view.setUint32(40, dataBytes, true);

  const data: Float32Array[] = [];
  for (let c = 0; c < channels; c++) data.push(buffer.getChannelData(c));
  let offset = HEADER_BYTES;
  for (let i = 0; i < frames; i++) {
    for (let c = 0; c < channels; c++) {
      const x = data[c][i];
      // NaN fails both comparisons and ends up 0 through the clamp below.
      const clamped = x > 1 ? 1 : x < -1 ? -1 : x === x ? x : 0;
      view.setInt16(offset, round(clamped * 32767), true);
      offset += 2;
    }
  }
  return out;
}
