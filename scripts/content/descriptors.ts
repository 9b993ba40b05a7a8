// What a listener notices first about a one-shot, measured the same way for
// every sound: how fast it dies away, how loud it sits against the kit's kick,
// and how bright its first 100 ms are. The targets are the ranges real drum
// kits fall in; the groove check holds every built-in sample to them.
import { fftInPlace } from './features.ts';
import type { KitId, VoiceName } from './drums.ts';
import { SAMPLE_RATE } from './wav.ts';

/** Length of the moving RMS window the decays are read from. */
const ENVELOPE_MS = 10;
/** Hop of the envelope: the resolution of every decay figure. */
const HOP_MS = 1;

export interface ShotDescriptors {
  /** Sample peak, dBFS. */
  peakDb: number;
  /** Sample peak against the kick of the same kit, dB. */
  levelDb: number;
  /** From the onset until the smoothed envelope last lies within 20 / 40 dB of its peak, ms. */
  decay20Ms: number;
  decay40Ms: number;
  /** Magnitude-weighted spectral centroid of the first 100 ms, Hz. */
  centroidHz: number;
}

export type Range = readonly [number, number];

export interface ShotTargets {
  levelDb: Range;
  decay20Ms: Range;
  decay40Ms: Range;
  centroidHz: Range;
}

const ANY: Range = [0, Infinity];

/**
 * Kicks die to -40 dB within 450 ms; snares fall 20 dB within 185 ms and 40 dB
 * within 460 ms; closed hats reach -40 dB within 225 ms. Hats sit 3 to 11 dB
 * under the kick, the snare within 4 dB of it.
 */
export const SHOT_TARGETS: Readonly<Record<VoiceName, ShotTargets>> = {
  kick: { levelDb: [0, 0], decay20Ms: ANY, decay40Ms: [0, 450], centroidHz: [150, 1500] },
  snare: { levelDb: [-4, 4], decay20Ms: [0, 185], decay40Ms: [0, 460], centroidHz: [1000, 5000] },
  hat: { levelDb: [-11, -3], decay20Ms: ANY, decay40Ms: [0, 225], centroidHz: [5000, 14000] },
};

/** The moving RMS envelope in dB, one value per hop. */
export function envelopeDb(x: ArrayLike<number>): Float64Array {
  const win = Math.round((ENVELOPE_MS / 1000) * SAMPLE_RATE);
  const hop = Math.round((HOP_MS / 1000) * SAMPLE_RATE);
  const frames = Math.max(1, Math.floor(x.length / hop));
  const out = new Float64Array(frames);
  // Running sum of squares; each window is centred on its hop, so the envelope does not lag the sound.
  const prefix = new Float64Array(x.length + 1);
  for (let i = 0; i < x.length; i++) prefix[i + 1] = prefix[i] + x[i] * x[i];
  for (let f = 0; f < frames; f++) {
    const start = Math.max(0, f * hop - (win >> 1));
    const end = Math.min(x.length, f * hop + (win >> 1));
    out[f] = 10 * Math.log10((prefix[end] - prefix[start]) / win + 1e-20);
  }
  return out;
}

/**
 * Milliseconds from the onset (the first sample within 40 dB of the peak
 * sample) to the last hop whose envelope still lies within `dropDb` of the
 * envelope's peak. Taking the last such hop counts a room's late bump as part
 * of the ring.
 */
export function decayMs(x: ArrayLike<number>, dropDb: number): number {
  let peak = 0;
  for (let i = 0; i < x.length; i++) peak = Math.max(peak, Math.abs(x[i]));
  let onset = 0;
  while (onset < x.length && Math.abs(x[onset]) < peak / 100) onset++;
  const env = envelopeDb(x);
  let top = -Infinity;
  for (const v of env) top = Math.max(top, v);
  let last = 0;
  for (let f = 0; f < env.length; f++) if (env[f] >= top - dropDb) last = f;
  const hop = Math.round((HOP_MS / 1000) * SAMPLE_RATE);
  return Math.max(0, ((last * hop - onset) / SAMPLE_RATE) * 1000);
}

/** Frames of the centroid: 23 ms, a quarter apart, the first centred on the onset. */
const CENTROID_FRAME = 1024;
const CENTROID_HOP = 256;

