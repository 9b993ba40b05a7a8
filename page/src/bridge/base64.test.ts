import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { PlainAudioBuffer, createAudioBuffer, encodeWav, silenceNonFinite } from '../../engine';
import type { AudioLike } from '../../engine';
import { SLICE_FRAMES, base64ToAudioBuffer, base64ToAudioBufferSliced, bytesToBase64, readWavFormat, wavToBase64, wavToBase64Sliced } from './base64';
import { referenceBase64ToAudioBuffer, referenceBase64ToBytes, referenceBytesToBase64 } from '../../../tests/page/transferReference';

const plain = (ch: number, frames: number, sr: number) => new PlainAudioBuffer({ numberOfChannels: ch, length: frames, sampleRate: sr });
const read = (bytes: Uint8Array) => base64ToAudioBuffer(bytesToBase64(bytes), plain);

/** A RIFF file from chunks given as [id, body]. */
function riff(chunks: [string, Uint8Array][]): Uint8Array {
  const parts: number[] = [];
  const ascii = (s: string) => [...s].map((c) => c.charCodeAt(0));
  const u32 = (n: number) => [n & 255, (n >>> 8) & 255, (n >>> 16) & 255, (n >>> 24) & 255];
  for (const [id, body] of chunks) {
    parts.push(...ascii(id), ...u32(body.length), ...body);
    if (body.length % 2) parts.push(0);
  }
  return new Uint8Array([...ascii('RIFF'), ...u32(parts.length + 4), ...ascii('WAVE'), ...parts]);
}

function fmt(ch: number, sr: number, bits: number, tag = 1): Uint8Array {
  const b = new Uint8Array(16);
  const v = new DataView(b.buffer);
  v.setUint16(0, tag, true);
  v.setUint16(2, ch, true);
  v.setUint32(4, sr, true);
  v.setUint32(8, (sr * ch * bits) / 8, true);
  v.setUint16(12, (ch * bits) / 8, true);
  v.setUint16(14, bits, true);
  return b;
}

function int16(values: number[]): Uint8Array {
  const b = new Uint8Array(values.length * 2);
  values.forEach((x, i) => new DataView(b.buffer).setInt16(i * 2, x, true));
  return b;
}

describe('bytesToBase64', () => {
  it('matches the standard encoding, with padding, across slice boundaries', () => {
    const bytes = new Uint8Array(100_003).map((_, i) => (i * 31 + 7) & 255);
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
    expect(bytesToBase64(new Uint8Array([1, 2]))).toBe('AQI=');
    expect(bytesToBase64(new Uint8Array())).toBe('');
  });
});

