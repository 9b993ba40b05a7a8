import { describe, expect, it, vi } from 'vitest';
import { encodeWav, type AudioFileBytes } from '../../engine';
import { isPcm16Wav, sessionAudio } from './sessionAudio';

function fakeBuffer(samples: number[][], sampleRate = 44100): AudioBuffer {
  const data = samples.map((c) => Float32Array.from(c));
  return {
    numberOfChannels: data.length,
    length: data[0].length,
    sampleRate,
    duration: data[0].length / sampleRate,
    getChannelData: (c: number) => data[c],
  } as unknown as AudioBuffer;
}

/** A WAV header with the given format fields, a spare chunk of odd size before "fmt ", and two frames of data. */
function wavWith(format: number, channels: number, bits: number, spare = 0): Uint8Array {
  const spareBytes = spare > 0 ? 8 + spare + (spare & 1) : 0;
  const out = new Uint8Array(12 + spareBytes + 24 + 8 + 4);
  const view = new DataView(out.buffer);
  const put = (at: number, text: string) => [...text].forEach((ch, i) => (out[at + i] = ch.charCodeAt(0)));
  put(0, 'RIFF');
  view.setUint32(4, out.length - 8, true);
  put(8, 'WAVE');
  let at = 12;
  if (spare > 0) {
    put(at, 'LIST');
    view.setUint32(at + 4, spare, true);
    at += spareBytes;
  }
  put(at, 'fmt ');
  view.setUint32(at + 4, 16, true);
  view.setUint16(at + 8, format, true);
  view.setUint16(at + 10, channels, true);
  view.setUint32(at + 12, 44100, true);
  view.setUint16(at + 22, bits, true);
  put(at + 24, 'data');
  view.setUint32(at + 28, 4, true);
  return out;
}

describe('isPcm16Wav', () => {
  it.each([
    ['16-bit PCM stereo', wavWith(1, 2, 16), true],
    ['16-bit PCM mono after an odd-sized chunk', wavWith(1, 1, 16, 3), true],
    ['24-bit PCM', wavWith(1, 2, 24), false],
    ['32-bit float', wavWith(3, 2, 32), false],
    ['three channels', wavWith(1, 3, 16), false],
    ['cut inside the format chunk', wavWith(1, 2, 16).slice(0, 30), false],
    ['an AIFF file', new TextEncoder().encode('FORM\0\0\0\x04AIFF'), false],
    ['nothing', new Uint8Array(0), false],
  ])('%s', (_name, bytes, expected) => {
    expect(isPcm16Wav(bytes)).toBe(expected);
  });
});

describe('sessionAudio', () => {
  it('keeps a 16-bit PCM WAV as it came and analyses its decoded audio unchanged', async () => {
    const decoded = fakeBuffer([[0.5, -0.25]]);
    const file = wavWith(1, 1, 16);
    const decode = vi.fn();
    const kept = await sessionAudio(decoded, file, decode);
    expect(kept.buffer).toBe(decoded);
    expect(kept.wav).toEqual(file);
    expect(decode).not.toHaveBeenCalled();
  });

  it('writes anything else as a 16-bit WAV and analyses what that WAV decodes to', async () => {
    const decoded = fakeBuffer([[0.9, -0.3, 0.123456]]);
    const back = fakeBuffer([[0.1, 0.2, 0.3]]);
    const decode = vi.fn(async (_bytes: AudioFileBytes) => back);
    for (const original of [null, new Uint8Array([1, 2, 3, 4])]) {
      const kept = await sessionAudio(decoded, original, decode);
      expect(kept.wav).toEqual(encodeWav(decoded));
      expect(decode).toHaveBeenLastCalledWith(kept.wav);
      expect(kept.buffer).toBe(back);
    }
  });

  it('analyses the audio as it is when the decoder refuses the WAV', async () => {
    const decoded = fakeBuffer([[0.9, -0.3]]);
    const kept = await sessionAudio(decoded, null, async () => {
      throw new Error('no decoder');
    });
    expect(kept.buffer).toBe(decoded);
    expect(kept.wav).toEqual(encodeWav(decoded));
  });
});
