import { describe, expect, it } from 'vitest';
import { analyzeGroove, fitGrid } from './analysis';
import { PlainAudioBuffer } from './buffer';
import { renderGroove, rockBeat } from './testing';
import type { DetectedHit } from './types';

/** A detected hit with only the fields the grid fit reads mattering. */
function hit(time: number, velocity = 100): DetectedHit {
  return {
    time,
    velocity,
    amp: velocity / 127,
    tilt: 0.5,
    band: 'low',
    voices: ['low'],
    scores: { kick: 1, snare: 0, hat: 0 },
    origin: 'wide',
    bands: { sub: 1, body: 0, crack: 0, air: 0 },
    vels: { low: velocity },
  };
}

describe('fitGrid', () => {
  it.each([2, 3, 4, 8])('with no hits gives phase 0, straight swing and one bar (division %d)', (div) => {
    expect(fitGrid([], 120, div)).toEqual({
      onsets: [],
      gridPhase: 0,
      stepSec: 60 / 120 / div,
      steps: div * 4,
      swingPct: 50,
      meanDevMs: 0,
      tightnessMs: 0,
    });
  });

  it('puts a single hit on line 0 within 1/192 of a step', () => {
    const fit = fitGrid([hit(0.3071)], 120, 4);
    expect(fit.onsets[0].gridIndex).toBe(0);
    expect(Math.abs(fit.onsets[0].devMs)).toBeLessThanOrEqual((0.125 / 192) * 1000 + 1e-9);
    expect(fit.gridPhase).toBeCloseTo(0.3071, 2);
  });

  it('keeps the earlier of two equally good phases', () => {
    // Candidates 24 and 72 cost the same; 24 (phase 1/4 step) wins and
    // stays line 0, where 72 would have moved line 0 before the start.
    const fit = fitGrid([hit(0), hit(0.0625)], 120, 4);
    expect(fit.gridPhase).toBe(0.03125);
    expect(fit.onsets.map((h) => [h.gridIndex, h.devMs])).toEqual([
      [0, -31.25],
      [0, 31.25],
    ]);
  });

  it('gives a negative phase when the first hit is later against the grid than its own time', () => {
    // 125 BPM sixteenths (120 ms); the loud hits sit 5 ms before their lines' multiples.
    const hits = [hit(0.01, 1), ...Array.from({ length: 8 }, (_, k) => hit(-0.005 + (k + 1) * 0.12, 127))];
    const fit = fitGrid(hits, 125, 4);
    expect(fit.gridPhase).toBeCloseTo(-0.005, 12);
    expect(fit.onsets[0].gridIndex).toBe(0);
    expect(fit.onsets[0].devMs).toBeCloseTo(15, 9);
    expect(fit.onsets[0].devTicks).toBe(30); // 0.015 s × 125/60 × 960
    expect(fit.onsets.slice(1).map((h) => h.gridIndex)).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
  });

  it('rounds a hit exactly half a step from a line to the later line', () => {
    const fit = fitGrid([hit(0, 127), hit(0.125, 127), hit(0.25, 127), hit(0.3125, 1)], 120, 4);
    expect(fit.gridPhase).toBe(0);
    expect(fit.onsets[3].gridIndex).toBe(3);
    expect(fit.onsets[3].devMs).toBe(-62.5);
    expect(fit.onsets[3].devTicks).toBe(-120);
  });

  it.each([
    [4, 15, 16],
    [4, 16, 32],
    [3, 11, 12],
    [3, 12, 24],
    [2, 7, 8],
    [2, 8, 16],
    [8, 31, 32],
    [8, 32, 64],
  ])('with division %d and the last hit on step %d spans %d steps', (div, last, steps) => {
    const step = 60 / 120 / div;
    const fit = fitGrid([hit(0), hit(step), hit(last * step)], 120, div);
    expect(fit.onsets[2].gridIndex).toBe(last);
    expect(fit.steps).toBe(steps);
  });

  it('measures swing from off-beats strictly between 0.3 and 0.7 of a beat', () => {
    const beats = [0, 0.5, 1, 1.5].map((t) => hit(t, 127));
    // Off-beats at exactly 0.3 and 0.7 of a beat do not count.
    const edges = fitGrid([...beats, hit(0.15, 1), hit(0.35, 1)].sort((a, b) => a.time - b.time), 120, 4);
    expect(edges.gridPhase).toBe(0);
    expect(edges.swingPct).toBe(50);
    const counted = fitGrid([...beats, hit(0.155, 1), hit(0.8, 1)].sort((a, b) => a.time - b.time), 120, 4);
    expect(counted.swingPct).toBeCloseTo(45.5, 9);
  });

  it('reads off-beats at two thirds of the beat as 66.7 % swing, against the beat', () => {
    const hits = [];
    for (let b = 0; b < 8; b++) hits.push(hit(b * 0.5, 127), hit(b * 0.5 + 1 / 3, 80));
    for (const div of [3, 6]) {
      const fit = fitGrid(hits, 120, div);
      expect(fit.gridPhase).toBe(0);
      expect(fit.swingPct).toBeCloseTo(66.667, 2);
    }
  });

  it('gives the mean deviation and its population standard deviation', () => {
    const fit = fitGrid([hit(0, 127), hit(0.13, 50), hit(0.5, 127), hit(0.62, 50), hit(1, 127)], 120, 4);
    expect(fit.gridPhase).toBe(0);
    expect(fit.onsets.map((h) => h.devTicks)).toEqual([0, 10, 0, -10, 0]);
    expect(fit.meanDevMs).toBeCloseTo(0, 9);
    expect(fit.tightnessMs).toBeCloseTo(Math.sqrt(50 / 5), 9);
  });
});

