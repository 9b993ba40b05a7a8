import type { AudioLike } from './buffer';

/**
 * The mono mix of a buffer, read on demand: sample i is the sum over
 * channels (a double) times 1 / channel count, as a 32-bit float. Reading
 * windows on demand spares the detector a full-length copy of the mix.
 * A buffer without channels mixes to silence.
 */
export class MonoMix {
  readonly length: number;
  private readonly channels: Float32Array[];
  private readonly scale: number;

  constructor(buffer: AudioLike) {
    this.length = Math.max(0, Math.floor(buffer.length) || 0);
    const count = Math.max(0, buffer.numberOfChannels | 0);
    this.channels = [];
    for (let c = 0; c < count; c++) this.channels.push(buffer.getChannelData(c));
    this.scale = 1 / count;
  }

  /** The channels and the factor their sum is scaled by (1 / channel count), for code that mixes them itself. */
  sources(): { channels: readonly Float32Array[]; scale: number } {
    return { channels: this.channels, scale: this.scale };
  }

  /** A mix that reads an existing mono signal as it is. */
  static of(signal: Float32Array): MonoMix {
    return new MonoMix({ numberOfChannels: 1, length: signal.length, sampleRate: 1, getChannelData: () => signal });
  }

  /** out[j] = mono sample from + j for j < count; samples outside the signal read 0. */
  read(from: number, count: number, out: Float32Array): void {
    const lo = Math.max(0, from);
    const hi = Math.min(this.length, from + count);
    if (lo >= hi || this.channels.length === 0) {
      out.fill(0, 0, count);
      return;
    }
    if (lo > from) out.fill(0, 0, lo - from);
    if (hi < from + count) out.fill(0, hi - from, count);
    const ch = this.channels;
    const scale = this.scale;
    const shift = from;
    if (ch.length === 1) {
      const a = ch[0];
      for (let i = lo; i < hi; i++) out[i - shift] = a[i] * scale;
    } else if (ch.length === 2) {
      const a = ch[0];
      const b = ch[1];
      for (let i = lo; i < hi; i++) out[i - shift] = (a[i] + b[i]) * scale;
    } else {
      for (let i = lo; i < hi; i++) {
        let sum = 0;
        for (let c = 0; c < ch.length; c++) sum += ch[c][i];
        out[i - shift] = sum * scale;
      }
    }
  }
}

/**
 * Mono mix: at each sample the sum over channels times 1 / channel count,
 * as 32-bit floats. The buffer is only read.
 */
export function mixToMono(buffer: AudioLike): Float32Array {
  const mix = new MonoMix(buffer);
  const out = new Float32Array(mix.length);
  mix.read(0, mix.length, out);
  return out;
}