describe('base64ToAudioBuffer', () => {
  it('reads back what wavToBase64 writes', () => {
    const buf = createAudioBuffer(2, 4, 22050);
    buf.getChannelData(0).set([0, 0.5, -0.5, 1]);
    buf.getChannelData(1).set([0.25, -1, 0, 0.125]);
    const back = base64ToAudioBuffer(wavToBase64(buf), plain)!;
    expect([back.numberOfChannels, back.length, back.sampleRate]).toEqual([2, 4, 22050]);
    for (let c = 0; c < 2; c++) {
      Array.from(back.getChannelData(c)).forEach((x, i) => expect(x).toBeCloseTo(buf.getChannelData(c)[i], 4));
    }
  });

  const samples = int16([16384, -16384, 8192]);
  it.each([
    ['data before fmt', riff([['data', samples], ['fmt ', fmt(1, 8000, 16)]])],
    ['a JUNK chunk before fmt', riff([['JUNK', new Uint8Array(52)], ['fmt ', fmt(1, 8000, 16)], ['data', samples]])],
    ['an odd-sized chunk and its pad byte', riff([['LIST', new Uint8Array(3)], ['fmt ', fmt(1, 8000, 16)], ['data', samples]])],
  ])('walks the chunks: %s', (_name, bytes) => {
    const out = read(bytes)!;
    expect(out.sampleRate).toBe(8000);
    expect(Array.from(out.getChannelData(0))).toEqual([0.5, -0.5, 0.25]);
  });

  it('keeps the first two of six channels, frames counted over all six', () => {
    const frames = 3;
    const values: number[] = [];
    for (let i = 0; i < frames; i++) for (let c = 0; c < 6; c++) values.push((c + 1) * 1000 + i);
    const out = read(riff([['fmt ', fmt(6, 48000, 16)], ['data', int16(values)]]))!;
    expect([out.numberOfChannels, out.length]).toEqual([2, 3]);
    expect(Array.from(out.getChannelData(1))).toEqual([2000, 2001, 2002].map((v) => v / 32768));
  });

  it('reads 24-bit integers and 32-bit floats by width, whatever the format tag', () => {
    const b24 = new Uint8Array([0x00, 0x00, 0x40, 0x00, 0x00, 0xc0]); // 0.5, -0.5
    expect(Array.from(read(riff([['fmt ', fmt(1, 44100, 24)], ['data', b24]]))!.getChannelData(0))).toEqual([0.5, -0.5]);
    const f32 = new Uint8Array(new Float32Array([0.75, -2]).buffer);
    // The native stretch job's layout: a padding chunk before "fmt ", float tag 3.
    const out = read(riff([['JUNK', new Uint8Array(52)], ['fmt ', fmt(1, 44100, 32, 3)], ['data', f32]]))!;
    expect(Array.from(out.getChannelData(0))).toEqual([0.75, -2]);
  });

  it('reads float samples that are not finite as silence, in every layout', () => {
    const floats = new Float32Array([0.5, NaN, -Infinity, Infinity, -0.25, 3e38, -0, 1e-40]);
    const expected = [0.5, 0, 0, 0, -0.25, 3e38, -0, 1e-40].map(Math.fround);
    const stereo = (data: Uint8Array) => [...riff([['fmt ', fmt(2, 44100, 32, 3)], ['data', data]])];
    // The aligned fast path, a data chunk at an odd offset (read byte by byte), and two channels.
    const aligned = read(riff([['fmt ', fmt(1, 44100, 32, 3)], ['data', new Uint8Array(floats.buffer)]]))!;
    const odd = read(riff([['JUNK', new Uint8Array(1)], ['fmt ', fmt(1, 44100, 32, 3)], ['data', new Uint8Array(floats.buffer)]]))!;
    const two = read(new Uint8Array(stereo(new Uint8Array(floats.buffer))))!;
    expect(Array.from(aligned.getChannelData(0))).toEqual(expected);
    expect(Array.from(odd.getChannelData(0))).toEqual(expected);
    expect(Array.from(two.getChannelData(0))).toEqual([0.5, 0, -0.25, -0]);
    expect(Array.from(two.getChannelData(1))).toEqual([0, 0, 3e38, 1e-40].map(Math.fround));
  });

  it.each([
    ['a text that is not base64', () => base64ToAudioBuffer('%%% not base64 %%%', plain)],
    ['a file that is not RIFF', () => read(new TextEncoder().encode('RIFX....WAVEfmt '))],
    ['a file without data', () => read(riff([['fmt ', fmt(1, 8000, 16)]]))],
    ['a data chunk that claims more than the file holds', () => read(riff([['fmt ', fmt(1, 8000, 16)], ['data', new Uint8Array(4)]]).map((b, i, a) => (i === a.length - 8 ? 200 : b)))],
    ['8-bit samples', () => read(riff([['fmt ', fmt(1, 8000, 8)], ['data', new Uint8Array(4)]]))],
    ['zero channels', () => read(riff([['fmt ', fmt(0, 8000, 16)], ['data', new Uint8Array(4)]]))],
    ['an empty text', () => base64ToAudioBuffer('', plain)],
  ])('gives null for %s', (_name, run) => {
    expect(run()).toBeNull();
  });

  it('ignores the form type at bytes 8 to 11', () => {
    const bytes = riff([['fmt ', fmt(1, 8000, 16)], ['data', samples]]);
    bytes.set([0x41, 0x56, 0x49, 0x20], 8);
    expect(read(bytes)?.length).toBe(3);
  });

  it('is the encodeWav layout on the way out', () => {
    const buf = createAudioBuffer(1, 2, 8000);
    expect(wavToBase64(buf)).toBe(bytesToBase64(encodeWav(buf)));
  });
});

