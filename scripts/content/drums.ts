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
  room: RoomOptions;
}

export interface KitParams {
  kick: KickParams;
  snare: SnareParams;
  hat: HatParams;
}

// A tight, balanced studio kit: the fallback for everything.
const session: KitParams = {
  kick: { length: 1.4, startHz: 160, endHz: 57, pitchTau: 0.014, decay: 0.26, hold: 0.02, click: 0.18, clickHz: 5000, overtone: 0.12, drive: 0.4, lowpassHz: 9000, room: { size: 1, decay: 0.6, damping: 0.5, mix: 0.08 } },
  snare: { length: 1.2, bodyHz: [188, 332], bodyDecay: 0.07, bodyLevel: 0.75, wireHz: 4200, wireQ: 0.6, wireDecay: 0.14, wireLevel: 0.8, crack: 0.45, attack: 0, drive: 0.5, lowpassHz: 12000, boxHz: 0, room: { size: 1, decay: 0.7, damping: 0.45, mix: 0.16 } },
  hat: { length: 1.0, baseHz: 410, decay: 0.045, tailDecay: 0.16, tailLevel: 0.08, noise: 0.45, highpassHz: 7200, lowpassHz: 16000, room: { size: 0.8, decay: 0.5, damping: 0.4, mix: 0.06 } },
};

// Dead and short: no room, little ring, a hard beater.
const dry: KitParams = {
  kick: { length: 1.1, startHz: 185, endHz: 60, pitchTau: 0.012, decay: 0.13, hold: 0.005, click: 0.3, clickHz: 7000, overtone: 0.05, drive: 0.2, lowpassHz: 10000, room: NO_ROOM },
  snare: { length: 0.9, bodyHz: [215, 365], bodyDecay: 0.035, bodyLevel: 0.85, wireHz: 5200, wireQ: 0.8, wireDecay: 0.06, wireLevel: 0.7, crack: 0.55, attack: 0, drive: 0.2, lowpassHz: 13000, boxHz: 0, room: NO_ROOM },
  hat: { length: 0.9, baseHz: 430, decay: 0.022, tailDecay: 0.05, tailLevel: 0.03, noise: 0.75, highpassHz: 7000, lowpassHz: 13000, room: NO_ROOM },
};

// Small high-tuned bass drum with a felt beater, brushes on the snare, a soft chick.
const jazz: KitParams = {
  kick: { length: 1.6, startHz: 112, endHz: 74, pitchTau: 0.02, decay: 0.38, hold: 0.01, click: 0.05, clickHz: 1800, overtone: 0.3, drive: 0, lowpassHz: 4000, room: { size: 1.3, decay: 0.75, damping: 0.55, mix: 0.15 } },
  snare: { length: 1.5, bodyHz: [245, 410], bodyDecay: 0.05, bodyLevel: 0.4, wireHz: 3600, wireQ: 0.45, wireDecay: 0.24, wireLevel: 1.0, crack: 0.06, attack: 0.022, drive: 0, lowpassHz: 9000, boxHz: 0, room: { size: 1.3, decay: 0.75, damping: 0.6, mix: 0.2 } },
  hat: { length: 1.2, baseHz: 300, decay: 0.055, tailDecay: 0.3, tailLevel: 0.1, noise: 0.15, highpassHz: 6300, lowpassHz: 10500, room: { size: 1.3, decay: 0.65, damping: 0.5, mix: 0.1 } },
};

// Punchy and bright: fast pitch drop, strong beater, high cracking snare, crisp hat.
const funk: KitParams = {
  kick: { length: 1.2, startHz: 240, endHz: 64, pitchTau: 0.012, decay: 0.16, hold: 0.012, click: 0.5, clickHz: 9000, overtone: 0.1, drive: 1.6, lowpassHz: 12000, room: { size: 0.7, decay: 0.5, damping: 0.5, mix: 0.05 } },
  snare: { length: 1.0, bodyHz: [265, 430], bodyDecay: 0.045, bodyLevel: 0.7, wireHz: 5600, wireQ: 0.9, wireDecay: 0.09, wireLevel: 0.8, crack: 0.85, attack: 0, drive: 0.9, lowpassHz: 15000, boxHz: 0, room: { size: 0.7, decay: 0.55, damping: 0.4, mix: 0.08 } },
  hat: { length: 0.9, baseHz: 560, decay: 0.04, tailDecay: 0.1, tailLevel: 0.07, noise: 0.2, highpassHz: 9200, lowpassHz: 19000, room: { size: 0.7, decay: 0.4, damping: 0.4, mix: 0.04 } },
};

