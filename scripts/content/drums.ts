// The six built-in drum kits: one kick, snare and hat each, synthesised from
// parameters so that every kit has its own character.
import { createRng, seedFrom, type Rng } from './prng.ts';
import { addInto, biquad, drive, fadeOut, filterN, normalize, room, roomWet, seconds, type RoomOptions } from './dsp.ts';
import { SAMPLE_RATE } from './wav.ts';

export type KitId = 'session' | 'dry' | 'jazz' | 'funk' | 'rock' | 'indie';
export type VoiceName = 'kick' | 'snare' | 'hat';

export const KIT_IDS: readonly KitId[] = ['session', 'dry', 'jazz', 'funk', 'rock', 'indie'];
export const VOICE_NAMES: readonly VoiceName[] = ['kick', 'snare', 'hat'];

const NO_ROOM: RoomOptions = { size: 1, decay: 0, damping: 0, mix: 0 };

export interface KickParams {
  length: number; // seconds
  startHz: number; // pitch at the strike
  endHz: number; // resting pitch of the shell
  pitchTau: number; // seconds for the pitch sweep
  decay: number; // seconds, amplitude time constant of the body
  hold: number; // seconds at full level before the decay
  click: number; // level of the beater transient
  clickHz: number; // lowpass of the beater noise: felt is dark, plastic bright
  overtone: number; // level of the second mode
  drive: number;
  lowpassHz: number;
  room: RoomOptions;
}

export interface SnareParams {
  length: number;
  bodyHz: [number, number]; // the head's two lowest modes
  bodyDecay: number;
  bodyLevel: number;
  wireHz: number; // centre of the snare-wire noise band
  wireQ: number;
  wireDecay: number;
  wireLevel: number;
  crack: number; // level of the stick's high transient
  attack: number; // seconds: brushes swell in, sticks hit at once
  drive: number;
  lowpassHz: number;
  boxHz: number; // a mid bump for boxy kits, 0 for none
  level: number; // peak in dB against the kit's kick
  room: RoomOptions;
}

export interface HatParams {
  length: number;
  baseHz: number; // the metallic partials are multiples of it
  decay: number;
  tailDecay: number; // a quieter, longer shimmer after the chick
  tailLevel: number;
  noise: number; // noise against metal
  highpassHz: number;
  lowpassHz: number;
  level: number; // peak in dB against the kit's kick
  room: RoomOptions;
}

export interface KitParams {
  kick: KickParams;
  snare: SnareParams;
  hat: HatParams;
}

// A tight, balanced studio kit: the fallback for everything.
const session: KitParams = {
  kick: { length: 0.9, startHz: 118, endHz: 56, pitchTau: 0.011, decay: 0.062, hold: 0.012, click: 0.2, clickHz: 5000, overtone: 0.1, drive: 0.4, lowpassHz: 6000, room: { size: 1, decay: 0.5, damping: 0.5, mix: 0.05 } },
  snare: { length: 0.8, bodyHz: [190, 330], bodyDecay: 0.04, bodyLevel: 1.0, wireHz: 2600, wireQ: 0.8, wireDecay: 0.045, wireLevel: 1.0, crack: 0.4, attack: 0, drive: 0.3, lowpassHz: 9000, boxHz: 0, level: 0, room: { size: 1, decay: 0.55, damping: 0.45, mix: 0.1 } },
  hat: { length: 0.55, baseHz: 410, decay: 0.03, tailDecay: 0.06, tailLevel: 0.05, noise: 0.45, highpassHz: 7200, lowpassHz: 16000, level: -8, room: { size: 0.8, decay: 0.4, damping: 0.4, mix: 0.04 } },
};

