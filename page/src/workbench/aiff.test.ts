import { describe, expect, it } from 'vitest';
import { PlainAudioBuffer } from '../../engine';
import { base64ToAudioBuffer, bytesToBase64 } from '../bridge';
import { aiffToWav, isAiff } from './aiff';

/** 44,100 as an 80-bit extended number. */
const RATE_44100 = [0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0];

function chunk(id: string, body: number[]): number[] {
  const size = body.length;
  const out = [...id].map((c) => c.charCodeAt(0));
  out.push((size >>> 24) & 255, (size >>> 16) & 255, (size >>> 8) & 255, size & 255, ...body);
  if (size & 1) out.push(0);
  return out;
}

const u16 = (x: number) => [(x >> 8) & 255, x & 255];
const u32 = (x: number) => [(x >>> 24) & 255, (x >>> 16) & 255, (x >>> 8) & 255, x & 255];

function aiff(opts: { form?: 'AIFF' | 'AIFC'; coding?: string; channels: number; bits: number; frames: number; samples: number[]; extra?: number[] }): Uint8Array {
  const { form = 'AIFF', coding, channels, bits, frames, samples } = opts;
  let comm = [...u16(channels), ...u32(frames), ...u16(bits), ...RATE_44100];
  if (form === 'AIFC') comm = [...comm, ...[...(coding ?? 'NONE')].map((c) => c.charCodeAt(0)), 0, 0];
  const body = [
    ...[...form].map((c) => c.charCodeAt(0)),
    ...(opts.extra ?? []),
    ...chunk('COMM', comm),
    ...chunk('SSND', [...u32(0), ...u32(0), ...samples]),
  ];
  return new Uint8Array([...[...'FORM'].map((c) => c.charCodeAt(0)), ...u32(body.length), ...body]);
}

const read = (wav: Uint8Array | null) =>
  wav && base64ToAudioBuffer(bytesToBase64(wav), (c, f, r) => new PlainAudioBuffer({ numberOfChannels: c, length: f, sampleRate: r }));

describe('AIFF to WAV', () => {
  it('keeps the samples of big-endian 16-bit stereo, after a chunk it does not know', () => {
    // Frames: (0.5, -0.5), (-1, 0.25)
    const file = aiff({ channels: 2, bits: 16, frames: 2, samples: [0x40, 0, 0xc0, 0, 0x80, 0, 0x20, 0], extra: chunk('NAME', [65]) });
    expect(isAiff(file)).toBe(true);
    const buf = read(aiffToWav(file))!;
    expect([buf.numberOfChannels, buf.length, buf.sampleRate]).toEqual([2, 2, 44100]);
    expect([...buf.getChannelData(0)]).toEqual([0.5, -1]);
    expect([...buf.getChannelData(1)]).toEqual([-0.5, 0.25]);
  });

  it.each([
    ['little-endian AIFF-C', { form: 'AIFC' as const, coding: 'sowt', bits: 16, samples: [0, 0x40, 0, 0xc0] }, [0.5, -0.5]],
    ['24-bit', { bits: 24, samples: [0x40, 0, 0, 0xc0, 0, 0] }, [0.5, -0.5]],
    ['float AIFF-C', { form: 'AIFC' as const, coding: 'fl32', bits: 32, samples: [0x3f, 0, 0, 0, 0xbe, 0x80, 0, 0] }, [0.5, -0.25]],
  ])('reads %s', (_name, opts, expected) => {
    const buf = read(aiffToWav(aiff({ channels: 1, frames: 2, ...opts })))!;
    expect([...buf.getChannelData(0)]).toEqual(expected);
  });

  it('turns signed 8-bit samples into unsigned ones', () => {
    const wav = aiffToWav(aiff({ channels: 1, bits: 8, frames: 3, samples: [0x00, 0x7f, 0x80] }))!;
    expect([...wav.subarray(44)]).toEqual([128, 255, 0]);
  });

  it('refuses what it cannot carry over, and damaged files, with null', () => {
    const good = aiff({ channels: 1, bits: 16, frames: 1, samples: [1, 2] });
    expect(aiffToWav(new TextEncoder().encode('RIFF....WAVEfmt '))).toBeNull();
    expect(aiffToWav(aiff({ form: 'AIFC', coding: 'ulaw', channels: 1, bits: 8, frames: 1, samples: [1] }))).toBeNull();
    expect(aiffToWav(good.subarray(0, 30))).toBeNull();
    // Fewer samples than COMM promises: the frames that are there.
    const short = aiff({ channels: 1, bits: 16, frames: 1000, samples: [1, 2, 3, 4] });
    expect(read(aiffToWav(short))!.length).toBe(2);
  });
});
