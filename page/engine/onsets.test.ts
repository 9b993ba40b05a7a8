import { describe, expect, it } from 'vitest';
import { PlainAudioBuffer } from './buffer';
import {
  detectOnsets,
  meanHalfWindow,
  onsetEnvelope,
  minGapFrames,
  onsetThreshold,
  scoreHits,
  voicePassFrames,
  widePassFrames,
  type HitCandidate,
  type PassSettings,
} from './onsets';
import { renderGroove, rockBeat, type DrumHit } from './testing';
import type { DetectedHit, HitBands, Voice } from './types';

const SR = 44100;
const HOP = 256 / SR;
const settings: PassSettings = { threshold: 0.16, halfWindow: 31, minGap: 8, sr: SR };

/** A flux of zeros with the given values at the given frames. */
function spikes(length: number, values: Record<number, number>): Float64Array {
  const x = new Float64Array(length);
  for (const [k, v] of Object.entries(values)) x[Number(k)] = v;
  return x;
}

/** An envelope that grows at every frame, so every rise test passes. */
const growing = (length: number) => Float64Array.from({ length }, (_, k) => 2 ** (k / 2));
const flat = (length: number) => new Float64Array(length).fill(1);

describe('detection constants', () => {
  it.each([
    [44100, 31, 8],
    [48000, 34, 8],
    [22050, 16, 4],
    [8000, 6, 1],
  ])('at %d Hz A = %d and T = %d', (sr, a, t) => {
    expect(meanHalfWindow(sr)).toBe(a);
    expect(minGapFrames(sr)).toBe(t);
  });

  it.each([
    [0, 0.28],
    [0.5, 0.16],
    [1, 0.04],
    [-3, 0.28],
    [7, 0.04],
    [Number.NaN, 0.16],
  ])('sensitivity %d gives the threshold %d', (sensitivity, threshold) => {
    expect(onsetThreshold(sensitivity)).toBeCloseTo(threshold, 12);
  });
});

describe('broadband peak picking', () => {
  const F = 100;
  const pick = (x: Float64Array, low = growing(F), mid = new Float64Array(F), high = new Float64Array(F)) =>
    widePassFrames(x, low, mid, high, settings);

  it('takes the first frame of a plateau and keeps the next T − 1 frames out', () => {
    const plateau = spikes(F, Object.fromEntries(Array.from({ length: 10 }, (_, i) => [20 + i, 1])));
    expect(pick(plateau)).toEqual([20, 28]);
  });

  it('drops a second peak closer than T frames', () => {
    expect(pick(spikes(F, { 20: 1, 27: 1 }))).toEqual([20]);
    expect(pick(spikes(F, { 20: 1, 28: 1 }))).toEqual([20, 28]);
  });

  it.each([
    [0.3, [20]],
    [0.4, [20, 30]],
  ])('masks a later peak of %d within 0.15 s below the decayed value', (value, frames) => {
    // 10 frames after a peak of 1 the bar is exp(−10 × hop / 0.06) ≈ 0.38.
    expect(Math.exp((-10 * HOP) / 0.06)).toBeCloseTo(0.38, 2);
    expect(pick(spikes(F, { 20: 1, 30: value }))).toEqual(frames);
  });

  it('needs the value over the threshold plus 1.3 × the local mean', () => {
    expect(pick(spikes(F, { 20: 0.17 }))).toEqual([20]);
    expect(pick(spikes(F, { 20: 1, 45: 0.17 }))).toEqual([20]);
    expect(pick(spikes(F, { 20: 1, 45: 0.3 }))).toEqual([20, 45]);
  });

  it('needs a rise of one envelope, trying low, mid and high', () => {
    const x = spikes(F, { 20: 1 });
    expect(pick(x, flat(F), flat(F), flat(F))).toEqual([]);
    expect(pick(x, flat(F), flat(F), growing(F))).toEqual([20]);
    // Frames before the start add 0, so a peak at frame 0 rises over nothing.
    expect(pick(spikes(F, { 0: 1 }), flat(F), flat(F), flat(F))).toEqual([0]);
  });

  it('never takes the last frame, and finds nothing in a single frame', () => {
    expect(pick(spikes(F, { 99: 1 }))).toEqual([]);
    expect(widePassFrames(Float64Array.of(1), Float64Array.of(1), Float64Array.of(1), Float64Array.of(1), settings)).toEqual([]);
  });
});