/**
 * Spectral centroid of the first 100 ms: Hann-windowed frames centred from
 * the first sample on, their magnitudes summed, so the strike counts as much
 * as it sounds instead of being windowed away.
 */
export function centroidHz(x: ArrayLike<number>, ms = 100): number {
  const span = Math.min(x.length, Math.round((ms / 1000) * SAMPLE_RATE));
  const size = CENTROID_FRAME;
  const mags = new Float64Array(size / 2);
  const re = new Float64Array(size);
  const im = new Float64Array(size);
  for (let centre = 0; centre < span; centre += CENTROID_HOP) {
    for (let i = 0; i < size; i++) {
      const at = centre - size / 2 + i;
      const sample = at >= 0 && at < span ? x[at] : 0;
      re[i] = sample * (0.5 - 0.5 * Math.cos((2 * Math.PI * i) / size));
      im[i] = 0;
    }
    fftInPlace(re, im);
    for (let k = 1; k < size / 2; k++) mags[k] += Math.hypot(re[k], im[k]);
  }
  let weighted = 0;
  let total = 0;
  for (let k = 1; k < size / 2; k++) {
    weighted += mags[k] * ((k * SAMPLE_RATE) / size);
    total += mags[k];
  }
  return total > 0 ? weighted / total : 0;
}

export function peakDb(x: ArrayLike<number>): number {
  let p = 0;
  for (let i = 0; i < x.length; i++) p = Math.max(p, Math.abs(x[i]));
  return 20 * Math.log10(p + 1e-20);
}

/** The descriptors of one kit's three samples; levels are read against its kick. */
export function kitDescriptors(samples: Record<VoiceName, ArrayLike<number>>): Record<VoiceName, ShotDescriptors> {
  const kickPeak = peakDb(samples.kick);
  const out = {} as Record<VoiceName, ShotDescriptors>;
  for (const voice of ['kick', 'snare', 'hat'] as VoiceName[]) {
    const x = samples[voice];
    const p = peakDb(x);
    out[voice] = { peakDb: p, levelDb: p - kickPeak, decay20Ms: decayMs(x, 20), decay40Ms: decayMs(x, 40), centroidHz: centroidHz(x) };
  }
  return out;
}

const KEYS = ['levelDb', 'decay20Ms', 'decay40Ms', 'centroidHz'] as const;
const inRange = (v: number, [lo, hi]: Range) => v >= lo - 1e-9 && v <= hi + 1e-9;

/** Every descriptor of a sample outside its voice's range, as "decay40Ms 512 > 450". */
export function shotFaults(voice: VoiceName, d: ShotDescriptors): string[] {
  const t = SHOT_TARGETS[voice];
  return KEYS.filter((k) => !inRange(d[k], t[k])).map((k) => `${k} ${d[k].toFixed(1)} outside ${t[k][0]}..${t[k][1]}`);
}

/** One line per sample: each figure beside its range, "!" where it leaves it. */
export function descriptorTable(kits: ReadonlyArray<readonly [KitId, Record<VoiceName, ShotDescriptors>]>): string {
  const fmtRange = ([lo, hi]: Range) => (hi === Infinity ? 'any' : lo === hi ? `${lo}` : lo === 0 && hi > 0 ? `≤${hi}` : `${lo}..${hi}`);
  const cell = (voice: VoiceName, d: ShotDescriptors, k: (typeof KEYS)[number], digits: number, width: number) =>
    `${d[k].toFixed(digits)}${inRange(d[k], SHOT_TARGETS[voice][k]) ? ' ' : '!'} (${fmtRange(SHOT_TARGETS[voice][k])})`.padEnd(width);
  const head = 'one-shot        peak dBFS  level vs kick dB   to -20 dB ms     to -40 dB ms     centroid 100 ms Hz';
  const rows: string[] = [];
  for (const [kit, voices] of kits) {
    for (const voice of ['kick', 'snare', 'hat'] as VoiceName[]) {
      const d = voices[voice];
      rows.push(
        `${`${kit} ${voice}`.padEnd(16)}${d.peakDb.toFixed(1).padStart(6)}     ` +
          cell(voice, d, 'levelDb', 1, 19) +
          cell(voice, d, 'decay20Ms', 0, 17) +
          cell(voice, d, 'decay40Ms', 0, 17) +
          cell(voice, d, 'centroidHz', 0, 22),
      );
    }
  }
  return [head, ...rows].join('\n');
}
