// A saved session keeps the loop as a 16-bit WAV, and a reopened session
// analyses what that WAV decodes to. The workbench analyses the same audio
// from the start, so a reopened session finds the same hits and the edits
// that refer to them stay where they were.
import { decodeAudio, encodeWav, type AudioFileBytes } from '../../engine';

export interface SessionAudio {
  /** The audio to analyse and play: what the kept WAV decodes to. */
  buffer: AudioBuffer;
  /** The WAV file the session keeps. */
  wav: Uint8Array;
}

function ascii(bytes: Uint8Array, at: number): string {
  return String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
}

/** True for a RIFF/WAVE file whose format chunk says 16-bit integer PCM with one or two channels. */
export function isPcm16Wav(bytes: Uint8Array): boolean {
  if (bytes.length < 12 || ascii(bytes, 0) !== 'RIFF' || ascii(bytes, 8) !== 'WAVE') return false;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  for (let at = 12; at + 8 <= bytes.length; ) {
    const size = view.getUint32(at + 4, true);
    if (ascii(bytes, at) === 'fmt ') {
      if (size < 16 || at + 8 + 16 > bytes.length) return false;
      const format = view.getUint16(at + 8, true);
      const channels = view.getUint16(at + 10, true);
      const bits = view.getUint16(at + 22, true);
      return format === 1 && bits === 16 && (channels === 1 || channels === 2);
    }
    // Chunks are padded to an even length.
    at += 8 + size + (size & 1);
  }
  return false;
}

function asBytes(data: AudioFileBytes): Uint8Array {
  return ArrayBuffer.isView(data) ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength) : new Uint8Array(data);
}

/**
 * The session's WAV of a loop and the audio it gives back. A 16-bit PCM WAV
 * file is kept as it came, so saving it again changes nothing. Anything else
 * (a capture, a cut, another format) is written as a 16-bit WAV and decoded
 * back by the same decoder a reopened session uses; should that decoder
 * refuse our own file, the audio is analysed as it is.
 */
export async function sessionAudio(
  decoded: AudioBuffer,
  original: AudioFileBytes | null,
  decode: (bytes: AudioFileBytes) => Promise<AudioBuffer> = decodeAudio,
): Promise<SessionAudio> {
  if (original !== null) {
    const bytes = asBytes(original);
    if (isPcm16Wav(bytes)) return { buffer: decoded, wav: bytes };
  }
  const wav = encodeWav(decoded);
  try {
    return { buffer: await decode(wav), wav };
  } catch {
    return { buffer: decoded, wav };
  }
}
