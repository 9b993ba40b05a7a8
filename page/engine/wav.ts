// The page's WAV writer: 16-bit PCM, the layout the native side reads.
import type { AudioLike } from './buffer';
import { round } from './round';

/**
 * A 16-bit PCM RIFF/WAVE file: 44-byte header, then the samples interleaved
 * frame by frame as signed 16-bit little-endian values.
 */
export type Pcm16Wav = Uint8Array<ArrayBuffer>;

const HEADER_BYTES = 44;

const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

/** One float sample as a 16-bit value: clamped, scaled by 32767, halves rounded upward. */
function toPcm16(x: number): number {
  // NaN fails both comparisons and ends up 0 through the clamp.
  const clamped = x > 1 ? 1 : x < -1 ? -1 : x === x ? x : 0;
  return round(clamped * 32767);
}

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
  if (LITTLE_ENDIAN) {
    // The samples start at byte 44, so a 16-bit view fits them directly and
    // the host's byte order already is the file's.
    const samples = new Int16Array(out.buffer, HEADER_BYTES, frames * channels);
    if (channels === 2) {
      const left = data[0];
      const right = data[1];
      for (let i = 0, o = 0; i < frames; i++, o += 2) {
        samples[o] = toPcm16(left[i]);
        samples[o + 1] = toPcm16(right[i]);
      }
    } else {
      for (let c = 0; c < channels; c++) {
        const samplesOf = data[c];
        for (let i = 0, o = c; i < frames; i++, o += channels) samples[o] = toPcm16(samplesOf[i]);
      }
    }
    return out;
  }
  let offset = HEADER_BYTES;
  for (let i = 0; i < frames; i++) {
    for (let c = 0; c < channels; c++) {
      view.setInt16(offset, toPcm16(data[c][i]), true);
      offset += 2;
    }
  }
  return out;
}