describe('voice-pass peak picking', () => {
  // Steps up at frames 10 and 16: rises of equal size, 6 frames apart.
  const steps = Float64Array.from({ length: 60 }, (_, k) => (k >= 16 ? 2 : k >= 10 ? 1 : 0));

  it('drops a peak within 0.04 s of a hit found so far, which still blocks the pass for T frames', () => {
    expect(voicePassFrames(steps, settings, [])).toEqual([10]);
    expect(voicePassFrames(steps, settings, [10 * HOP + 0.039])).toEqual([]);
    expect(voicePassFrames(steps, settings, [10 * HOP + 0.041])).toEqual([10]);
  });

  it('lets a peak T frames after a dropped one through, and records its own hits', () => {
    const later = Float64Array.from({ length: 60 }, (_, k) => (k >= 19 ? 2 : k >= 10 ? 1 : 0));
    const times = [10 * HOP];
    expect(voicePassFrames(later, settings, times)).toEqual([19]);
    expect(times).toEqual([10 * HOP, (19 * 256) / SR]);
  });

  it('finds nothing in a flat or silent envelope', () => {
    expect(voicePassFrames(new Float64Array(60), settings, [])).toEqual([]);
    expect(voicePassFrames(flat(60), settings, [])).toEqual([]);
  });
});

describe('scoring and voices', () => {
  const bands = (sub: number, body: number, crack: number, air: number): HitBands => ({ sub, body, crack, air });
  const hit = (time: number, b: HitBands, origin: HitCandidate['origin'] = 'wide', amp = 0.5): HitCandidate => ({
    time,
    amp,
    tilt: 0.5,
    bands: b,
    origin,
  });
  const gains = { kick: 1, snare: 1, hat: 1 };

  it('scores a lone hit 1 in every band its floors allow', () => {
    const [one] = scoreHits([hit(0, bands(1, 1, 1, 1))], gains, true);
    expect(one.scores).toEqual({ kick: 1, snare: 1, hat: 1 });
    expect(one.voices).toEqual(['low', 'mid', 'high']);
    expect(one.band).toBe('low');
    expect(one.vels).toEqual({ low: 127, mid: 127, high: 127 });
    expect(one.velocity).toBe(127);
    expect(Object.keys(one)).toEqual(['time', 'velocity', 'amp', 'tilt', 'band', 'voices', 'scores', 'origin', 'bands', 'vels']);
  });

  it('zeroes a band whose reference lies below 1.2 % of the loudest', () => {
    const [one] = scoreHits([hit(0, bands(1, 0.011, 1, 0.2))], gains, true);
    expect(one.scores.snare).toBeCloseTo(0.6, 12); // √(0 × 1) < 0.6 × 1
    expect(one.scores.kick).toBe(1);
  });

  it('gives no hat score to a hit with little air, unless hat evidence says so', () => {
    const [quiet] = scoreHits([hit(0, bands(1, 1, 1, 0.05))], gains, true);
    expect(quiet.scores.hat).toBe(0);
    // Two hat-pass hits make hat evidence: F_air is their lower median (1), the
    // air reference is capped at 1.4 × F_air and the floor is divided by 8.
    const hits = [hit(0, bands(1, 1, 1, 0.5)), hit(0.1, bands(0, 0, 0, 1), 'hat'), hit(0.2, bands(0, 0, 0, 2), 'hat'), hit(0.3, bands(10, 10, 10, 10))];
    const scored = scoreHits(hits, gains, true);
    expect(scored.map((h) => h.scores.hat)).toEqual([0.5 / 1.4, 1 / 1.4, 1, 1]);
    expect(scored[0].voices).toContain('high');
  });

  it('has no air cap with fewer than two hat-pass hits', () => {
    const hits = [hit(0, bands(0, 0, 0, 1), 'hat'), hit(0.1, bands(0, 0, 0, 2)), hit(0.2, bands(0, 0, 0, 4))];
    expect(scoreHits(hits, gains, true).map((h) => h.scores.hat)).toEqual([0.5, 1, 1]);
  });

  // Hits that set every band reference to 1.
  const references = Array.from({ length: 5 }, (_, i) => hit(1 + i, bands(1, 1, 1, 1), 'wide', 0.1));

  it('drops voice-pass hits the decision does not confirm', () => {
    const hits = [hit(0, bands(0, 1, 1, 0), 'kick'), hit(0.1, bands(1, 0, 0, 0), 'kick'), hit(0.2, bands(0, 1, 1, 1), 'hat'), ...references];
    const layered = scoreHits(hits, gains, true).filter((h) => h.time < 1);
    expect(layered.map((h) => [h.time, h.band, h.voices])).toEqual([
      [0.1, 'low', ['low']],
      [0.2, 'high', ['high']],
    ]);
    // Not layered, the hat hit's primary voice is mid: it goes too.
    expect(scoreHits(hits, gains, false).filter((h) => h.time < 1).map((h) => h.time)).toEqual([0.1]);
  });

  it('with a gain of 0 a voice is neither primary nor layered', () => {
    const [one] = scoreHits([hit(0, bands(1, 0.5, 0.5, 0))], { kick: 0, snare: 1, hat: 1 }, true);
    expect(one.scores.kick).toBe(0);
    expect(one.band).toBe('mid');
    expect(one.voices).toEqual(['mid']);
  });

  it('sets velocities from amp over the loudest kept hit', () => {
    const hits = [hit(0, bands(1, 0, 0, 0), 'wide', 0.5), hit(0.1, bands(1, 0, 0, 0), 'wide', 0.25), hit(0.2, bands(0, 1, 1, 0), 'kick', 0.9), ...references];
    // The loud kick-pass hit reads as a snare and is dropped before the loudest is found.
    expect(scoreHits(hits, gains, true).map((h) => h.velocity)).toEqual([127, 84, 48, 48, 48, 48, 48]);
    expect(scoreHits([hit(0, bands(0, 0, 0, 0), 'wide', 0)], gains, true)[0].velocity).toBe(1);
  });
});

