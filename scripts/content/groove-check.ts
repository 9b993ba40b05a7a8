// How our own analysis reads a starter loop against the hits the generator
// placed: per-voice F-measure, doubled hits, what became of every ghost note,
// and the timing-spread figure next to the same grid fit on the true hits.
import { PlainAudioBuffer } from '../../page/engine/buffer.ts';
import { analyzeGroove, fitGrid } from '../../page/engine/analysis.ts';
import type { DetectedHit, Voice } from '../../page/engine/types.ts';
import type { VoiceName } from './drums.ts';
import { grooveHits, type GroovePlan } from './loops.ts';
import { SAMPLE_RATE } from './wav.ts';

/** A detection this close to a true hit finds it. */
export const MATCH_SEC = 0.02;
/** Two detections of one voice this close together are one hit read twice, unless the truth has two. */
export const DOUBLE_SEC = 0.06;
/** Ghost snares at or under this velocity (1..127) may go unheard without counting as missed. */
export const GHOST_VELOCITY = 40;
/** Hits of different voices closer than this sound as one event. */
const EVENT_SEC = 0.03;

const ENGINE_VOICE: Record<VoiceName, Voice> = { kick: 'low', snare: 'mid', hat: 'high' };
export const CHECK_VOICES: readonly VoiceName[] = ['kick', 'snare', 'hat'];

export interface VoiceScore {
  truth: number;
  found: number;
  matched: number;
  f: number;
  /** Pairs of this voice's detections within DOUBLE_SEC where the truth has one hit. */
  doubles: number;
}

/** One ghost snare and what the analysis made of it. */
export interface GhostRead {
  /** Bar from 1 and the count in it: "2a" is the last sixteenth of beat 2. */
  bar: number;
  count: string;
  /** 1..127 */
  velocity: number;
  /** Other voices struck on the same step. */
  with: VoiceName[];
  /** The voices of the detection that found it, or null when none did. */
  heardAs: VoiceName[] | null;
}

export interface GrooveCheck {
  title: string;
  bpm: number;
  voices: Record<VoiceName, VoiceScore>;
  /** Ghost snares left out of the snare count. */
  ghostsLeftOut: number;
  ghosts: GhostRead[];
  spreadMs: number;
  /** The same grid fit on the true events the analysis found. */
  trueSpreadMs: number;
}

const VOICE_NAME: Record<Voice, VoiceName> = { low: 'kick', mid: 'snare', high: 'hat' };
const SUBDIVISION_NAMES: Record<number, readonly string[]> = { 4: ['', 'e', '&', 'a'], 3: ['', 'trip', 'let'], 2: ['', '&'] };

/** "2a" for the fourth sixteenth of beat 2; "step 5" where the bar does not divide into beats by name. */
export function countName(step: number, steps: number, beatsPerBar: number): string {
  const perBeat = steps / beatsPerBar;
  const names = SUBDIVISION_NAMES[perBeat];
  return names ? `${Math.floor(step / perBeat) + 1}${names[step % perBeat]}` : `step ${step + 1}`;
}

const midiVelocity = (v: number) => Math.max(1, Math.min(127, Math.round(v * 127)));

/** Greedy one-to-one matching in time order: each true hit takes the nearest free detection in reach. */
function matchCount(truth: number[], found: number[]): number {
  const used = new Array<boolean>(found.length).fill(false);
  let matched = 0;
  for (const t of truth) {
    let best = -1;
    for (let i = 0; i < found.length; i++) {
      if (used[i] || Math.abs(found[i] - t) > MATCH_SEC) continue;
      if (best < 0 || Math.abs(found[i] - t) < Math.abs(found[best] - t)) best = i;
    }
    if (best >= 0) {
      used[best] = true;
      matched++;
    }
  }
  return matched;
}

