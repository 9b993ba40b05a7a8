import { describe, expect, it } from 'vitest';
import { createAudioBuffer, PlainAudioBuffer } from './index';

describe('createAudioBuffer', () => {
  it('makes zeroed channels of the asked shape in Node', () => {
    const b = createAudioBuffer(2, 10, 44100);
    expect(b).toBeInstanceOf(PlainAudioBuffer);
    expect([b.numberOfChannels, b.length, b.sampleRate]).toEqual([2, 10, 44100]);
    expect(Array.from(b.getChannelData(1))).toEqual(new Array(10).fill(0));
  });

  it.each([
    [0, 10, 44100],
    [1, 0, 44100],
    [1, 10, 0],
    [1, 1.5, 44100],
  ])('refuses %i channels, %d frames at %d Hz', (c, n, sr) => {
    expect(() => createAudioBuffer(c, n, sr)).toThrow(RangeError);
  });

  it('refuses a channel index past the last', () => {
    expect(() => createAudioBuffer(1, 4, 44100).getChannelData(1)).toThrow(RangeError);
  });
});
