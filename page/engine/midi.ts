// Standard MIDI File writer: one format-0 track of drum notes on channel 10,
// 960 ticks per quarter note, declared 4/4. Pure: bytes in memory, no I/O.
import type { DrumMap } from './drumMaps';
import { round } from './round';
import type { GrooveAnalysis, Hit, Voice } from './types';

export const TICKS_PER_QUARTER = 960;
/** A bar is always four quarters, whatever the grid division. */
export const TICKS_PER_BAR = 4 * TICKS_PER_QUARTER;
/** Notes last a thirty-second note at most. */
export const NOTE_TICKS = 120;
/**
 * The largest tempo value the tempo event's three bytes hold, in
 * microseconds per quarter note (about 3.5763 BPM). Slower tempi are written
 * as this value; see buildMidiFile.
 */
export const MAX_MIDI_TEMPO_US = 0xffffff;

const NOTE_ON_CH10 = 0x99;
const NOTE_OFF_CH10 = 0x89;
const TRACK_NAME_UNITS = 60;

export interface MidiExportOptions {
  /** The map whose notes are written. */
  map: DrumMap;
  /** Track name. */
  name: string;
}

/** The parts of a hit the writer reads; a full Hit fits. */
export type MidiHit = Pick<Hit, 'time' | 'velocity' | 'band'> & {
  voices?: readonly Voice[];
  vels?: Partial<Record<Voice, number>>;
};

/** The parts of an analysis the writer reads; a full GrooveAnalysis fits. */
export type MidiAnalysis = Pick<GrooveAnalysis, 'bpm' | 'duration' | 'gridPhase'> & {
  onsets: readonly MidiHit[];
};

/** One channel event at an absolute tick: status, key, velocity. */
export interface MidiEvent {
  tick: number;
  data: [number, number, number];
}

/**
 * MIDI variable-length quantity: seven bits a byte, most significant group
 * first, bit 7 set on every byte but the last. Throws RangeError for anything
 * but a non-negative safe integer.
 */
export function varLen(n: number): number[] {
  const bytes = new Uint8Array(8);
  return Array.from(bytes.subarray(0, writeVarLen(bytes, 0, n)));
}

/** Writes n as varLen does into out from `at` (a safe integer takes at most 8 bytes); returns the position after it. */
function writeVarLen(out: Uint8Array, at: number, n: number): number {
  if (!Number.isSafeInteger(n) || n < 0) throw new RangeError(`varLen needs a non-negative integer, got ${n}`);
  let size = 1;
  // Division rather than shifts: ticks may pass 2^31 at absurd tempi.
  for (let rest = Math.floor(n / 128); rest > 0; rest = Math.floor(rest / 128)) size++;
  let rest = n;
  for (let i = size - 1; i >= 0; i--) {
    out[at + i] = (i === size - 1 ? 0 : 0x80) | rest % 128;
    rest = Math.floor(rest / 128);
  }
  return at + size;
}

/**
 * One byte per code point: the low seven bits of its first UTF-16 code unit.
 * ASCII is unchanged; anything else loses its high bits (U+00B7 "·" becomes
 * "7"). Meta-event texts have no agreed encoding, so we stay inside ASCII.
 */
export function asciiBytes(text: string): number[] {
  const bytes: number[] = [];
  for (const ch of text) bytes.push(ch.charCodeAt(0) & 0x7f);
  return bytes;
}

function u32be(n: number): number[] {
  return [(n >>> 24) & 0xff, (n >>> 16) & 0xff, (n >>> 8) & 0xff, n & 0xff];
}

function u16be(n: number): number[] {
  return [(n >>> 8) & 0xff, n & 0xff];
}

// A data byte must stay below 128 or the file breaks; 0 would read as a
// note-off. The analysis keeps velocities in 1..127, so this only guards.
function dataVelocity(v: number): number {
  if (!Number.isFinite(v)) return 1;
  return Math.min(127, Math.max(1, round(v)));
}

/**
 * Indices of the ticks sorted by tick; equal ticks keep the order they were
 * appended. When tick × count stays exact, both go into one number and a
 * plain numeric sort does it without calling back into script.
 */
function appendOrderByTick(ticks: readonly number[]): ArrayLike<number> {
  const n = ticks.length;
  let most = 0;
  for (const t of ticks) if (t > most) most = t;
  if (Number.isSafeInteger((most + 1) * n)) {
    const keys = new Float64Array(n);
    for (let i = 0; i < n; i++) keys[i] = ticks[i] * n + i;
    keys.sort();
    const order = new Uint32Array(n);
    for (let i = 0; i < n; i++) order[i] = keys[i] % n;
    return order;
  }
  const order = ticks.map((_, i) => i);
  order.sort((a, b) => ticks[a] - ticks[b] || a - b);
  return order;
}

