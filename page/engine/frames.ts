// Analysis framing: frame k starts at sample k × HOP_SIZE and spans FRAME_SIZE samples.

export const HOP_SIZE = 256;
export const FRAME_SIZE = 512;

/** Number of analysis frames of a signal of n samples; always at least 1. */
export function frameCount(n: number): number {
  return Math.max(1, Math.floor((n - FRAME_SIZE) / HOP_SIZE) + 1);
}

/**
 * Root mean square of frame k: samples k·256 up to min(length, k·256 + 512),
 * the mean taken over max(1, count) samples, so a frame past the end gives 0.
 */
export function frameRms(signal: Float32Array, k: number): number {
  const start = k * HOP_SIZE;
  const end = Math.min(signal.length, start + FRAME_SIZE);
  let sum = 0;
  for (let i = start; i < end; i++) sum += signal[i] * signal[i];
  return Math.sqrt(sum / Math.max(1, end - start));
}
