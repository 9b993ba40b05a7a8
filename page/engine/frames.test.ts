import { describe, expect, it } from 'vitest';
import { frameCount, frameRms } from './frames';

describe('frames', () => {
  it.each([
    [0, 1],
    [511, 1],
    [767, 1],
    [768, 2],
    [1024, 3],
    [44100, 171],
  ])('a signal of %d samples has %d frames', (n, frames) => {
    expect(frameCount(n)).toBe(frames);
  });

  it('takes the RMS of samples k·256 up to k·256 + 512', () => {
    const x = new Float32Array(1024);
    x.fill(1, 256, 512);
    x.fill(0.5, 512, 768);
    expect(frameRms(x, 0)).toBe(Math.sqrt(256 / 512));
    expect(frameRms(x, 1)).toBe(Math.sqrt((256 + 64) / 512));
  });

  it('averages a frame cut by the end over its own samples, and gives 0 past the end', () => {
    const x = new Float32Array(300).fill(0.5);
    expect(frameRms(x, 1)).toBe(0.5); // samples 256..299
    expect(frameRms(x, 2)).toBe(0);
    expect(frameRms(new Float32Array(0), 0)).toBe(0);
  });
});