describe('the table-driven helpers against the plain per-character ones', () => {
  let seed = 99;
  const rand = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32);
  const randomBytes = (n: number) => Uint8Array.from({ length: n }, () => Math.floor(rand() * 256));
  const outcome = (buf: AudioLike | null) =>
    buf && [buf.numberOfChannels, buf.length, buf.sampleRate, ...Array.from({ length: buf.numberOfChannels }, (_, c) => Array.from(buf.getChannelData(c)))];
  // The reference reads non-finite floats as they are; this reader silences them.
  const referenceRead = (text: string) => {
    const buf = referenceBase64ToAudioBuffer(text, plain, readWavFormat);
    return buf && silenceNonFinite(buf);
  };
  const both = (text: string) => [outcome(base64ToAudioBuffer(text, plain)), outcome(referenceRead(text))];

  it('encodes every tail length, every byte value and slice boundaries as before', () => {
    for (const n of [0, 1, 2, 3, 4, 5, 6, 7, 32767, 32768, 32769, 98305]) {
      const bytes = randomBytes(n);
      expect(bytesToBase64(bytes)).toBe(referenceBytesToBase64(bytes));
    }
    const all = Uint8Array.from({ length: 768 }, (_, i) => i & 255);
    expect(bytesToBase64(all)).toBe(referenceBytesToBase64(all));
    expect(bytesToBase64(all.subarray(5, 400))).toBe(referenceBytesToBase64(all.subarray(5, 400)));
  });

  const stereo = createAudioBuffer(2, 301, 44100);
  stereo.getChannelData(0).set(Array.from({ length: 301 }, () => (rand() - 0.5) * 2.4));
  stereo.getChannelData(1).set(Array.from({ length: 301 }, (_, i) => [1, -1, NaN, 0.5, -0.5][i % 5] ?? 0));
  const wav16 = wavToBase64(stereo);
  const floats = new Float32Array([0.75, -2, NaN, Infinity, -0, 1e-30, 3, 4, 5]);
  const wav32 = bytesToBase64(riff([['JUNK', new Uint8Array(52)], ['fmt ', fmt(2, 48000, 32, 3)], ['data', new Uint8Array(floats.buffer)]]));
  const b24 = randomBytes(3 * 2 * 50);
  const wav24 = bytesToBase64(riff([['LIST', new Uint8Array(1)], ['fmt ', fmt(2, 44100, 24)], ['data', b24]]));
  const six = bytesToBase64(riff([['fmt ', fmt(6, 8000, 16)], ['data', randomBytes(6 * 2 * 4 + 4)]]));
  const truncated = (text: string, bytes: number) => bytesToBase64(referenceBase64ToBytes(text).subarray(0, bytes));

  it.each([
    ['a 16-bit stereo take with clipping and NaN', wav16],
    ['32-bit floats with NaN, infinities and an odd sample out', wav32],
    ['24-bit integers behind an odd-sized chunk', wav24],
    ['six channels with a short last frame', six],
    ['a 16-bit file cut inside its last frame', truncated(wav16, 44 + 300 * 4 + 3)],
    ['a 16-bit file cut inside the right channel of its last frame', truncated(wav16, 44 + 300 * 4 + 2)],
    ['a float file cut in its data', truncated(wav32, 104 + 13)],
    ['a 24-bit file cut in its data', truncated(wav24, 150)],
    ['base64 without its padding', wav16.replace(/=+$/, '')],
    ['base64 with spaces and line breaks', `${wav16.slice(0, 20)} \n${wav16.slice(20, 41)}\t${wav16.slice(41)}`],
    ['base64 with a stray character', `${wav16.slice(0, 40)}*${wav16.slice(41)}`],
    ['base64 with a character past Latin-1', `${wav16.slice(0, 40)}\u0141${wav16.slice(41)}`],
    ['padding in mid text', `${wav16.slice(0, 40)}=${wav16.slice(41)}`],
    ['three padding characters', 'QUI==='],
    ['only padding', '===='],
    ['a group of one character', `${wav16}A`],
    ['leftover bits that are not zero', 'UklGRg=='.replace('Rg==', 'Rh==')],
    ['nothing', ''],
  ])('reads %s with the same outcome', (_name, text) => {
    const [fast, plainOutcome] = both(text);
    expect(fast).toEqual(plainOutcome);
  });

  it('reads a long float file exactly as before', () => {
    const samples = new Float32Array(2 * 4000).map(() => (rand() - 0.5) * 3);
    const text = bytesToBase64(riff([['JUNK', new Uint8Array(52)], ['fmt ', fmt(2, 44100, 32, 3)], ['data', new Uint8Array(samples.buffer)]]));
    const [fast, plainOutcome] = both(text);
    expect(fast).not.toBeNull();
    expect(fast).toEqual(plainOutcome);
  });
});

