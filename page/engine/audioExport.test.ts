import { describe, expect, it } from 'vitest';
import { createAudioBuffer, renderAudioExport, type AudioLike, type Hit, type MixLevels } from './index';

const SR = 1000;
const UNITY: MixLevels = { loop: 1, midi: 1, master: 1 };

function buf(channels: number[][]): AudioLike {
  const b = createAudioBuffer(channels.length, channels[0].length, SR);
  channels.forEach((d, c) => b.getChannelData(c).set(d));
  return b;
}

/** Channel count, rate and the samples per channel as 16-bit values. */
function readPcm16(bytes: Uint8Array) {
  const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const channels = v.getUint16(22, true);
  const frames = v.getUint32(40, true) / 2 / channels;
  const data = Array.from({ length: channels }, (_, c) =>
    Array.from({ length: frames }, (_, i) => v.getInt16(44 + (i * channels + c) * 2, true)),
  );
  return { channels, rate: v.getUint32(24, true), data };
}

const hit = (time: number, velocity: number): Hit => ({
  time, velocity, amp: 1, tilt: 0.5, band: 'low', voices: ['low'], vels: {}, gridIndex: 0, devMs: 0, devTicks: 0,
});

// A 4-frame mono loop, and a kick one-shot of 1.0 played at velocity 127 (gain 0.9) at frame 1.
const monoLoop = () => buf([[0.5, 0.25, -0.25, 0]]);
const analysis = { onsets: [hit(0.001, 127)] };
const kit = { low: buf([[1]]) };
const q = (x: number) => Math.floor(Math.max(-1, Math.min(1, x)) * 32767 + 0.5);

describe('renderAudioExport', () => {
  it.each([
    ['wav-loop at unity: the loop itself, mono stays mono', 'wav-loop', UNITY, [[0.5, 0.25, -0.25, 0]]],
    ['wav-loop at loop × master', 'wav-loop', { loop: 1.5, midi: 0, master: 0.5 }, [[0.375, 0.1875, -0.1875, 0]]],
    ['wav-midi: the stereo groove at midi × master', 'wav-midi', { loop: 0, midi: 0.5, master: 0.5 }, [[0, 0.225, 0, 0], [0, 0.225, 0, 0]]],
    ['wav-midi is not limited: the writer clamps', 'wav-midi', { loop: 1, midi: 1.5, master: 1.5 }, [[0, 1, 0, 0], [0, 1, 0, 0]]],
    ['wav-both: loop and groove on both sides', 'wav-both', { loop: 0.5, midi: 0.5, master: 1 }, [[0.25, 0.575, -0.125, 0], [0.25, 0.575, -0.125, 0]]],
  ])('%s', (_, choice, levels, expected) => {
    const wav = renderAudioExport({ choice, buffer: monoLoop(), analysis, kit, levels })!;
    const out = readPcm16(wav);
    expect(out.rate).toBe(SR);
    expect(out.channels).toBe(expected.length);
    expect(out.data).toEqual(expected.map((ch) => ch.map(q)));
  });

  it('limits wav-both to a peak of 0.98 on both channels together', () => {
    const loop = buf([
      [0.5, 0.5, 0.1, 0],
      [0.2, 0.2, 0.2, 0],
    ]);
    const wav = renderAudioExport({ choice: 'wav-both', buffer: loop, analysis, kit, levels: { loop: 1, midi: 1, master: 1.5 } })!;
    const { data } = readPcm16(wav);
    // Raw peak (0.5 + 0.9) × 1.5 = 2.1 on the left at frame 1; everything scales by 0.98 / 2.1.
    const k = 0.98 / 2.1;
    expect(data[0]).toEqual([0.75, 2.1, 0.15, 0].map((x) => q(x * k)));
    expect(data[1]).toEqual([0.3, 1.65, 0.3, 0].map((x) => q(x * k)));
  });

  it.each([
    ['a MIDI map', 'gm', monoLoop(), analysis],
    ['no loop', 'wav-loop', null, analysis],
    ['a groove choice without analysis', 'wav-midi', monoLoop(), null],
    ['wav-both without analysis', 'wav-both', monoLoop(), null],
  ])('gives nothing for %s', (_, choice, buffer, a) => {
    expect(renderAudioExport({ choice, buffer, analysis: a, kit, levels: UNITY })).toBeNull();
  });

  it('leaves a voice without a kit sample silent', () => {
    const wav = renderAudioExport({ choice: 'wav-midi', buffer: monoLoop(), analysis, kit: {}, levels: UNITY })!;
    expect(readPcm16(wav).data).toEqual([[0, 0, 0, 0], [0, 0, 0, 0]]);
  });
});
