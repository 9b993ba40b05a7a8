// Golden check: the exact output of the analysis engine on fixed inputs,
// reduced to a digest of every number's shortest round-trip text (and the
// sign of zeros). Speed work on the engine must leave every digest as it is.
// Regenerate the digests only for an intended change of results:
//   UPDATE_GOLDEN=1 npx vitest run page/engine/golden.test.ts

import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { analyzeGroove } from './analysis';
import { AUTO_LOOP_BARS, findAutoLoop } from './autoLoop';
import { PlainAudioBuffer, type AudioLike } from './buffer';
import { cutLoop } from './cut';
import { bandEnvelopes } from './envelopes';
import { biquad, onePoleLowPass } from './filters';
import { frameCount } from './frames';
import { mixToMono, MonoMix } from './mono';
import { detectOnsets } from './onsets';
import { waveOverview } from './overview';
import { hitSpectrum, powerSpectrum } from './spectrum';
import { estimateTempo } from './tempo';
import { seededRandom } from './testing/prng';
import type { DetectOptions } from './types';

const GOLDEN_FILE = new URL('./fixtures/golden-engine.json', import.meta.url);

/** Exact text of a value: numbers as their shortest round-trip form, −0 kept. */
function exactText(value: unknown): string {
  if (typeof value === 'number') return Object.is(value, -0) ? '-0' : String(value);
  if (value === null || value === undefined) return String(value);
  if (typeof value === 'string') return JSON.stringify(value);
  if (typeof value === 'boolean') return String(value);
  // Typed arrays by their bytes, which are exact and quick to digest.
  if (ArrayBuffer.isView(value)) return `${value.constructor.name}:${Buffer.from(value.buffer, value.byteOffset, value.byteLength).toString('base64')}`;
  if (Array.isArray(value)) return `[${value.map(exactText).join(',')}]`;
  if (typeof value === 'object') {
    const entries = Object.entries(value as Record<string, unknown>).map(([k, v]) => `${JSON.stringify(k)}:${exactText(v)}`);
    return `{${entries.join(',')}}`;
  }
  throw new TypeError(`cannot digest a ${typeof value}`);
}

function digest(value: unknown): string {
  return createHash('sha256').update(exactText(value)).digest('hex');
}

function bufferText(buffer: AudioLike): unknown {
  const channels = [];
  for (let c = 0; c < buffer.numberOfChannels; c++) channels.push(buffer.getChannelData(c));
  return { channels, length: buffer.length, sampleRate: buffer.sampleRate };
}

/** A 16-bit PCM WAV file as a float buffer (sample / 32768). */
function readWav(bytes: Uint8Array): AudioLike {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let pos = 12;
  let channels = 0;
  let rate = 0;
  while (pos + 8 <= bytes.length) {
    const id = String.fromCharCode(...bytes.subarray(pos, pos + 4));
    const size = view.getUint32(pos + 4, true);
    if (id === 'fmt ') {
      channels = view.getUint16(pos + 10, true);
      rate = view.getUint32(pos + 12, true);
      if (view.getUint16(pos + 22, true) !== 16) throw new Error('only 16-bit PCM');
    } else if (id === 'data') {
      const frames = Math.floor(size / (2 * channels));
      const out = new PlainAudioBuffer({ numberOfChannels: channels, length: frames, sampleRate: rate });
      for (let c = 0; c < channels; c++) {
        const d = out.getChannelData(c);
        for (let i = 0; i < frames; i++) d[i] = view.getInt16(pos + 8 + 2 * (i * channels + c), true) / 32768;
      }
      return out;
    }
    pos += 8 + size + (size & 1);
  }
  throw new Error('no data chunk');
}

function starter(name: string): AudioLike {
  return readWav(readFileSync(new URL(`../../resources/starters/${name}.wav`, import.meta.url)));
}

/**
 * A self-contained drum loop (kick sweeps, noisy snares, ticking hats over a
 * noise floor) whose channels differ in level and noise, so the mono mix
 * matters. Only seeded noise and Math functions go into it.
 */
