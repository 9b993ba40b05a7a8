// Groove analysis: the detected hits on a fitted grid, with swing, timing
// statistics, length in bars and a waveform overview.

import type { AudioLike } from './buffer';
import { MonoMix } from './mono';
import { runDetection } from './onsets';
import { overviewOfMono } from './overview';
import { round } from './round';
import type { DetectedHit, DetectOptions, GrooveAnalysis, Hit } from './types';

/** Bins of the analysis' waveform overview. */
export const OVERVIEW_BINS = 720;
/** Tempo used when the given one is not a positive number. */
export const FALLBACK_BPM = 120;
/** Grid division used when the given one is not a positive whole number. */
export const DEFAULT_GRID_DIV = 4;

const PHASE_CANDIDATES = 96;
const TICKS_PER_QUARTER = 960;

/** The grid and timing part of an analysis. */
export type GridFit = Pick<
  GrooveAnalysis,
  'onsets' | 'gridPhase' | 'stepSec' | 'steps' | 'swingPct' | 'meanDevMs' | 'tightnessMs'
>;

/** Where a time sits on a grid: its nearest line (never before line 0) and its distance from it. */
export interface GridPosition {
  gridIndex: number;
  /** Negative = early. */
  devMs: number;
  /** The deviation in ticks at 960 per quarter note. */
  devTicks: number;
}

/** The grid position of a time on the grid with line 0 at gridPhase, steps of stepSec, at bpm. */
export function gridPosition(time: number, gridPhase: number, stepSec: number, bpm: number): GridPosition {
  const r = (time - gridPhase) / stepSec;
  const gridIndex = Math.max(0, round(r));
  const dev = time - (gridPhase + gridIndex * stepSec);
  return { gridIndex, devMs: dev * 1000, devTicks: round(((dev * bpm) / 60) * TICKS_PER_QUARTER) };
}

/** The timing statistics of an analysis. */
export type TimingStats = Pick<GrooveAnalysis, 'swingPct' | 'meanDevMs' | 'tightnessMs'>;

/**
 * Swing, mean deviation and tightness of hits already placed on a grid
 * (time and devMs read, in the given order). Swing is measured against the
 * beat, whatever the grid division: the mean off-beat position of the hits
 * between 0.3 and 0.7 of a beat, 50 when there are none. No hits: 50, 0, 0.
 */
export function timingStats(hits: ReadonlyArray<Pick<Hit, 'time' | 'devMs'>>, gridPhase: number, bpm: number): TimingStats {
  const n = hits.length;
  const beat = 60 / bpm;
  let offSum = 0;
  let offCount = 0;
  let devSum = 0;
  for (let i = 0; i < n; i++) {
    const b = (hits[i].time - gridPhase) / beat;
    const f = b - Math.floor(b);
    if (f > 0.3 && f < 0.7) {
      offSum += f;
      offCount++;
    }
    devSum += hits[i].devMs;
  }
  const swingPct = offCount > 0 ? (offSum / offCount) * 100 : 50;
  const meanDevMs = n > 0 ? devSum / n : 0;
  let sq = 0;
  for (let i = 0; i < n; i++) {
    const d = hits[i].devMs - meanDevMs;
    sq += d * d;
  }
  const tightnessMs = n > 0 ? Math.sqrt(sq / n) : 0;
  return { swingPct, meanDevMs, tightnessMs };
}

/**
 * Fits a grid of gridDiv steps per beat at bpm (both positive) to detected
 * hits in time order and measures them against it. Each hit comes back with
 * its detection fields and its grid position.
 */
export function fitGrid(hits: readonly DetectedHit[], bpm: number, gridDiv: number): GridFit {
  const stepSec = 60 / bpm / gridDiv;
  const n = hits.length;

  // Phase search: the candidate with the least velocity-weighted squared
  // distance to the grid; ties keep the earlier candidate.
  let phase = 0;
  if (n > 0) {
    const times = Float64Array.from(hits, (h) => h.time);
    const weights = Float64Array.from(hits, (h) => h.velocity);
    let bestCost = Infinity;
    for (let c = 0; c < PHASE_CANDIDATES; c++) {
      const candidate = (c / PHASE_CANDIDATES) * stepSec;
      let cost = 0;
      for (let i = 0; i < n; i++) {
        const r = (times[i] - candidate) / stepSec;
        const d = (r - round(r)) * stepSec;
        cost += weights[i] * (d * d);
      }
      if (cost < bestCost) {
        bestCost = cost;
        phase = candidate;
      }
    }
    // Grid line 0 becomes the line nearest the first hit.
    phase = phase + round((hits[0].time - phase) / stepSec) * stepSec;
  }
  const gridPhase = phase;

  const onsets: Hit[] = new Array(n);
  for (let i = 0; i < n; i++) {
    const hit = hits[i];
    const pos = gridPosition(hit.time, gridPhase, stepSec, bpm);
    // Spelled out rather than spread: one object shape for every hit keeps
    // the fit's code stable across calls.
    onsets[i] = {
      time: hit.time,
      velocity: hit.velocity,
      amp: hit.amp,
      tilt: hit.tilt,
      band: hit.band,
      voices: hit.voices,
      scores: hit.scores,
      origin: hit.origin,
      bands: hit.bands,
      vels: hit.vels,
      gridIndex: pos.gridIndex,
      devMs: pos.devMs,
      devTicks: pos.devTicks,
    };
  }
  const { swingPct, meanDevMs, tightnessMs } = timingStats(onsets, gridPhase, bpm);

  const perBar = gridDiv * 4;
  const last = n > 0 ? onsets[n - 1].gridIndex : 0;
  const steps = Math.max(perBar, Math.ceil((last + 1) / perBar) * perBar);

  return { onsets, gridPhase, stepSec, steps, swingPct, meanDevMs, tightnessMs };
}

/**
 * Analyses a loop at a tempo. A tempo that is not a positive finite number
 * gives the analysis at 120 BPM (and reports bpm 120); a grid division that
 * is not a positive whole number gives division 4. The buffer is only read.
 * Throws a RangeError when the buffer's sample rate is not a positive number.
 */
export function analyzeGroove(buffer: AudioLike, bpm: number, gridDiv = DEFAULT_GRID_DIV, options: DetectOptions = {}): GrooveAnalysis {
  const tempo = typeof bpm === 'number' && bpm > 0 && Number.isFinite(bpm) ? bpm : FALLBACK_BPM;
  const div = Number.isInteger(gridDiv) && gridDiv >= 1 ? gridDiv : DEFAULT_GRID_DIV;
  const sr = buffer.sampleRate;
  const mix = new MonoMix(buffer);
  const run = runDetection(mix, sr, options, OVERVIEW_BINS);
  const { flux, fluxHopSec } = run.detection;
  const fit = fitGrid(run.detection.onsets, tempo, div);
  // The detection pass draws the overview too, except for buffers shorter
  // than the bin count, whose bins share samples.
  let overview = run.overview;
  if (!overview) {
    const mono = new Float32Array(mix.length);
    mix.read(0, mix.length, mono);
    overview = overviewOfMono(mono, sr, OVERVIEW_BINS);
  }
  return {
    onsets: fit.onsets,
    bpm: tempo,
    gridDiv: div,
    gridPhase: fit.gridPhase,
    stepSec: fit.stepSec,
    steps: fit.steps,
    swingPct: fit.swingPct,
    meanDevMs: fit.meanDevMs,
    tightnessMs: fit.tightnessMs,
    flux,
    fluxHopSec,
    peaksHi: overview.peaks,
    tone: overview.tone,
    duration: buffer.length / sr,
  };
}