/** Pairs each rendered event time with the detected hit just before it. */
function matchHits(events: DrumHit[], hits: DetectedHit[]): Map<number, DetectedHit> {
  const times = [...new Set(events.map((e) => e.time))];
  const out = new Map<number, DetectedHit>();
  for (const t of times) {
    const h = hits.find((x) => x.time > t - 0.015 && x.time <= t + 0.003);
    if (h) out.set(t, h);
  }
  return out;
}

describe('detectOnsets', () => {
  it.each([
    ['stereo at 44.1 kHz', 44100, 2],
    ['mono at 48 kHz', 48000, 1],
  ])('finds every hit of a rock beat with its voices (%s)', (_, sampleRate, channels) => {
    const events = rockBeat(120, 2, { offset: 0.1 });
    const buffer = renderGroove(events, { sampleRate, channels, noise: 0.001 });
    const copy = buffer.getChannelData(0).slice();
    const { onsets, flux, fluxHopSec } = detectOnsets(buffer);
    expect(buffer.getChannelData(0).every((v, i) => v === copy[i])).toBe(true);
    expect(fluxHopSec).toBe(256 / sampleRate);
    expect(flux).toHaveLength(Math.floor((buffer.length - 512) / 256) + 1);
    expect(Math.max(...flux)).toBe(1);

    const matched = matchHits(events, onsets);
    expect(onsets).toHaveLength(matched.size);
    expect(matched.size).toBe(new Set(events.map((e) => e.time)).size);
    for (const [t, h] of matched) {
      const want = [...new Set(events.filter((e) => e.time === t).map((e) => e.voice))];
      const order: Voice[] = ['low', 'mid', 'high'];
      expect(h.voices, `voices at ${t}`).toEqual(order.filter((v) => want.includes(v)));
      // The hit's time is the start of a frame.
      expect(Math.round((h.time * sampleRate) / 256) * 256).toBe(Math.round(h.time * sampleRate));
    }
    // Kick-and-hat hits are louder than hat-only ones; the loudest is 127.
    expect(Math.max(...onsets.map((h) => h.velocity))).toBe(127);
    const hatOnly = onsets.filter((h) => h.voices.length === 1 && h.voices[0] === 'high');
    expect(Math.max(...hatOnly.map((h) => h.velocity))).toBeLessThan(Math.min(...onsets.filter((h) => h.voices.includes('low')).map((h) => h.velocity)));
    for (let i = 1; i < onsets.length; i++) expect(onsets[i].time).toBeGreaterThan(onsets[i - 1].time);
  });

  it('gives each hit one voice when not layered, and none of a voice with gain 0', () => {
    const buffer = renderGroove(rockBeat(120, 1, { offset: 0.1 }), { noise: 0.001 });
    const single = detectOnsets(buffer, { layered: false });
    expect(single.onsets.length).toBeGreaterThan(0);
    for (const h of single.onsets) expect(h.voices).toEqual([h.band]);
    const noHats = detectOnsets(buffer, { gains: { hat: 0 } });
    for (const h of noHats.onsets) expect(h.voices).not.toContain('high');
    expect(noHats.flux).toEqual(single.flux);
  });

  it('finds a lone kick at its onset frame', () => {
    const buffer = renderGroove([{ time: 0.5, voice: 'low' }], { duration: 1.5 });
    const { onsets } = detectOnsets(buffer);
    expect(onsets).toHaveLength(1);
    const [kick] = onsets;
    expect(kick.origin).toBe('wide');
    expect(kick.band).toBe('low');
    expect(kick.voices).toEqual(['low']);
    expect(kick.time).toBeGreaterThan(0.5 - 512 / SR);
    expect(kick.time).toBeLessThanOrEqual(0.5);
    expect(kick.amp).toBeCloseTo(1, 1);
    expect(kick.velocity).toBe(127);
    expect(kick.bands.sub).toBeGreaterThan(kick.bands.air);
  });

  it('finds nothing in silence, with a flux of zeros', () => {
    const silent = new PlainAudioBuffer({ numberOfChannels: 2, length: 44100, sampleRate: SR });
    const { onsets, flux } = detectOnsets(silent);
    expect(onsets).toEqual([]);
    expect(flux).toHaveLength(171);
    expect(flux.every((v) => v === 0)).toBe(true);
  });

  it.each([
    ['sound', 0.5, [1]],
    ['silence', 0, [0]],
  ])('gives a buffer shorter than 768 samples one frame (%s)', (_, level, flux) => {
    const short = new PlainAudioBuffer({ numberOfChannels: 1, length: 700, sampleRate: SR });
    short.getChannelData(0).fill(level);
    expect(detectOnsets(short)).toEqual({ onsets: [], flux, fluxHopSec: 256 / SR });
  });

  it('refuses a buffer without a usable sample rate', () => {
    const bad = { numberOfChannels: 1, length: 10, sampleRate: 0, getChannelData: () => new Float32Array(10) };
    expect(() => detectOnsets(bad)).toThrow(RangeError);
  });
});