function synthLoop(sr: number, seconds: number, channels: number, bpm: number, seed: number, swing = 0.5): AudioLike {
  const n = Math.round(seconds * sr);
  const rand = seededRandom(seed);
  const mix = new Float64Array(n);
  for (let i = 0; i < n; i++) mix[i] = 0.003 * (rand() * 2 - 1);
  const beat = 60 / bpm;
  const add = (time: number, kind: number, level: number): void => {
    const s0 = Math.round(time * sr);
    const len = Math.round((kind === 0 ? 0.3 : kind === 1 ? 0.2 : 0.06) * sr);
    let phase = 0;
    let hp = 0;
    for (let i = 0; i < len && s0 + i < n; i++) {
      const t = i / sr;
      const noise = rand() * 2 - 1;
      let v: number;
      if (kind === 0) {
        phase += (2 * Math.PI * (45 + 110 * Math.exp(-t / 0.025))) / sr;
        v = Math.exp(-t / 0.09) * Math.sin(phase);
      } else if (kind === 1) {
        v = Math.exp(-t / 0.05) * (0.5 * Math.sin(2 * Math.PI * 200 * t) + 0.8 * noise);
      } else {
        const d = noise - hp;
        hp = noise;
        v = 0.7 * Math.exp(-t / 0.012) * d;
      }
      if (s0 + i >= 0) mix[s0 + i] += level * v;
    }
  };
  for (let b = 0; b * beat < seconds; b++) {
    const t = 0.05 + b * beat;
    if (b % 2 === 0) add(t, 0, 0.9);
    else add(t, 1, 0.8);
    if (b % 4 === 2) add(t + swing * beat, 0, 0.6);
    add(t, 2, 0.5);
    add(t + swing * beat, 2, 0.25 + 0.1 * rand());
    // A ghost note now and then, a little off the grid.
    if (rand() < 0.3) add(t + 0.75 * beat + 0.004, 1, 0.2);
  }
  const out = new PlainAudioBuffer({ numberOfChannels: channels, length: n, sampleRate: sr });
  for (let c = 0; c < channels; c++) {
    const d = out.getChannelData(c);
    const gain = 1 - 0.25 * c;
    for (let i = 0; i < n; i++) d[i] = gain * mix[i] + 0.002 * c * (rand() * 2 - 1);
  }
  return out;
}

const OPTION_SETS: Record<string, DetectOptions> = {
  defaults: {},
  keen: { sensitivity: 0.9, gains: { kick: 1.5, snare: 0.5, hat: 2 }, layered: false },
  dull: { sensitivity: 0.1, gains: { hat: 0 } },
  mixed: { sensitivity: 0.63, gains: { kick: 0.2, snare: 1.8 }, layered: true },
};

