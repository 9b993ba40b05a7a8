// Small hand-made analyses for the editors' tests.
import type { GrooveAnalysis, Hit, Voice } from '../../engine';

export function testHit(time: number, fields: Partial<Hit> = {}): Hit {
  const band: Voice = fields.band ?? 'mid';
  return {
    time,
    velocity: 100,
    amp: 0.5,
    tilt: 0.5,
    band,
    voices: [band],
    vels: {},
    gridIndex: 0,
    devMs: 0,
    devTicks: 0,
    ...fields,
  };
}

/** A loop at the given tempo and grid with its hits; overview bins flat. */
export function testAnalysis(hits: Hit[], { bpm = 120, gridDiv = 4, bars = 1, gridPhase = 0 } = {}): GrooveAnalysis {
  const stepSec = 60 / bpm / gridDiv;
  const steps = bars * gridDiv * 4;
  return {
    onsets: hits,
    bpm,
    gridDiv,
    gridPhase,
    stepSec,
    steps,
    swingPct: 50,
    meanDevMs: 0,
    tightnessMs: 0,
    flux: [],
    fluxHopSec: 256 / 44100,
    peaksHi: new Array(720).fill(0.5),
    tone: new Array(720).fill(0.5),
    duration: steps * stepSec,
  };
}
