// Drum loops played from the built-in kits with a human feel: written as
// step patterns, then every hit gets its own small timing offset and level.
import { createRng, seedFrom } from './prng.ts';
import { normalize } from './dsp.ts';
import type { KitId, VoiceName } from './drums.ts';
import { SAMPLE_RATE } from './wav.ts';

/**
 * One bar per voice as a step string: "X" accent, "x" normal, "o" soft,
 * "g" ghost note, "." rest. The number of characters is the bar's steps.
 */
export type BarPattern = Record<VoiceName, string>;

export interface Feel {
  /** Mean offset from the grid per voice, ms (positive: laid back). */
  pushMs: Record<VoiceName, number>;
  /** Standard deviation of the random timing offsets of each step, ms. */
  jitterMs: number;
  /** Standard deviation of the random level changes, velocity units 0..1. */
  velocityJitter: number;
  /** Delay of every second step as a share of the step, for a swung feel; 0 is straight. */
  swing: number;
}

export interface GroovePlan {
  title: string;
  bpm: number;
  kit: KitId;
  beatsPerBar: number;
  /** The bars in playing order; the loop is their sum. */
  bars: BarPattern[];
  feel: Feel;
}

const LEVELS: Record<string, number> = { X: 1, x: 0.88, o: 0.7, g: 0.24 };
/** The loudest a ghost note gets: velocity 40 of 127. */
const GHOST_MAX = 40 / 127;
/** Offsets never exceed this, so a hit stays nearer its own step than its neighbour's. */
const MAX_OFFSET_MS = 14;
/** Deviation of one voice from the others on the same step, ms. */
const FLAM_MS = 1.5;
export const LOOP_PEAK = 0.89;

export interface LoopHit {
  voice: VoiceName;
  /** Sample position in the loop. */
  pos: number;
  /** 0..1 */
  velocity: number;
  /** The step's time on the exact grid, seconds. */
  gridSec: number;
  /** Where it was written: bar from 0, step of that bar from 0, and the bar's step count. */
  bar: number;
  step: number;
  steps: number;
}

export function loopLength(plan: GroovePlan): number {
  return Math.round(((plan.bars.length * plan.beatsPerBar * 60) / plan.bpm) * SAMPLE_RATE);
}

/** The hits of a groove with their feel, in time order. */
export function grooveHits(plan: GroovePlan): LoopHit[] {
  const rng = createRng(seedFrom(`loop/${plan.title}/${plan.bpm}`));
  const beatSec = 60 / plan.bpm;
  const hits: LoopHit[] = [];
  plan.bars.forEach((bar, barIndex) => {
    // Limbs that strike together drift together: each step has one common
    // offset, and each voice only a little of its own on top.
    const stepCount = Math.max(bar.kick.length, bar.snare.length, bar.hat.length);
    const common = Array.from({ length: stepCount }, () => rng.gauss(plan.feel.jitterMs));
    for (const voice of ['kick', 'snare', 'hat'] as VoiceName[]) {
      const steps = bar[voice];
      const stepSec = (plan.beatsPerBar * beatSec) / steps.length;
      for (let s = 0; s < steps.length; s++) {
        const level = LEVELS[steps[s]];
        if (level === undefined) continue;
        const gridSec = (barIndex * plan.beatsPerBar) * beatSec + s * stepSec;
        const swingSec = s % 2 === 1 ? plan.feel.swing * stepSec : 0;
        const shared = common[Math.floor((s * stepCount) / steps.length)];
        let offsetMs = plan.feel.pushMs[voice] + shared + rng.gauss(FLAM_MS);
        offsetMs = Math.max(-MAX_OFFSET_MS, Math.min(MAX_OFFSET_MS, offsetMs));
        // The loop starts exactly on its first kick; nothing may fall before it.
        if (barIndex === 0 && s === 0) offsetMs = voice === 'kick' ? 0 : Math.max(0, offsetMs);
        // A ghost stays a ghost: it varies less and never passes velocity 40 of 127.
        const velocity =
          steps[s] === 'g'
            ? Math.max(0.12, Math.min(GHOST_MAX, level + rng.gauss(plan.feel.velocityJitter / 2)))
            : Math.max(0.12, Math.min(1, level + rng.gauss(plan.feel.velocityJitter)));
        const pos = Math.round((gridSec + swingSec + offsetMs / 1000) * SAMPLE_RATE);
        hits.push({ voice, pos, velocity, gridSec: gridSec + swingSec, bar: barIndex, step: s, steps: steps.length });
      }
    }
  });
  return hits.sort((a, b) => a.pos - b.pos);
}