/** Every checked output, by name; each is computed only when its test runs. */
function cases(): Record<string, () => unknown> {
  const loops: Record<string, () => AudioLike> = {
    'stereo-44k': () => synthLoop(44100, 8, 2, 120, 3),
    'mono-48k': () => synthLoop(48000, 6, 1, 96, 5, 0.62),
    'three-22k': () => synthLoop(22050, 7, 3, 108, 9, 0.58),
    'short-44k': () => synthLoop(44100, 0.012, 2, 120, 13),
    'silence-44k': () => new PlainAudioBuffer({ numberOfChannels: 2, length: 30000, sampleRate: 44100 }),
  };
  const out: Record<string, () => unknown> = {};
  for (const [loopName, make] of Object.entries(loops)) {
    for (const [optName, options] of Object.entries(OPTION_SETS)) {
      out[`detectOnsets ${loopName} ${optName}`] = () => detectOnsets(make(), options);
      out[`analyzeGroove ${loopName} ${optName}`] = () => analyzeGroove(make(), 117.5, optName === 'keen' ? 3 : 4, options);
    }
    out[`analyzeGroove ${loopName} grid8`] = () => analyzeGroove(make(), 84, 8);
    out[`waveOverview ${loopName}`] = () => waveOverview(make(), 333);
    // The envelopes themselves: a last-bit change in a filter need not reach any hit.
    out[`bandEnvelopes ${loopName}`] = () => {
      const buffer = make();
      const mix = new MonoMix(buffer);
      const frames = frameCount(mix.length);
      return [bandEnvelopes(mix, buffer.sampleRate, frames, 720), bandEnvelopes(mix, buffer.sampleRate, frames)];
    };
  }
  const starters = [
    ['backbeat-rock-120', 120],
    ['ghost-note-funk-96', 96],
    ['halftime-drift-84', 84],
    ['porch-shuffle-108', 108],
  ] as const;
  for (const [name, bpm] of starters) {
    out[`detectOnsets ${name}`] = () => detectOnsets(starter(name));
    out[`analyzeGroove ${name}`] = () => analyzeGroove(starter(name), bpm, 4);
    out[`analyzeGroove ${name} keen`] = () => analyzeGroove(starter(name), bpm, 3, OPTION_SETS.keen);
    out[`estimateTempo ${name}`] = () => estimateTempo(starter(name));
  }
  // The plain building blocks, on a signal with every kind of sample.
  const signal = (): Float32Array => {
    const rand = seededRandom(77);
    return Float32Array.from({ length: 5000 }, (_, i) => (i % 997 === 0 ? 0 : Math.sin(i / 7) * 0.6 + 0.4 * (rand() * 2 - 1)));
  };
  out['filters'] = () => {
    const s = signal();
    return [biquad(s, 'lp', 120, 44100), biquad(s, 'hp', 6000, 48000), onePoleLowPass(s, 22050, 150), mixToMono(synthLoop(44100, 0.1, 3, 120, 4))];
  };
  out['spectra'] = () => {
    const s = signal();
    return [powerSpectrum(s.subarray(0, 2048)), powerSpectrum(s.subarray(0, 16)), hitSpectrum(s, 44100, 0), hitSpectrum(s, 48000, 4000), hitSpectrum(s.subarray(0, 1000), 44100, 10)];
  };
  // The capture path on a 60 s take with ghost notes at random.
  const take = (() => {
    let memo: AudioLike | null = null;
    return () => (memo ??= synthLoop(44100, 60, 2, 100, 21, 0.55));
  })();
  out['capture estimateTempo'] = () => [estimateTempo(take()), estimateTempo(take(), OPTION_SETS.keen)];
  out['capture findAutoLoop'] = () => [
    findAutoLoop(take(), 100),
    findAutoLoop(take(), 100.3, OPTION_SETS.dull),
    findAutoLoop(take(), 50, {}, [4, 1]),
    findAutoLoop(synthLoop(44100, 9.7, 1, 100, 22), 100, {}, AUTO_LOOP_BARS),
  ];
  out['capture cutLoop'] = () => [
    bufferText(cutLoop(take(), 11.785, 21.385)),
    bufferText(cutLoop(take(), 0, 4.8)),
    bufferText(cutLoop(take(), 59.5, 61, 0.03)),
    bufferText(cutLoop(take(), 3.2, 3.2001)),
  ];
  out['capture path'] = () => {
    const bpm = estimateTempo(take()) ?? 120;
    const loop = findAutoLoop(take(), bpm);
    const cut = loop ? cutLoop(take(), loop.startSec, loop.endSec) : take();
    return [bpm, loop, analyzeGroove(cut, bpm, 4)];
  };
  return out;
}

const CASES = cases();
const update = process.env.UPDATE_GOLDEN === '1';
const golden: Record<string, string> = update ? {} : JSON.parse(readFileSync(GOLDEN_FILE, 'utf8'));

describe('engine golden digests', () => {
  it.skipIf(!process.env.GOLDEN_SUMMARY)('summary', () => {
    for (const name of Object.keys(CASES)) console.log(name, exactText(CASES[name]()).slice(0, 300));
  });

  it.each(Object.keys(CASES))('%s', (name) => {
    const d = digest(CASES[name]());
    if (update) golden[name] = d;
    else expect(d).toBe(golden[name]);
  });

  it('covers exactly the recorded cases', () => {
    if (update) {
      writeFileSync(GOLDEN_FILE, `${JSON.stringify(golden, null, 2)}\n`);
      return;
    }
    expect(Object.keys(golden).sort()).toEqual(Object.keys(CASES).sort());
  });
});