describe('analyzeGroove', () => {
  const events = rockBeat(120, 2, { hats: 16, offset: 0.05 });
  const buffer = renderGroove(events, { channels: 2, noise: 0.001, duration: 4.2 });

  it('fits the detected hits of a rendered beat to their sixteenth steps', () => {
    const a = analyzeGroove(buffer, 120, 4);
    expect(Object.keys(a)).toEqual([
      'onsets', 'bpm', 'gridDiv', 'gridPhase', 'stepSec', 'steps', 'swingPct', 'meanDevMs',
      'tightnessMs', 'flux', 'fluxHopSec', 'peaksHi', 'tone', 'duration',
    ]);
    expect(a.onsets.map((h) => h.gridIndex)).toEqual(Array.from({ length: 32 }, (_, i) => i));
    expect(Object.keys(a.onsets[0]).slice(-3)).toEqual(['gridIndex', 'devMs', 'devTicks']);
    expect(a.bpm).toBe(120);
    expect(a.gridDiv).toBe(4);
    expect(a.stepSec).toBe(0.125);
    expect(a.steps).toBe(32);
    expect(a.swingPct).toBeCloseTo(50, 0);
    expect(a.tightnessMs).toBeLessThan(3);
    expect(Math.abs(a.meanDevMs)).toBeLessThan(3);
    expect(a.gridPhase).toBeGreaterThan(0.03);
    expect(a.gridPhase).toBeLessThan(0.06);
    expect(a.duration).toBe(buffer.length / 44100);
    expect(a.fluxHopSec).toBe(256 / 44100);
    expect(a.peaksHi).toHaveLength(720);
    expect(a.tone).toHaveLength(720);
    expect(Math.max(...a.peaksHi)).toBe(1);
  });

  it('hears a swung beat at 96 BPM on a grid of eighths', () => {
    const swung = renderGroove(rockBeat(96, 1, { swing: 0.62 }), { noise: 0.001 });
    const straight = renderGroove(rockBeat(96, 1), { noise: 0.001 });
    const a = analyzeGroove(swung, 96, 2);
    expect(a.steps).toBe(8);
    expect(a.stepSec).toBe(60 / 96 / 2);
    expect(a.onsets.map((h) => h.gridIndex)).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
    // The fitted grid splits the late off-beats' lateness with the beats.
    expect(a.swingPct).toBeGreaterThan(55);
    expect(analyzeGroove(straight, 96, 2).swingPct).toBeCloseTo(50, 0);
  });

  it.each([0, -120, Number.NaN, Number.POSITIVE_INFINITY])('falls back to 120 BPM for the tempo %d', (bpm) => {
    const a = analyzeGroove(buffer, bpm, 4);
    expect(a).toEqual(analyzeGroove(buffer, 120, 4));
    const numbers = [a.gridPhase, a.stepSec, a.steps, a.swingPct, a.meanDevMs, a.tightnessMs, ...a.onsets.flatMap((h) => [h.devMs, h.devTicks])];
    expect(numbers.every(Number.isFinite)).toBe(true);
  });

  it('uses division 4 for a division that is not a positive whole number', () => {
    expect(analyzeGroove(buffer, 120, 0).gridDiv).toBe(4);
    expect(analyzeGroove(buffer, 120, 2.5).gridDiv).toBe(4);
  });

  it('passes the detection options through', () => {
    const a = analyzeGroove(buffer, 120, 4, { layered: false });
    expect(a.onsets.every((h) => h.voices.length === 1)).toBe(true);
  });

  it('gives silence one bar and the defaults', () => {
    const silent = new PlainAudioBuffer({ numberOfChannels: 2, length: 44100, sampleRate: 44100 });
    const a = analyzeGroove(silent, 120, 3);
    expect(a.onsets).toEqual([]);
    expect([a.gridPhase, a.steps, a.swingPct, a.meanDevMs, a.tightnessMs]).toEqual([0, 12, 50, 0, 0]);
    expect(a.peaksHi.every((p) => p === 0)).toBe(true);
    expect(a.tone.every((t) => t === 0.5)).toBe(true);
  });

  it('draws 720 bins for a buffer shorter than 720 samples', () => {
    const tiny = new PlainAudioBuffer({ numberOfChannels: 1, length: 500, sampleRate: 44100 });
    tiny.getChannelData(0)[250] = 0.5;
    const a = analyzeGroove(tiny, 120);
    expect(a.peaksHi).toHaveLength(720);
    expect(a.peaksHi.filter((p) => p === 1).length).toBeGreaterThan(0);
    expect(a.onsets).toEqual([]);
  });
});
