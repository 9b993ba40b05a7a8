import { describe, expect, it } from 'vitest';
import { PlainAudioBuffer } from './buffer';
import { mixToMono, MonoMix } from './mono';

function buffer(channels: number[][], sampleRate = 44100): PlainAudioBuffer {
  const b = new PlainAudioBuffer({ numberOfChannels: channels.length, length: channels[0].length, sampleRate });
  channels.forEach((c, i) => b.copyToChannel(Float32Array.from(c), i));
  return b;
}

describe('mixToMono', () => {
  it('sums the channels and scales by 1 / channel count, as 32-bit floats', () => {
    expect(Array.from(mixToMono(buffer([[0.5, -1, 0.25]])))).toEqual([0.5, -1, 0.25]);
    expect(Array.from(mixToMono(buffer([[1, 0.5], [0, -0.5]])))).toEqual([0.5, 0]);
    const three = mixToMono(buffer([[0.1, 1], [0.2, 1], [0.4, 1]]));
    expect(three).toBeInstanceOf(Float32Array);
    const [a, b, c] = [Math.fround(0.1), Math.fround(0.2), Math.fround(0.4)];
    expect(three[0]).toBe(Math.fround((a + b + c) * (1 / 3)));
    expect(three[1]).toBe(Math.fround(3 * (1 / 3)));
  });

  it('leaves the buffer unchanged', () => {
    const b = buffer([[0.5, 0.25], [0.125, 1]]);
    mixToMono(b);
    expect(Array.from(b.getChannelData(0))).toEqual([0.5, 0.25]);
    expect(Array.from(b.getChannelData(1))).toEqual([0.125, 1]);
  });
});

describe('MonoMix.read', () => {
  it('reads windows of the mix, with zeros outside the signal', () => {
    const mix = new MonoMix(buffer([[1, 2, 3, 4], [3, 2, 1, 0]]));
    const out = new Float32Array(6).fill(9);
    mix.read(-1, 6, out);
    expect(Array.from(out)).toEqual([0, 2, 2, 2, 2, 0]);
    mix.read(10, 3, out);
    expect(Array.from(out.subarray(0, 3))).toEqual([0, 0, 0]);
  });
});