export function checkGroove(plan: GroovePlan, loop: Float32Array | Float64Array): GrooveCheck {
  const buffer = new PlainAudioBuffer({ numberOfChannels: 1, length: loop.length, sampleRate: SAMPLE_RATE });
  buffer.getChannelData(0).set(Float32Array.from(loop));
  const analysis = analyzeGroove(buffer, plan.bpm);
  const hits = grooveHits(plan);
  const nearestOnset = (t: number) => {
    let best: (typeof analysis.onsets)[number] | null = null;
    for (const o of analysis.onsets) if (Math.abs(o.time - t) <= MATCH_SEC && (!best || Math.abs(o.time - t) < Math.abs(best.time - t))) best = o;
    return best;
  };

  const voices = {} as Record<VoiceName, VoiceScore>;
  let ghostsLeftOut = 0;
  const ghostReads: GhostRead[] = [];
  for (const voice of CHECK_VOICES) {
    const all = hits.filter((h) => h.voice === voice);
    const ghosts = voice === 'snare' ? all.filter((h) => midiVelocity(h.velocity) <= GHOST_VELOCITY) : [];
    if (voice === 'snare') ghostsLeftOut = ghosts.length;
    for (const g of ghosts) {
      const heard = nearestOnset(g.pos / SAMPLE_RATE);
      ghostReads.push({
        bar: g.bar + 1,
        count: countName(g.step, g.steps, plan.beatsPerBar),
        velocity: midiVelocity(g.velocity),
        with: hits.filter((h) => h !== g && Math.abs(h.pos - g.pos) / SAMPLE_RATE < EVENT_SEC).map((h) => h.voice),
        heardAs: heard ? heard.voices.map((v) => VOICE_NAME[v]) : null,
      });
    }
    const truth = all.filter((h) => !ghosts.includes(h)).map((h) => h.pos / SAMPLE_RATE);
    const ghostTimes = ghosts.map((h) => h.pos / SAMPLE_RATE);
    const allFound = analysis.onsets.filter((o) => o.voices.includes(ENGINE_VOICE[voice])).map((o) => o.time);
    // A ghost that is heard is neither a miss nor an extra.
    const found = allFound.filter((t) => !ghostTimes.some((g) => Math.abs(g - t) <= MATCH_SEC) || truth.some((u) => Math.abs(u - t) <= MATCH_SEC));
    const matched = matchCount(truth, found);
    const f = truth.length + found.length === 0 ? 1 : (2 * matched) / (truth.length + found.length);
    const allTruth = all.map((h) => h.pos / SAMPLE_RATE);
    let doubles = 0;
    for (let i = 1; i < allFound.length; i++) {
      const a = allFound[i - 1];
      const b = allFound[i];
      if (b - a >= DOUBLE_SEC) continue;
      const inReach = allTruth.filter((t) => t >= a - MATCH_SEC && t <= b + MATCH_SEC).length;
      if (inReach < 2) doubles++;
    }
    voices[voice] = { truth: truth.length, found: found.length, matched, f, doubles };
  }

  // The true hits as the analysis would ideally hear them: voices struck together are one event.
  const events: Array<{ time: number; velocity: number }> = [];
  for (const h of hits) {
    const time = h.pos / SAMPLE_RATE;
    const last = events[events.length - 1];
    if (last && time - last.time < EVENT_SEC) last.velocity = Math.max(last.velocity, midiVelocity(h.velocity));
    else events.push({ time, velocity: midiVelocity(h.velocity) });
  }
  // A ghost nobody hears has no place in the analysis' spread either, so the
  // truth's spread is taken over the events the analysis found.
  const heardEvents = events.filter((e) => nearestOnset(e.time));
  const trueFit = fitGrid(heardEvents as unknown as DetectedHit[], plan.bpm, 4);
  return { title: plan.title, bpm: plan.bpm, voices, ghostsLeftOut, ghosts: ghostReads, spreadMs: analysis.tightnessMs, trueSpreadMs: trueFit.tightnessMs };
}

/** One line per starter, for the report and the test log. */
export function checkTable(checks: readonly GrooveCheck[]): string {
  const head = 'starter              bpm  kick F (m/t/d)       snare F (m/t/d)      hat F (m/t/d)        dbl  ghosts  spread  true';
  const cell = (s: VoiceScore) => `${s.f.toFixed(3)} (${s.matched}/${s.truth}/${s.found})`.padEnd(21);
  const rows = checks.map(
    (c) =>
      `${c.title.padEnd(20)} ${String(c.bpm).padStart(3)}  ${cell(c.voices.kick)}${cell(c.voices.snare)}${cell(c.voices.hat)}` +
      `${String(CHECK_VOICES.reduce((n, v) => n + c.voices[v].doubles, 0)).padStart(3)}  ${String(c.ghostsLeftOut).padStart(6)}  ` +
      `${c.spreadMs.toFixed(1).padStart(6)}  ${c.trueSpreadMs.toFixed(1).padStart(4)}`,
  );
  return [head, ...rows].join('\n');
}

/** Per starter with ghost notes: how many the analysis read as a snare, as something else, or not at all; then each one. */
export function ghostTable(checks: readonly GrooveCheck[]): string {
  const lines = [`ghost snares (velocity ${GHOST_VELOCITY} or less) and what our analysis reads at each`];
  for (const c of checks) {
    if (c.ghosts.length === 0) continue;
    const asSnare = c.ghosts.filter((g) => g.heardAs?.includes('snare'));
    const otherwise = c.ghosts.filter((g) => g.heardAs && !g.heardAs.includes('snare'));
    const alone = c.ghosts.filter((g) => g.with.length === 0);
    lines.push(
      `${c.title}: ${c.ghosts.length} ghosts, ${asSnare.length} read as snare, ${otherwise.length} only as another voice, ` +
        `${c.ghosts.length - asSnare.length - otherwise.length} missed; alone on their step ${alone.length}, ` +
        `of those ${alone.filter((g) => g.heardAs?.includes('snare')).length} read as snare`,
    );
    for (const g of c.ghosts) {
      const struck = g.with.length ? `with ${[...new Set(g.with)].join('+')}` : 'alone';
      lines.push(`  bar ${g.bar} ${g.count.padEnd(6)} v${String(g.velocity).padEnd(4)}${struck.padEnd(16)}${g.heardAs ? g.heardAs.join('+') : 'missed'}`);
    }
  }
  return lines.join('\n');
}
