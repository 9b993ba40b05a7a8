// The record of every setting and edit of the loaded loop, in key order, with
// its defaults, its JSON text and the reading of a saved one. A saved state
// comes back from the host's project, so it is read field by field: whatever
// is missing or unusable takes its default and never reaches the analysis.
import { AUDIO_EXPORTS, findDrumMap, round, type Voice } from '../../engine';
import { readStored, STORAGE_KEYS, writeStored } from '../storage';

export interface AddedNote {
  /** Unique within the list, ≥ 1. */
  id: number;
  /** Seconds from the buffer start. */
  timeSec: number;
  band: Voice;
  /** Integer 1..127. */
  velocity: number;
}

export interface EditState {
  sensitivity: number;
  gridDiv: number;
  gains: { kick: number; snare: number; hat: number };
  layered: boolean;
  mapId: string;
  bpmOverride: number | null;
  feelTiming: number;
  feelDynamics: number;
  overrides: Record<number, Voice>;
  velOverrides: Record<number, number>;
  timeOverrides: Record<number, number>;
  muteSteps: Record<number, true>;
  addedNotes: AddedNote[];
  removedNotes: Record<number, true>;
  removedVoices: Record<number, Voice[]>;
}

/** The edits of a restored state that wait for their loop's audio. */
export interface PendingEdits {
  id: number;
  overrides: Record<number, Voice>;
  velOverrides: Record<number, number>;
  timeOverrides: Record<number, number>;
  addedNotes: AddedNote[];
  removedNotes: Record<number, true>;
  removedVoices: Record<number, Voice[]>;
  bpmOverride: number | null;
}

/** The step mutes of a restored state, waiting likewise. */
export interface PendingMutes {
  id: number;
  mute: Record<number, true>;
}

export const VOICES: readonly Voice[] = ['low', 'mid', 'high'];
export const GRID_DIVS: readonly number[] = [2, 3, 4, 8];
export const DEFAULT_MAP_ID = 'gm';
export const DEFAULT_FEEL = 100;
export const FEEL_MAX = 150;
export const GAIN_MAX = 2;
/** The Source field's tempo range; typed tempos outside it are not taken. */
export const SOURCE_BPM_MIN = 40;
export const SOURCE_BPM_MAX = 220;
/** Tempos a saved state may bring back; anything else counts as none. */
export const SAVED_BPM_MIN = 20;
export const SAVED_BPM_MAX = 400;
/** Saved time edits and added notes farther out than this are dropped. */
const SAVED_TIME_LIMIT_SEC = 600;

/** A drum-map id or an audio-export id. */
export function isKnownMapId(id: unknown): id is string {
  return typeof id === 'string' && (findDrumMap(id) !== undefined || AUDIO_EXPORTS.some((a) => a.id === id));
}

/** The export choice kept in browser storage, or "gm". */
export function readStoredMapId(): string {
  const stored = readStored(STORAGE_KEYS.map);
  return isKnownMapId(stored) ? stored : DEFAULT_MAP_ID;
}

export function writeStoredMapId(mapId: string): void {
  writeStored(STORAGE_KEYS.map, mapId);
}

export function defaultEditState(mapId: string = DEFAULT_MAP_ID): EditState {
  return {
    sensitivity: 0.5,
    gridDiv: 4,
    gains: { kick: 1, snare: 1, hat: 1 },
    layered: true,
    mapId: isKnownMapId(mapId) ? mapId : DEFAULT_MAP_ID,
    bpmOverride: null,
    feelTiming: DEFAULT_FEEL,
    feelDynamics: DEFAULT_FEEL,
    overrides: {},
    velOverrides: {},
    timeOverrides: {},
    muteSteps: {},
    addedNotes: [],
    removedNotes: {},
    removedVoices: {},
  };
}

function sortedEntries<T>(map: Record<number, T>): [string, T][] {
  return Object.keys(map)
    .map(Number)
    .sort((a, b) => a - b)
    .map((k) => [String(k), map[k]]);
}

function mapObject<T>(map: Record<number, T>, copy: (v: T) => unknown = (v) => v): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of sortedEntries(map)) out[k] = copy(v);
  return out;
}

/** The state as JSON text: keys in field order, maps keyed by the decimal index or step. */
export function editStateJson(s: EditState): string {
  return JSON.stringify({
    sensitivity: s.sensitivity,
    gridDiv: s.gridDiv,
    gains: { kick: s.gains.kick, snare: s.gains.snare, hat: s.gains.hat },
    layered: s.layered,
    mapId: s.mapId,
    bpmOverride: s.bpmOverride ?? null,
    feelTiming: s.feelTiming,
    feelDynamics: s.feelDynamics,
    overrides: mapObject(s.overrides),
    velOverrides: mapObject(s.velOverrides),
    timeOverrides: mapObject(s.timeOverrides),
    muteSteps: mapObject(s.muteSteps),
    addedNotes: s.addedNotes.map((n) => ({ id: n.id, timeSec: n.timeSec, band: n.band, velocity: n.velocity })),
    removedNotes: mapObject(s.removedNotes),
    removedVoices: mapObject(s.removedVoices, (v) => [...v]),
  });
}

