// Audio buffers as the engine sees them: a browser AudioBuffer fits, and so
// does PlainAudioBuffer in Node, so the same engine code runs in both.

export interface AudioLike {
  readonly numberOfChannels: number;
  readonly length: number;
  readonly sampleRate: number;
  getChannelData(channel: number): Float32Array;
}

/** A Node-side stand-in for AudioBuffer: channels of Float32Array samples. */
export class PlainAudioBuffer implements AudioLike {
  readonly numberOfChannels: number;
  readonly length: number;
  readonly sampleRate: number;
  private readonly channels: Float32Array[];

  constructor(options: { numberOfChannels: number; length: number; sampleRate: number }) {
    const { numberOfChannels, length, sampleRate } = options;
    if (!(numberOfChannels >= 1) || !Number.isInteger(numberOfChannels)) {
      throw new RangeError(`bad channel count ${numberOfChannels}`);
    }
    if (!(length >= 1) || !Number.isInteger(length)) throw new RangeError(`bad length ${length}`);
    if (!(sampleRate > 0) || !Number.isFinite(sampleRate)) throw new RangeError(`bad sample rate ${sampleRate}`);
    this.numberOfChannels = numberOfChannels;
    this.length = length;
    this.sampleRate = sampleRate;
    this.channels = Array.from({ length: numberOfChannels }, () => new Float32Array(length));
  }

  get duration(): number {
    return this.length / this.sampleRate;
  }

  getChannelData(channel: number): Float32Array {
    const data = this.channels[channel];
    if (!data) throw new RangeError(`channel ${channel} out of range`);
    return data;
  }

  copyToChannel(source: Float32Array, channel: number, startInChannel = 0): void {
    this.getChannelData(channel).set(source, startInChannel);
  }
}

/**
 * The engine's one buffer factory: a real AudioBuffer where the browser has
 * one, a PlainAudioBuffer elsewhere. Like AudioBuffer, length and channel
 * count must be at least 1.
 */
export function createAudioBuffer(numberOfChannels: number, length: number, sampleRate: number): AudioLike {
  const Ctor = (globalThis as { AudioBuffer?: new (o: { numberOfChannels: number; length: number; sampleRate: number }) => AudioLike }).AudioBuffer;
  if (typeof Ctor === 'function') return new Ctor({ numberOfChannels, length, sampleRate });
  return new PlainAudioBuffer({ numberOfChannels, length, sampleRate });
}