/**
 * The bytes of a complete Standard MIDI File for the analysis' hits under the
 * map's notes.
 *
 * Tempo: bpm must be a finite number above 0, else RangeError. Tempi so slow
 * that the microseconds per quarter note pass the tempo event's three bytes
 * (at or below about 3.576 BPM) are written as the slowest tempo the file can
 * declare, MAX_MIDI_TEMPO_US; note ticks still follow the real tempo, so every
 * note keeps its place in beats and bars. Hit times, the grid phase and the
 * duration must be finite, else RangeError.
 *
 * A hit sounds the voices of its `voices` list (its `band` when the list is
 * absent); voices the map has no note for are skipped. Velocities outside
 * 1..127 are rounded and clamped into it, since any other byte would corrupt
 * the file.
 */
export function buildMidiFile(analysis: MidiAnalysis, options: MidiExportOptions): Uint8Array {
  const { bpm, duration, gridPhase, onsets } = analysis;
  if (!Number.isFinite(bpm) || bpm <= 0) {
    throw new RangeError(`buildMidiFile: tempo must be above 0 BPM, got ${bpm}`);
  }
  if (!Number.isFinite(duration)) throw new RangeError(`buildMidiFile: bad duration ${duration}`);
  if (!Number.isFinite(gridPhase)) throw new RangeError(`buildMidiFile: bad grid phase ${gridPhase}`);

  const tps = (bpm / 60) * TICKS_PER_QUARTER;
  const endTick = Math.max(TICKS_PER_BAR, Math.ceil(round(duration * tps) / TICKS_PER_BAR) * TICKS_PER_BAR);

  // Events as parallel lists (the file is rebuilt on every edit, so it
  // allocates little): tick, status, key and velocity of each.
  const ticks: number[] = [];
  const statuses: number[] = [];
  const eventKeys: number[] = [];
  const eventVels: number[] = [];
  // One hit's keys in first-seen order with their loudest velocity.
  const hitKeys: number[] = [];
  const hitVels: number[] = [];
  const notes = options.map.notes;
  const addVoice = (hit: MidiHit, voice: Voice) => {
    const key = notes[voice];
    if (key === undefined) return;
    const own = hit.vels?.[voice];
    const velocity = dataVelocity(own ?? hit.velocity);
    const at = hitKeys.indexOf(key);
    if (at < 0) {
      hitKeys.push(key);
      hitVels.push(velocity);
    } else if (velocity > hitVels[at]) hitVels[at] = velocity;
  };
  for (const hit of onsets) {
    if (!Number.isFinite(hit.time)) throw new RangeError(`buildMidiFile: bad hit time ${hit.time}`);
    const tick = Math.max(0, round((hit.time - gridPhase) * tps));
    // Voices that share a key become one note with the louder velocity.
    hitKeys.length = 0;
    hitVels.length = 0;
    if (hit.voices) for (const voice of hit.voices) addVoice(hit, voice);
    else addVoice(hit, hit.band);
    for (let k = 0; k < hitKeys.length; k++) {
      ticks.push(tick, Math.min(tick + NOTE_TICKS, endTick));
      statuses.push(NOTE_ON_CH10, NOTE_OFF_CH10);
      eventKeys.push(hitKeys[k], hitKeys[k]);
      eventVels.push(hitVels[k], 0);
    }
  }
  const order = appendOrderByTick(ticks);

  const tempo = Math.min(MAX_MIDI_TEMPO_US, Math.max(1, round(60_000_000 / bpm)));
  const name = asciiBytes(options.name.slice(0, TRACK_NAME_UNITS));
  // Room for the longest file: a delta takes at most 8 bytes below 2^53.
  const out = new Uint8Array(22 + 4 + name.length + 19 + ticks.length * 11 + 11);
  let at = 0;
  const put = (...bytes: number[]) => {
    for (const b of bytes) out[at++] = b;
  };
  const putVarLen = (n: number) => {
    at = writeVarLen(out, at, n);
  };
  put(...asciiBytes('MThd'), ...u32be(6), ...u16be(0), ...u16be(1), ...u16be(TICKS_PER_QUARTER), ...asciiBytes('MTrk'), 0, 0, 0, 0);
  const bodyStart = at;
  put(0x00, 0xff, 0x03);
  putVarLen(name.length);
  put(...name);
  put(0x00, 0xff, 0x51, 0x03, (tempo >>> 16) & 0xff, (tempo >>> 8) & 0xff, tempo & 0xff);
  put(0x00, 0xff, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08);
  let previous = 0;
  for (let k = 0; k < order.length; k++) {
    const i = order[k];
    putVarLen(ticks[i] - previous);
    out[at++] = statuses[i];
    out[at++] = eventKeys[i];
    out[at++] = eventVels[i];
    previous = ticks[i];
  }
  putVarLen(Math.max(0, endTick - previous));
  put(0xff, 0x2f, 0x00);
  out.set(u32be(at - bodyStart), bodyStart - 4);
  return out.slice(0, at);
}