describe('onsetEnvelope', () => {
  const groove = rockBeat(110, 1, { hats: 16 });
  it.each([
    ['stereo 44.1 kHz', () => renderGroove(groove, { sampleRate: 44100, channels: 2, noise: 0.01 })],
    ['mono 48 kHz', () => renderGroove(groove, { sampleRate: 48000, duration: 1.3 })],
    ['three channels 22.05 kHz', () => renderGroove(groove, { sampleRate: 22050, channels: 3, noise: 0.003 })],
    ['700 samples', () => renderGroove([{ time: 0, voice: 'mid' }], { duration: 700 / 44100 })],
    ['one sample', () => renderGroove([{ time: 0, voice: 'low' }], { duration: 1 / 44100 })],
    ['silence', () => new PlainAudioBuffer({ numberOfChannels: 2, length: 5000, sampleRate: 44100 })],
  ])('is exactly the flux and hop of detectOnsets: %s', (_, make) => {
    const buffer = make();
    const { flux, fluxHopSec } = detectOnsets(buffer, { sensitivity: 0.9, layered: false });
    expect(onsetEnvelope(buffer)).toStrictEqual({ flux, fluxHopSec });
  });

  it('refuses a buffer without a usable sample rate', () => {
    const bad = { numberOfChannels: 1, length: 10, sampleRate: Number.NaN, getChannelData: () => new Float32Array(10) };
    expect(() => onsetEnvelope(bad)).toThrow(RangeError);
  });
});
