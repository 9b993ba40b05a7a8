import { describe, expect, it } from 'vitest';
import { PlainAudioBuffer } from '../../engine';
import { trimmedSource } from './trim';

const take = new PlainAudioBuffer({ numberOfChannels: 2, length: 44100 * 4, sampleRate: 44100 });

describe('trim', () => {
  it.each([
    ['shorter than 0.05 s', { a: 1, b: 1.049 }, null],
    ['reversed', { a: 2, b: 1 }, null],
    ['not numbers', { a: NaN, b: 2 }, null],
  ])('does nothing for a selection %s', (_name, sel, expected) => {
    expect(trimmedSource(take, sel)).toBe(expected);
  });

  it('gives the take itself for the whole take, within a millisecond at both ends', () => {
    expect(trimmedSource(take, { a: 0.0009, b: 3.9995 })).toBe(take);
  });

  it('cuts a part into a new buffer of its length', () => {
    const cut = trimmedSource(take, { a: 1, b: 3 })!;
    expect(cut).not.toBe(take);
    expect([cut.length, cut.numberOfChannels, cut.sampleRate]).toEqual([88200, 2, 44100]);
  });
});