// Dead and short: no room, little ring, a hard beater.
const dry: KitParams = {
  kick: { length: 0.7, startHz: 130, endHz: 60, pitchTau: 0.009, decay: 0.045, hold: 0.005, click: 0.25, clickHz: 5000, overtone: 0.05, drive: 0.2, lowpassHz: 7000, room: NO_ROOM },
  snare: { length: 0.6, bodyHz: [215, 365], bodyDecay: 0.025, bodyLevel: 1.0, wireHz: 3000, wireQ: 0.9, wireDecay: 0.032, wireLevel: 0.9, crack: 0.5, attack: 0, drive: 0.2, lowpassHz: 9000, boxHz: 0, level: -1.5, room: NO_ROOM },
  hat: { length: 0.55, baseHz: 430, decay: 0.016, tailDecay: 0.03, tailLevel: 0.03, noise: 0.75, highpassHz: 7000, lowpassHz: 13000, level: -8, room: NO_ROOM },
};

// Small high-tuned bass drum with a felt beater, brushes on the snare, a soft chick.
const jazz: KitParams = {
  kick: { length: 0.9, startHz: 110, endHz: 76, pitchTau: 0.014, decay: 0.07, hold: 0.01, click: 0.05, clickHz: 1800, overtone: 0.25, drive: 0, lowpassHz: 3000, room: { size: 1.3, decay: 0.6, damping: 0.55, mix: 0.1 } },
  snare: { length: 0.8, bodyHz: [240, 405], bodyDecay: 0.04, bodyLevel: 0.6, wireHz: 2200, wireQ: 0.5, wireDecay: 0.05, wireLevel: 1.26, crack: 0.08, attack: 0.006, drive: 0, lowpassHz: 7000, boxHz: 0, level: -3.5, room: { size: 1.3, decay: 0.6, damping: 0.6, mix: 0.14 } },
  hat: { length: 0.55, baseHz: 300, decay: 0.035, tailDecay: 0.07, tailLevel: 0.06, noise: 0.15, highpassHz: 6300, lowpassHz: 10500, level: -9, room: { size: 1.3, decay: 0.5, damping: 0.5, mix: 0.06 } },
};

// Punchy and bright: fast pitch drop, strong beater, high cracking snare, crisp hat.
const funk: KitParams = {
  kick: { length: 0.8, startHz: 150, endHz: 66, pitchTau: 0.007, decay: 0.055, hold: 0.008, click: 0.45, clickHz: 6000, overtone: 0.08, drive: 1.2, lowpassHz: 8000, room: { size: 0.7, decay: 0.45, damping: 0.5, mix: 0.04 } },
  snare: { length: 0.7, bodyHz: [235, 400], bodyDecay: 0.035, bodyLevel: 1.0, wireHz: 3200, wireQ: 1.0, wireDecay: 0.04, wireLevel: 1.0, crack: 0.8, attack: 0, drive: 0.5, lowpassHz: 10000, boxHz: 0, level: 0, room: { size: 0.7, decay: 0.45, damping: 0.4, mix: 0.05 } },
  hat: { length: 0.55, baseHz: 560, decay: 0.025, tailDecay: 0.05, tailLevel: 0.05, noise: 0.2, highpassHz: 9200, lowpassHz: 16000, level: -5, room: { size: 0.7, decay: 0.4, damping: 0.4, mix: 0.03 } },
};

// Big: deep boomy kick, fat snare in a large room, a loose (still closed) hat.
const rock: KitParams = {
  kick: { length: 1.0, startHz: 120, endHz: 58, pitchTau: 0.012, decay: 0.068, hold: 0.02, click: 0.25, clickHz: 4500, overtone: 0.12, drive: 0.8, lowpassHz: 6000, room: { size: 2, decay: 0.65, damping: 0.5, mix: 0.12 } },
  snare: { length: 0.9, bodyHz: [165, 285], bodyDecay: 0.045, bodyLevel: 1.0, wireHz: 2000, wireQ: 0.7, wireDecay: 0.038, wireLevel: 1.4, crack: 0.45, attack: 0, drive: 0.6, lowpassHz: 9000, boxHz: 0, level: 0, room: { size: 2, decay: 0.6, damping: 0.4, mix: 0.2 } },
  hat: { length: 0.55, baseHz: 390, decay: 0.038, tailDecay: 0.055, tailLevel: 0.07, noise: 0.4, highpassHz: 5500, lowpassHz: 16000, level: -6, room: { size: 1.8, decay: 0.5, damping: 0.4, mix: 0.06 } },
};

