// The compiled kernels against the engine's own loops: every output must be
// the same to the last bit (and the sign of zeros), for both builds.

import { afterAll, describe, expect, it } from 'vitest';
import { analyzeGroove } from '../analysis';
import { PlainAudioBuffer, type AudioLike } from '../buffer';
import { bandEnvelopes, splitEnvelopes } from '../envelopes';
import { frameCount } from '../frames';
import { activeKernels, installKernels, type AnalysisKernels } from '../kernelSlot';
import { MonoMix } from '../mono';
import { onsetEnvelope } from '../onsets';
import { hitSpectrum } from '../spectrum';
import { renderGroove, rockBeat, seededRandom } from '../testing';
import { installNodeKernels } from './nodeKernels';
import { rehearsalSignal } from './warmUp';

const setUp = activeKernels();

afterAll(() => installKernels(setUp));

/** Exact text: numbers by their bits, so −0 and every last bit count. */
function bits(value: unknown): string {
  if (typeof value === 'number') return Object.is(value, -0) ? '-0' : Number.isNaN(value) ? 'NaN' : String(value);
  if (ArrayBuffer.isView(value)) return `${value.constructor.name}:${Buffer.from(value.buffer, value.byteOffset, value.byteLength).toString('hex')}`;
  if (Array.isArray(value)) return `[${value.map(bits).join(',')}]`;
  if (value && typeof value === 'object') {
    return `{${Object.entries(value).map(([k, v]) => `${k}:${bits(v)}`).join(',')}}`;
  }
  return String(value);
}

function buffer(channels: Float32Array[], sampleRate = 44100): AudioLike {
  const b = new PlainAudioBuffer({ numberOfChannels: channels.length, length: channels[0].length, sampleRate });
  channels.forEach((c, i) => b.getChannelData(i).set(c));
  return b;
}

function noise(length: number, seed: number, level = 0.5): Float32Array {
  const rand = seededRandom(seed);
  return Float32Array.from({ length }, () => level * (2 * rand() - 1));
}

const loop = renderGroove(rockBeat(120, 2, { hats: 16 }), { sampleRate: 44100, duration: 4, channels: 2, noise: 0.002, seed: 5 });
const withNaN = noise(9000, 3);
withNaN[4000] = NaN;
const zeros = new Float32Array(3000);
zeros[1500] = -0;

// name, buffer: mono, stereo and three channels, rates, lengths around a
// frame, a spectrum frame and the overview's bin count, silence, a NaN.
const BUFFERS: Array<[string, AudioLike]> = [
  ['drum loop', loop],
  ['rehearsal signal at 48 kHz', rehearsalSignal(48000, 2)],
  ['mono noise', buffer([noise(20000, 1)])],
  ['three channels at 22.05 kHz', buffer([noise(7000, 1), noise(7000, 2), noise(7000, 3)], 22050)],
  ['shorter than a frame', buffer([noise(300, 4), noise(300, 5)])],
  ['shorter than the spectrum frame', buffer([noise(1500, 6)])],
  ['fewer samples than overview bins', buffer([noise(700, 7)])],
  ['silence with a negative zero', buffer([zeros])],
  ['a NaN sample', buffer([withNaN])],
  ['odd length, 8 kHz', buffer([noise(12345, 8), noise(12345, 9)], 8000)],
];

/** Every output the kernels reach, for one buffer. */
function outputs(b: AudioLike): unknown {
  const mix = new MonoMix(b);
  const frames = frameCount(mix.length);
  const mono = new Float32Array(mix.length);
  mix.read(0, mix.length, mono);
  return {
    analysis: analyzeGroove(b, 117, 4, { sensitivity: 0.8 }),
    envelope: onsetEnvelope(b),
    band: bandEnvelopes(mix, b.sampleRate, frames, 720),
    bandFewBins: bandEnvelopes(mix, b.sampleRate, frames, 7),
    bandNoBins: bandEnvelopes(mix, b.sampleRate, frames),
    bandExtraFrames: bandEnvelopes(mix, b.sampleRate, frames + 3, 1),
    split: splitEnvelopes(mix, b.sampleRate, frames),
    spectra: [0, 100, mix.length - 10, 5 * mix.length].map((s) => hitSpectrum(mono, b.sampleRate, s)),
  };
}

function withKernels<T>(kernels: AnalysisKernels | null, fn: () => T): T {
  const before = activeKernels();
  installKernels(kernels);
  try {
    return fn();
  } finally {
    installKernels(before);
  }
}

describe('analysis kernels', () => {
  it('are installed for the tests (KESTRIN_KERNELS=off runs without)', () => {
    if (process.env.KESTRIN_KERNELS === 'off') return;
    expect(setUp, 'clang and wasm-ld are needed to build the kernels: run scripts/setup.sh').not.toBeNull();
  });

  const builds = process.env.KESTRIN_KERNELS === 'off' ? [] : (['simd', 'scalar'] as const);
  for (const variant of builds) {
    it.each(BUFFERS)(`${variant} build: %s gives the engine's own results`, (_name, b) => {
      const kernels = withKernels(null, () => installNodeKernels(variant));
      expect(kernels?.variant).toBe(variant);
      const expected = withKernels(null, () => outputs(b)) as Record<string, unknown>;
      const actual = withKernels(kernels, () => outputs(b)) as Record<string, unknown>;
      // Part by part, so a failure names the part that differs.
      for (const part of Object.keys(expected)) expect(bits(actual[part]), part).toBe(bits(expected[part]));
    });
  }
});