describe('the sliced forms', () => {
  let seed = 5;
  const rand = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32);
  const noise = (ch: number, frames: number, rate = 44100) => {
    const b = createAudioBuffer(ch, frames, rate);
    for (let c = 0; c < ch; c++) b.getChannelData(c).set(Float32Array.from({ length: frames }, () => (rand() - 0.5) * 2.2));
    return b;
  };
  const counting = () => {
    const pause = Object.assign(async () => void pause.count++, { count: 0 });
    return pause;
  };
  const channels = (buf: AudioLike | null) => buf && Array.from({ length: buf.numberOfChannels }, (_, c) => buf.getChannelData(c));
  /** A float WAV of interleaved samples behind the native job's padding chunk. */
  const floatWav = (ch: number, samples: Float32Array) => {
    const head = riff([['JUNK', new Uint8Array(52)], ['fmt ', fmt(ch, 44100, 32, 3)], ['data', new Uint8Array(0)]]);
    const bytes = new Uint8Array(head.length + samples.byteLength);
    bytes.set(head);
    bytes.set(new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength), head.length);
    const v = new DataView(bytes.buffer);
    v.setUint32(4, bytes.length - 8, true);
    v.setUint32(head.length - 4, samples.byteLength, true);
    return bytesToBase64(bytes);
  };

  it.each([
    [1, 100, 7],
    [2, 100, 7],
    [2, 99, 6],
    [2, 10, 3],
    [1, 12, 9],
    [3, 50, 6],
    [6, 40, 6],
    [2, 5, 64],
  ])('writes the same text as wavToBase64 (%i channels, %i frames, slices of %i)', async (ch, frames, slice) => {
    const buf = noise(ch, frames);
    const pause = counting();
    expect(await wavToBase64Sliced(buf, pause, slice)).toBe(wavToBase64(buf));
    if (frames > slice) expect(pause.count).toBeGreaterThan(0);
  });

  it('reads long 16-bit and float files as the whole-file reader does, pausing between slices', async () => {
    const stereo = noise(2, 2 * SLICE_FRAMES + 17);
    stereo.getChannelData(1)[SLICE_FRAMES + 3] = NaN;
    const wav16 = wavToBase64(stereo);
    const floats = stereo.getChannelData(0).slice(0, 2 * SLICE_FRAMES + 1);
    floats[SLICE_FRAMES] = Infinity;
    const wav32 = floatWav(1, floats);
    for (const text of [wav16, wav32, wav16.slice(0, 5000) + ' ' + wav16.slice(5000), 'not base64', '']) {
      const pause = counting();
      const sliced = await base64ToAudioBufferSliced(text, pause, plain);
      expect(channels(sliced)).toEqual(channels(base64ToAudioBuffer(text, plain)));
      if (text === wav16) expect(pause.count).toBeGreaterThanOrEqual(3);
    }
  });

  describe('with a native slice decoder', () => {
    // Plain padded base64 only, as the engines' strict decoding; anything else throws.
    let calls = 0;
    function setFromBase64(this: Uint8Array, text: string) {
      calls++;
      if (text.length % 4 !== 0 || !/^[A-Za-z0-9+/]*={0,2}$/.test(text)) throw new SyntaxError('not plain base64');
      const bytes = Buffer.from(text, 'base64');
      this.set(bytes);
      return { read: text.length, written: bytes.length };
    }
    const proto = Uint8Array.prototype as { setFromBase64?: unknown };
    let sliced: typeof base64ToAudioBufferSliced;
    beforeAll(async () => {
      proto.setFromBase64 = setFromBase64;
      vi.resetModules();
      sliced = (await import('./base64')).base64ToAudioBufferSliced;
    });
    afterAll(() => {
      delete proto.setFromBase64;
    });

    it('decodes long text slice by slice into the same samples, and odd text by the forgiving rules', async () => {
      const long = noise(2, 400_001);
      const text = floatWav(2, long.getChannelData(0));
      expect(text.length).toBeGreaterThan(2 ** 21);
      for (const t of [text, text.slice(0, 2 ** 20 + 10) + '\n' + text.slice(2 ** 20 + 10), text.replace(/=+$/, '')]) {
        calls = 0;
        const pause = counting();
        expect(channels(await sliced(t, pause, plain))).toEqual(channels(base64ToAudioBuffer(t, plain)));
        expect(pause.count).toBeGreaterThan(0);
        // Whole slices are decoded natively until the odd one, then the text goes the forgiving way.
        expect(calls).toBe(t === text ? Math.ceil(t.length / 2 ** 20) : t.length % 4 === 0 ? 2 : 0);
      }
    });
  });
});