// ---- reading a saved state ----

const isObject = (x: unknown): x is Record<string, unknown> => typeof x === 'object' && x !== null && !Array.isArray(x);
const isVoice = (x: unknown): x is Voice => x === 'low' || x === 'mid' || x === 'high';
const finite = (x: unknown): x is number => typeof x === 'number' && Number.isFinite(x);
const clamp = (x: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, x));

export function clampVelocity(v: number): number {
  return clamp(round(v), 1, 127);
}

/** Map entries whose key is a whole number ≥ 0 and whose value reads; the rest are dropped. */
function readMap<T>(x: unknown, read: (v: unknown) => T | undefined): Record<number, T> {
  const out: Record<number, T> = {};
  if (!isObject(x)) return out;
  for (const [key, value] of Object.entries(x)) {
    if (!/^(0|[1-9]\d{0,8})$/.test(key)) continue;
    const v = read(value);
    if (v !== undefined) out[Number(key)] = v;
  }
  return out;
}

function readAddedNotes(x: unknown): AddedNote[] {
  if (!Array.isArray(x)) return [];
  const out: AddedNote[] = [];
  const seen = new Set<number>();
  for (const n of x) {
    if (!isObject(n)) continue;
    const { id, timeSec, band, velocity } = n;
    if (!finite(id) || !Number.isInteger(id) || id < 1 || seen.has(id)) continue;
    if (!finite(timeSec) || timeSec < 0 || timeSec > SAVED_TIME_LIMIT_SEC) continue;
    if (!isVoice(band) || !finite(velocity)) continue;
    seen.add(id);
    out.push({ id, timeSec, band, velocity: clampVelocity(velocity) });
  }
  return out;
}

function readVoiceList(x: unknown): Voice[] | undefined {
  if (!Array.isArray(x)) return undefined;
  const out: Voice[] = [];
  for (const v of x) if (isVoice(v) && !out.includes(v)) out.push(v);
  return out.length > 0 ? out : undefined;
}

/** A saved tempo when it is a usable one, else null. */
export function readSavedBpm(x: unknown): number | null {
  return finite(x) && x >= SAVED_BPM_MIN && x <= SAVED_BPM_MAX ? x : null;
}

/**
 * Reads a saved edit state: every field that is missing or unusable takes
 * its default (the export map "gm"), values are limited to their ranges and
 * map entries that do not read are dropped. Never throws.
 */
export function readEditState(x: unknown): EditState {
  const d = defaultEditState();
  if (!isObject(x)) return d;
  const gains = isObject(x.gains) ? x.gains : {};
  const gain = (v: unknown) => (finite(v) ? clamp(v, 0, GAIN_MAX) : 1);
  const feel = (v: unknown) => (finite(v) ? clamp(v, 0, FEEL_MAX) : DEFAULT_FEEL);
  return {
    sensitivity: finite(x.sensitivity) ? clamp(x.sensitivity, 0, 1) : d.sensitivity,
    gridDiv: GRID_DIVS.includes(x.gridDiv as number) ? (x.gridDiv as number) : d.gridDiv,
    gains: { kick: gain(gains.kick), snare: gain(gains.snare), hat: gain(gains.hat) },
    layered: typeof x.layered === 'boolean' ? x.layered : d.layered,
    mapId: isKnownMapId(x.mapId) ? x.mapId : DEFAULT_MAP_ID,
    bpmOverride: readSavedBpm(x.bpmOverride),
    feelTiming: feel(x.feelTiming),
    feelDynamics: feel(x.feelDynamics),
    overrides: readMap(x.overrides, (v) => (isVoice(v) ? v : undefined)),
    velOverrides: readMap(x.velOverrides, (v) => (finite(v) ? clampVelocity(v) : undefined)),
    timeOverrides: readMap(x.timeOverrides, (v) =>
      finite(v) && Math.abs(v) <= SAVED_TIME_LIMIT_SEC * 1000 ? v : undefined,
    ),
    muteSteps: readMap(x.muteSteps, (v) => (v === true ? (true as const) : undefined)),
    addedNotes: readAddedNotes(x.addedNotes),
    removedNotes: readMap(x.removedNotes, (v) => (v === true ? (true as const) : undefined)),
    removedVoices: readMap(x.removedVoices, readVoiceList),
  };
}