// Roomy and a little lo-fi: saturated, darker top, a boxy snare.
const indie: KitParams = {
  kick: { length: 0.9, startHz: 98, endHz: 50, pitchTau: 0.014, decay: 0.06, hold: 0.018, click: 0.1, clickHz: 2000, overtone: 0.35, drive: 1.6, lowpassHz: 1600, room: { size: 1.5, decay: 0.6, damping: 0.7, mix: 0.12 } },
  snare: { length: 0.8, bodyHz: [205, 345], bodyDecay: 0.04, bodyLevel: 1.0, wireHz: 2000, wireQ: 0.8, wireDecay: 0.038, wireLevel: 1.7, crack: 0.3, attack: 0, drive: 1.2, lowpassHz: 6500, boxHz: 820, level: -1, room: { size: 1.5, decay: 0.6, damping: 0.65, mix: 0.14 } },
  hat: { length: 0.55, baseHz: 370, decay: 0.022, tailDecay: 0.05, tailLevel: 0.03, noise: 0.9, highpassHz: 6800, lowpassHz: 9500, level: -8, room: { size: 1.5, decay: 0.5, damping: 0.6, mix: 0.06 } },
};

export const KIT_PARAMS: Readonly<Record<KitId, KitParams>> = { session, dry, jazz, funk, rock, indie };

/** Peak of every kick, -1 dBFS; the kit's snare and hat sit at their own level against it. */
export const ONE_SHOT_PEAK = 0.89;
const peakAt = (levelDb: number) => ONE_SHOT_PEAK * Math.pow(10, levelDb / 20);

function whiteNoise(n: number, rng: Rng): Float64Array {
  const out = new Float64Array(n);
  for (let i = 0; i < n; i++) out[i] = rng.next() * 2 - 1;
  return out;
}

export function synthKick(p: KickParams, rng: Rng): Float64Array {
  const n = seconds(p.length);
  const out = new Float64Array(n);
  let phase = 0;
  let phase2 = 0;
  for (let i = 0; i < n; i++) {
    const t = i / SAMPLE_RATE;
    // The head's pitch falls within a few milliseconds of the strike, so the
    // low boom is there at once instead of swelling in late.
    const f = p.endHz + (p.startHz - p.endHz) * Math.exp(-t / p.pitchTau);
    phase += (2 * Math.PI * f) / SAMPLE_RATE;
    phase2 += (2 * Math.PI * f * 1.5) / SAMPLE_RATE;
    const env = t < p.hold ? 1 : Math.exp(-(t - p.hold) / p.decay);
    const env2 = Math.exp(-t / 0.03);
    const ramp = Math.min(1, t / 0.0003);
    out[i] = ramp * (env * Math.sin(phase) + p.overtone * env2 * Math.sin(phase2));
  }
  // The beater: a few milliseconds of noise, no longer than a real felt or plastic contact.
  const clickLen = seconds(0.006);
  const click = filterN(whiteNoise(clickLen, rng), 'lowpass', p.clickHz, 2);
  biquad(click, 'highpass', 400);
  for (let i = 0; i < clickLen; i++) click[i] *= Math.exp(-i / (clickLen / 5));
  addInto(out, click, p.click * 5);
  drive(out, p.drive);
  filterN(out, 'lowpass', p.lowpassHz, 2);
  biquad(out, 'highpass', 28);
  // Only the beater and the upper shell reach the room: echoes of the low
  // boom would read as extra kicks.
  addInto(out, roomWet(filterN(Float64Array.from(out), 'highpass', 250, 2), p.room));
  return fadeOut(normalize(out, ONE_SHOT_PEAK), 60);
}