/**
 * Renders a groove into exactly its bars' length. Tails that run past the
 * end are folded back onto the start, so the file loops without a seam.
 */
export function renderGroove(plan: GroovePlan, samples: Record<VoiceName, Float64Array>): Float64Array {
  const n = loopLength(plan);
  const out = new Float64Array(n);
  for (const hit of grooveHits(plan)) {
    const sample = samples[hit.voice];
    // The kit's samples carry its balance; a steeper-than-linear curve keeps
    // ghost notes well under the accents.
    const gain = Math.pow(hit.velocity, 1.2);
    for (let i = 0; i < sample.length; i++) {
      const at = (hit.pos + i) % n;
      out[at] += gain * sample[i];
    }
  }
  return normalize(out, LOOP_PEAK);
}

const rockBeat = (kick: string): BarPattern => ({
  kick,
  snare: '....X.......X...',
  hat: 'X.x.X.x.X.x.X.x.',
});

// Hats on the eighths leave the "e" and "a" of every beat to the ghost notes.
const funkBar = (kick: string, snare: string): BarPattern => ({ kick, snare, hat: 'X.x.X.x.X.x.X.x.' });

const shuffleBar = (kick: string, snare: string): BarPattern => ({ kick, snare, hat: 'X.xX.xX.xX.x' });

const halftimeBar = (kick: string, hat: string): BarPattern => ({ kick, snare: '........X.......', hat });

/** The four starter loops, in the order the page lists them. */
export const STARTER_GROOVES: readonly GroovePlan[] = [
  {
    title: 'Backbeat Rock',
    bpm: 120,
    kit: 'rock',
    beatsPerBar: 4,
    bars: [
      rockBeat('X.......X.x.....'),
      rockBeat('X.......X.....x.'),
      rockBeat('X.......X.x.....'),
      rockBeat('X.x.....X.x...o.'),
    ],
    feel: { pushMs: { kick: 0, snare: 2, hat: -1 }, jitterMs: 3.5, velocityJitter: 0.06, swing: 0 },
  },
  {
    title: 'Ghost Note Funk',
    bpm: 96,
    kit: 'funk',
    beatsPerBar: 4,
    bars: [
      funkBar('X.....X...X..x..', '...gX..g.g..X..g'),
      funkBar('X..x..X......x..', '.g..X..g..g.X..g'),
      funkBar('X.....X...X..x..', '...gX..g.g..X.g.'),
      funkBar('X.xx..X...X.....', '.g..X..g.g.gX.X.'),
    ],
    feel: { pushMs: { kick: -1, snare: 2, hat: 0 }, jitterMs: 3, velocityJitter: 0.07, swing: 0.08 },
  },
  {
    title: 'Porch Shuffle',
    bpm: 108,
    kit: 'session',
    beatsPerBar: 4,
    bars: [
      shuffleBar('X.....X....o', '...X.....X..'),
      shuffleBar('X....oX.....', '...X....gX..'),
      shuffleBar('X.....X....o', '...X.....X..'),
      shuffleBar('X....oX..X..', '...X....gX.x'),
    ],
    feel: { pushMs: { kick: 0, snare: 3, hat: -1 }, jitterMs: 4, velocityJitter: 0.07, swing: 0 },
  },
  {
    title: 'Halftime Drift',
    bpm: 84,
    kit: 'indie',
    beatsPerBar: 4,
    bars: [
      halftimeBar('X......x..X.....', 'X.x.X.x.X.x.X.x.'),
      halftimeBar('X.........X..x..', 'X.x.X.x.X.x.X.xo'),
      halftimeBar('X......x..X.....', 'X.x.X.x.X.x.X.x.'),
      halftimeBar('X.x.......X..x.o', 'X.x.X.x.X.xoX.x.'),
    ],
    feel: { pushMs: { kick: 0, snare: 5, hat: 2 }, jitterMs: 4.5, velocityJitter: 0.08, swing: 0 },
  },
];

/** "Ghost Note Funk" at 96 -> "ghost-note-funk-96": the file's stem before the build tag. */
export function starterStem(plan: GroovePlan): string {
  return `${plan.title.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '')}-${plan.bpm}`;
}
