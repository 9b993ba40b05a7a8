// Mixing audio layers into one stereo buffer: the audition's native mix and
// the "loop plus groove" WAV export are the same arithmetic, done here once.
import { createAudioBuffer, type AudioLike } from './buffer';

/** The audition mixer's three gains, each 0 to `MIX_LEVEL_MAX`; unity is 1. */
export interface MixLevels {
  loop: number;
  midi: number;
  master: number;
}

export const MIX_LEVEL_MAX = 1.5;

/** Peak a mix is limited to, just under full scale. */
export const MIX_PEAK_CEILING = 0.98;

/** One input of a mix: a buffer and the gain it enters the mix with. */
export interface MixLayer {
  buffer: AudioLike;
  gain: number;
}

/**
 * A new two-channel buffer of the first layer's length and sample rate (or
 * the given length): output channel c of frame n is (the sum over layers of
 * the layer's channel min(c, its channels − 1) at n × its gain) × master.
 * A layer shorter than the mix only covers its own length; a longer one is
 * cut. When the largest absolute sample exceeds 0.98, both channels are
 * scaled down to that peak. Returns null without layers.
 */
export function mixLayers(layers: readonly MixLayer[], master: number, length?: number): AudioLike | null {
  const first = layers[0];
  if (!first) return null;
  const n = Math.max(1, Math.floor(length ?? first.buffer.length));
  const out = createAudioBuffer(2, n, first.buffer.sampleRate);
  const outs = [out.getChannelData(0), out.getChannelData(1)];
  const g = Number.isFinite(master) ? master : 0;

  for (let c = 0; c < 2; c++) {
    const dst = outs[c];
    const src = layers.map((l) => l.buffer.getChannelData(Math.min(c, l.buffer.numberOfChannels - 1)));
    const gains = layers.map((l) => (Number.isFinite(l.gain) ? l.gain : 0));
    const frames = layers.map((l) => Math.min(n, l.buffer.length));
    if (layers.length === 1) {
      const a = src[0];
      const ga = gains[0];
      for (let i = 0; i < frames[0]; i++) dst[i] = a[i] * ga * g;
    } else if (layers.length === 2) {
      // The audition's and the export's case, kept free of inner loops.
      const [a, b] = src;
      const [ga, gb] = gains;
      const both = Math.min(frames[0], frames[1]);
      for (let i = 0; i < both; i++) dst[i] = (a[i] * ga + b[i] * gb) * g;
      for (let i = both; i < frames[0]; i++) dst[i] = a[i] * ga * g;
      for (let i = both; i < frames[1]; i++) dst[i] = b[i] * gb * g;
    } else {
      for (let i = 0; i < n; i++) {
        let sum = 0;
        for (let k = 0; k < src.length; k++) if (i < frames[k]) sum += src[k][i] * gains[k];
        dst[i] = sum * g;
      }
    }
  }
  limitPeak(out, MIX_PEAK_CEILING);
  return out;
}

/** The largest absolute sample over all channels. */
export function peakOf(buffer: AudioLike): number {
  let peak = 0;
  for (let c = 0; c < buffer.numberOfChannels; c++) {
    const d = buffer.getChannelData(c);
    for (let i = 0; i < d.length; i++) {
      const a = Math.abs(d[i]);
      if (a > peak) peak = a;
    }
  }
  return peak;
}

/** Scales the buffer in place down to the ceiling when its peak exceeds it; never raises. */
export function limitPeak(buffer: AudioLike, ceiling: number): void {
  const peak = peakOf(buffer);
  if (!(peak > ceiling)) return;
  const k = ceiling / peak;
  for (let c = 0; c < buffer.numberOfChannels; c++) {
    const d = buffer.getChannelData(c);
    for (let i = 0; i < d.length; i++) d[i] *= k;
  }
}

/**
 * The buffer times a gain: within 0.001 of unity the buffer itself, else a
 * new buffer of the same shape. No limit is applied.
 */
export function scaleBuffer(buffer: AudioLike, gain: number): AudioLike {
  if (Math.abs(gain - 1) < 0.001) return buffer;
  const g = Number.isFinite(gain) ? gain : 0;
  const out = createAudioBuffer(buffer.numberOfChannels, buffer.length, buffer.sampleRate);
  for (let c = 0; c < buffer.numberOfChannels; c++) {
    const src = buffer.getChannelData(c);
    const dst = out.getChannelData(c);
    for (let i = 0; i < src.length; i++) dst[i] = src[i] * g;
  }
  return out;
}
