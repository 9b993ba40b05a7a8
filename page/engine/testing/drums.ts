// Small deterministic drum sounds and a groove renderer for test fixtures and
// benchmarks. Every sound starts at full level on its first sample, so a hit
// placed at sample s is heard from s on.

import { createAudioBuffer, type AudioLike } from '../buffer';
import { doubleHighPass, doubleLowPass } from '../filters';
import type { Voice } from '../types';
import { seededRandom } from './prng';

export interface OneShotOptions {
  /** Peak level, default 1. */
  level?: number;
  /** Noise seed (snare and hat), default 1. */
  seed?: number;
}

/** Kick: a sine sweeping from 150 Hz down to 50 Hz, decaying over about 0.3 s. */
export function kickSound(sr: number, { level = 1 }: OneShotOptions = {}): Float32Array {
  const n = Math.round(0.35 * sr);
  const out = new Float32Array(n);
  let phase = 0;
  for (let i = 0; i < n; i++) {
    const t = i / sr;
    phase += (2 * Math.PI * (50 + 100 * Math.exp(-t / 0.03))) / sr;
    out[i] = level * Math.exp(-t / 0.1) * Math.sin(phase + Math.PI / 2);
  }
  return out;
}

/** Snare: a 190 Hz tone under a burst of noise low-passed at 5 kHz. */
export function snareSound(sr: number, { level = 1, seed = 1 }: OneShotOptions = {}): Float32Array {
  const n = Math.round(0.25 * sr);
  const rand = seededRandom(seed);
  const noise = new Float32Array(n);
  for (let i = 0; i < n; i++) noise[i] = rand() * 2 - 1;
  const body = doubleLowPass(noise, Math.min(5000, sr * 0.45), sr);
  const out = new Float32Array(n);
  for (let i = 0; i < n; i++) {
    const t = i / sr;
    const tone = 0.5 * Math.exp(-t / 0.06) * Math.cos(2 * Math.PI * 190 * t);
    out[i] = level * (tone + 1.2 * Math.exp(-t / 0.07) * body[i]);
  }
  return out;
}

/** Closed hat: white noise high-passed at 7 kHz, decaying over about 50 ms. */
export function hatSound(sr: number, { level = 1, seed = 2 }: OneShotOptions = {}): Float32Array {
  const n = Math.round(0.08 * sr);
  const rand = seededRandom(seed);
  const noise = new Float32Array(n);
  for (let i = 0; i < n; i++) noise[i] = rand() * 2 - 1;
  const air = doubleHighPass(noise, Math.min(7000, sr * 0.45), sr);
  const out = new Float32Array(n);
  for (let i = 0; i < n; i++) out[i] = level * 1.5 * Math.exp(-i / sr / 0.015) * air[i];
  return out;
}

/** One hit of a rendered groove. */
export interface DrumHit {
  /** Seconds from the buffer start; the sound starts at round(time × sr). */
  time: number;
  voice: Voice;
  /** Peak level 0..1, default 1. */
  level?: number;
}

export interface RenderOptions {
  sampleRate?: number;
  /** Length in seconds (default: 0.5 s after the last hit). */
  duration?: number;
  /** 1 (default) or more; every channel carries the same mix. */
  channels?: number;
  /** Level of a white-noise floor under the mix, default 0. */
  noise?: number;
  /** Seed of the noise floor and of the noise in snares and hats, default 7. */
  seed?: number;
}

/** Renders drum hits into a buffer (sum of the one-shots, no limiting). */
export function renderGroove(hits: readonly DrumHit[], options: RenderOptions = {}): AudioLike {
  const sr = options.sampleRate ?? 44100;
  const lastTime = hits.reduce((t, h) => Math.max(t, h.time), 0);
  const length = Math.max(1, Math.round((options.duration ?? lastTime + 0.5) * sr));
  const channels = options.channels ?? 1;
  const seed = options.seed ?? 7;
  const mix = new Float32Array(length);
  if (options.noise) {
    const rand = seededRandom(seed);
    for (let i = 0; i < length; i++) mix[i] = options.noise * (rand() * 2 - 1);
  }
  hits.forEach((h, index) => {
    const opts = { level: h.level ?? 1, seed: seed * 1000 + index };
    const sound = h.voice === 'low' ? kickSound(sr, opts) : h.voice === 'mid' ? snareSound(sr, opts) : hatSound(sr, opts);
    const start = Math.round(h.time * sr);
    for (let i = 0; i < sound.length && start + i < length; i++) if (start + i >= 0) mix[start + i] += sound[i];
  });
  const buffer = createAudioBuffer(channels, length, sr);
  for (let c = 0; c < channels; c++) buffer.getChannelData(c).set(mix);
  return buffer;
}

export interface PatternOptions {
  /** Off-beat eighths land at this fraction of the beat (0.5 straight, default). */
  swing?: number;
  /** Hats on eighths (default) or sixteenths. */
  hats?: 8 | 16;
  /** Seconds before the first downbeat, default 0. */
  offset?: number;
}

/**
 * A plain rock beat: kick on beats 1 and 3 and the off-beat after 3, snare
 * on 2 and 4, hats on every eighth (or sixteenth), the hats quieter on
 * off-beats.
 */
export function rockBeat(bpm: number, bars: number, { swing = 0.5, hats = 8, offset = 0 }: PatternOptions = {}): DrumHit[] {
  const beat = 60 / bpm;
  const hits: DrumHit[] = [];
  for (let b = 0; b < bars * 4; b++) {
    const t = offset + b * beat;
    const inBar = b % 4;
    if (inBar === 0 || inBar === 2) hits.push({ time: t, voice: 'low', level: 0.9 });
    if (inBar === 2) hits.push({ time: t + swing * beat, voice: 'low', level: 0.7 });
    if (inBar === 1 || inBar === 3) hits.push({ time: t, voice: 'mid', level: 0.8 });
    hits.push({ time: t, voice: 'high', level: 0.5 });
    hits.push({ time: t + swing * beat, voice: 'high', level: 0.35 });
    if (hats === 16) {
      hits.push({ time: t + 0.25 * beat, voice: 'high', level: 0.25 });
      hits.push({ time: t + 0.75 * beat, voice: 'high', level: 0.25 });
    }
  }
  return hits.sort((p, q) => p.time - q.time);
}