// Big: deep boomy kick, fat snare in a large room, loose hats.
const rock: KitParams = {
  kick: { length: 1.8, startHz: 165, endHz: 48, pitchTau: 0.013, decay: 0.38, hold: 0.03, click: 0.3, clickHz: 6000, overtone: 0.15, drive: 0.9, lowpassHz: 9000, room: { size: 2, decay: 0.82, damping: 0.5, mix: 0.22 } },
  snare: { length: 1.8, bodyHz: [172, 295], bodyDecay: 0.12, bodyLevel: 0.9, wireHz: 3800, wireQ: 0.55, wireDecay: 0.22, wireLevel: 0.85, crack: 0.5, attack: 0, drive: 1.0, lowpassHz: 12000, boxHz: 0, room: { size: 2, decay: 0.85, damping: 0.4, mix: 0.35 } },
  hat: { length: 1.5, baseHz: 390, decay: 0.09, tailDecay: 0.42, tailLevel: 0.18, noise: 0.55, highpassHz: 6800, lowpassHz: 15000, room: { size: 1.8, decay: 0.75, damping: 0.4, mix: 0.12 } },
};

// Roomy and a little lo-fi: saturated, darker top, a boxy snare.
const indie: KitParams = {
  kick: { length: 1.5, startHz: 126, endHz: 60, pitchTau: 0.014, decay: 0.3, hold: 0.015, click: 0.1, clickHz: 2500, overtone: 0.25, drive: 3.0, lowpassHz: 3200, room: { size: 1.5, decay: 0.78, damping: 0.7, mix: 0.2 } },
  snare: { length: 1.3, bodyHz: [205, 345], bodyDecay: 0.08, bodyLevel: 0.8, wireHz: 3000, wireQ: 0.7, wireDecay: 0.17, wireLevel: 0.7, crack: 0.3, attack: 0.002, drive: 2.0, lowpassHz: 7500, boxHz: 820, room: { size: 1.5, decay: 0.8, damping: 0.65, mix: 0.28 } },
  hat: { length: 1.1, baseHz: 370, decay: 0.045, tailDecay: 0.2, tailLevel: 0.06, noise: 0.85, highpassHz: 6800, lowpassHz: 9500, room: { size: 1.5, decay: 0.7, damping: 0.6, mix: 0.1 } },
};

export const KIT_PARAMS: Readonly<Record<KitId, KitParams>> = { session, dry, jazz, funk, rock, indie };

/** Peak level of every one-shot: -1 dBFS. */
export const ONE_SHOT_PEAK = 0.89;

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
    const f = p.endHz + (p.startHz - p.endHz) * Math.exp(-t / p.pitchTau);
    phase += (2 * Math.PI * f) / SAMPLE_RATE;
    phase2 += (2 * Math.PI * f * 1.6) / SAMPLE_RATE;
    const env = t < p.hold ? 1 : Math.exp(-(t - p.hold) / p.decay);
    const env2 = Math.exp(-t / (p.decay * 0.35));
    // A 1 ms ramp keeps the start from clicking on its own.
    const ramp = Math.min(1, t / 0.001);
    out[i] = ramp * (env * Math.sin(phase) + p.overtone * env2 * Math.sin(phase2));
  }
  const clickLen = seconds(0.012);
  const click = filterN(whiteNoise(clickLen, rng), 'lowpass', p.clickHz, 2);
  for (let i = 0; i < clickLen; i++) click[i] *= Math.exp(-i / (clickLen / 4));
  addInto(out, click, p.click * 3);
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
  const attack = (t: number) => (p.attack > 0 ? Math.min(1, t / p.attack) ** 2 : Math.min(1, t / 0.0005));
  let ph1 = 0;
  let ph2 = 0;
  for (let i = 0; i < n; i++) {
    const t = i / SAMPLE_RATE;
    const bend = 1 + 0.25 * Math.exp(-t / 0.01);
    ph1 += (2 * Math.PI * p.bodyHz[0] * bend) / SAMPLE_RATE;
    ph2 += (2 * Math.PI * p.bodyHz[1] * bend) / SAMPLE_RATE;
    const env = Math.exp(-t / p.bodyDecay) * attack(t);
    out[i] = p.bodyLevel * env * (Math.sin(ph1) + 0.55 * Math.sin(ph2));
  }
  const wires = filterN(whiteNoise(n, rng), 'bandpass', p.wireHz, 1, p.wireQ);
  biquad(wires, 'highpass', 900);
  for (let i = 0; i < n; i++) {
    const t = i / SAMPLE_RATE;
    // Brushes: a swish that swells and scatters; sticks: one fast decay.
    const wobble = p.attack > 0 ? 0.75 + 0.25 * Math.sin(2 * Math.PI * 23 * t) : 1;
    wires[i] *= p.wireLevel * 3 * attack(t) * wobble * Math.exp(-t / p.wireDecay);
  }
  addInto(out, wires);
  const crackLen = seconds(0.02);
  const crack = filterN(whiteNoise(crackLen, rng), 'highpass', 2500, 2);
  for (let i = 0; i < crackLen; i++) crack[i] *= Math.exp(-i / (crackLen / 5));
  addInto(out, crack, p.crack * 2.5);
  if (p.boxHz > 0) biquad(out, 'peak', p.boxHz, 1.2, 6);
  drive(out, p.drive);
  filterN(out, 'lowpass', p.lowpassHz, 2);
  biquad(out, 'highpass', 70);
  room(out, p.room);
  return fadeOut(normalize(out, ONE_SHOT_PEAK), 60);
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
  return fadeOut(normalize(out, ONE_SHOT_PEAK), 60);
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