export function synthSnare(p: SnareParams, rng: Rng): Float64Array {
  const n = seconds(p.length);
  const out = new Float64Array(n);
  const attack = (t: number) => (p.attack > 0 ? Math.min(1, t / p.attack) ** 2 : Math.min(1, t / 0.0003));
  let ph1 = 0;
  let ph2 = 0;
  for (let i = 0; i < n; i++) {
    const t = i / SAMPLE_RATE;
    const bend = 1 + 0.12 * Math.exp(-t / 0.008);
    ph1 += (2 * Math.PI * p.bodyHz[0] * bend) / SAMPLE_RATE;
    ph2 += (2 * Math.PI * p.bodyHz[1] * bend) / SAMPLE_RATE;
    const env = Math.exp(-t / p.bodyDecay) * attack(t);
    out[i] = p.bodyLevel * env * (Math.sin(ph1) + 0.5 * Math.sin(ph2) * Math.exp(-t / 0.03));
  }
  // The wires buzz mostly between 1 and 5 kHz: their sizzle stays under the
  // hats' range, so the snare's mid band leads its top band.
  const wires = filterN(whiteNoise(n, rng), 'bandpass', p.wireHz, 1, p.wireQ);
  filterN(wires, 'highpass', 700, 2);
  filterN(wires, 'lowpass', 6000, 3);
  for (let i = 0; i < n; i++) {
    const t = i / SAMPLE_RATE;
    // Brushes: a swish that swells and scatters; sticks: one fast decay.
    const wobble = p.attack > 0 ? 0.75 + 0.25 * Math.sin(2 * Math.PI * 23 * t) : 1;
    wires[i] *= p.wireLevel * 3 * attack(t) * wobble * Math.exp(-t / p.wireDecay);
  }
  addInto(out, wires);
  const crackLen = seconds(0.008);
  const crack = filterN(whiteNoise(crackLen, rng), 'bandpass', 2200, 1, 0.7);
  for (let i = 0; i < crackLen; i++) crack[i] *= Math.exp(-i / (crackLen / 5));
  addInto(out, crack, p.crack * 3);
  if (p.boxHz > 0) biquad(out, 'peak', p.boxHz, 1.2, 6);
  drive(out, p.drive);
  filterN(out, 'lowpass', p.lowpassHz, 2);
  filterN(out, 'highpass', 110, 2);
  room(out, p.room);
  return fadeOut(normalize(out, peakAt(p.level)), 60);
}

// Inharmonic square-wave partials: the classic recipe for a cymbal's metal.
const METAL_RATIOS = [2, 3, 4.16, 5.43, 6.79, 8.21];

export function synthHat(p: HatParams, rng: Rng): Float64Array {
  const n = seconds(p.length);
  const out = new Float64Array(n);
  const phases = METAL_RATIOS.map(() => rng.next());
  for (let i = 0; i < n; i++) {
    const t = i / SAMPLE_RATE;
    let metal = 0;
    for (let k = 0; k < METAL_RATIOS.length; k++) {
      const ph = (phases[k] + p.baseHz * METAL_RATIOS[k] * t) % 1;
      metal += ph < 0.5 ? 1 : -1;
    }
    metal /= METAL_RATIOS.length;
    const noise = rng.next() * 2 - 1;
    const env = Math.exp(-t / p.decay) + p.tailLevel * Math.exp(-t / p.tailDecay);
    out[i] = env * Math.min(1, t / 0.0004) * ((1 - p.noise) * metal + p.noise * noise);
  }
  room(out, p.room);
  filterN(out, 'highpass', p.highpassHz, 3);
  filterN(out, 'lowpass', p.lowpassHz, 1);
  return fadeOut(normalize(out, peakAt(p.level)), 60);
}

/** One voice of one kit, always the same samples for the same key. */
export function synthVoice(voice: VoiceName, params: KitParams, seedKey: string): Float64Array {
  const rng = createRng(seedFrom(seedKey));
  if (voice === 'kick') return synthKick(params.kick, rng);
  if (voice === 'snare') return synthSnare(params.snare, rng);
  return synthHat(params.hat, rng);
}

export function synthKitVoice(kit: KitId, voice: VoiceName): Float64Array {
  return synthVoice(voice, KIT_PARAMS[kit], `${kit}/${voice}`);
}
