import { describe, expect, it } from 'vitest';
import { createAudioBuffer, encodeWav } from './index';
import { referenceEncodeWav } from '../../tests/page/transferReference';

function bufferOf(channels: number[][], rate = 44100) {
  const b = createAudioBuffer(channels.length, channels[0].length, rate);
  channels.forEach((ch, c) => b.getChannelData(c).set(ch));
  return b;
}

function ascii(bytes: Uint8Array, at: number) {
  return String.fromCharCode(...bytes.subarray(at, at + 4));
}

describe('encodeWav', () => {
  it('writes the 44-byte header for one stereo frame', () => {
    const wav = encodeWav(bufferOf([[0], [0]]));
    const v = new DataView(wav.buffer);
    expect(wav.byteLength).toBe(48);
    expect([ascii(wav, 0), ascii(wav, 8), ascii(wav, 12), ascii(wav, 36)]).toEqual(['RIFF', 'WAVE', 'fmt ', 'data']);
    expect([v.getUint32(4, true), v.getUint32(16, true), v.getUint16(20, true), v.getUint16(22, true)]).toEqual([40, 16, 1, 2]);
    expect([v.getUint32(24, true), v.getUint32(28, true), v.getUint16(32, true), v.getUint16(34, true)]).toEqual([
      44100,
      176400,
      4,
      16,
    ]);
    expect(v.getUint32(40, true)).toBe(4);
  });

  it.each([
    [3, 1000, 48000],
    [1, 7, 22050],
  ])('sizes %i channels of %i frames at %i Hz', (c, n, sr) => {
    const wav = encodeWav(createAudioBuffer(c, n, sr));
    const v = new DataView(wav.buffer);
    const d = n * c * 2;
    expect(wav.byteLength).toBe(44 + d);
    expect([v.getUint32(4, true), v.getUint16(22, true), v.getUint32(24, true), v.getUint32(28, true)]).toEqual([
      36 + d,
      c,
      sr,
      sr * c * 2,
    ]);
    expect([v.getUint16(32, true), v.getUint32(40, true)]).toEqual([c * 2, d]);
  });

  it('clamps, scales by 32767 and rounds halves upward, NaN as 0', () => {
    const samples = [1.5, -1.5, 1, -1, 0.5, -0.5, 0, NaN, Infinity, -Infinity, 1 / 32767, -0.25];
    const wav = encodeWav(bufferOf([samples]));
    const v = new DataView(wav.buffer);
    const out = samples.map((_, i) => v.getInt16(44 + 2 * i, true));
    expect(out).toEqual([32767, -32767, 32767, -32767, 16384, -16383, 0, 0, 32767, -32767, 1, -8192]);
  });

  it('interleaves frame by frame, channel 0 first', () => {
    const wav = encodeWav(bufferOf([[0.1, 0.2], [-0.1, -0.2], [0.3, 0.4]]));
    const v = new DataView(wav.buffer);
    const out = Array.from({ length: 6 }, (_, i) => v.getInt16(44 + 2 * i, true));
    const q = (x: number) => Math.floor(Math.fround(x) * 32767 + 0.5);
    expect(out).toEqual([q(0.1), q(-0.1), q(0.3), q(0.2), q(-0.2), q(0.4)]);
  });

  it('writes a fractional rate as its whole part', () => {
    const v = new DataView(encodeWav(createAudioBuffer(1, 1, 44100.7)).buffer);
    expect(v.getUint32(24, true)).toBe(44100);
  });
});

describe('encodeWav against the plain per-sample writer', () => {
  it.each([
    ['stereo', 2],
    ['mono', 1],
    ['three channels', 3],
  ])('gives the same bytes for %s noise with clipping, edges and NaN', (_name, channels) => {
    let seed = 12345 + channels;
    const rand = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32);
    const edges = [1, -1, 1.0000001, -1.0000001, 0.5, -0.5, 0, -0, NaN, Infinity, -Infinity, 16383.5 / 32767, -16383.5 / 32767, 1e-9];
    const frames = 5000;
    const buf = createAudioBuffer(channels, frames, 44100);
    for (let c = 0; c < channels; c++) {
      const d = buf.getChannelData(c);
      for (let i = 0; i < frames; i++) d[i] = i < edges.length * channels ? edges[(i + c) % edges.length] : (rand() - 0.5) * 2.6;
    }
    expect(Buffer.from(encodeWav(buf)).equals(Buffer.from(referenceEncodeWav(buf)))).toBe(true);
  });
});
