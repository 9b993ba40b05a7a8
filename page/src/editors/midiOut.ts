// Lanes, time window, notes, selection and gesture rules of the MIDI Out roll.
import type { DrumMap, GrooveAnalysis, Hit, Voice } from '../../engine';
import { clamp } from './format';

export const MIDI_VIEW_W = 720;
export const MIDI_VIEW_H = 84;
const LANES_TOP = 5;
const LANES_H = 74;
/** Pointer travel (view units) before a press on a note becomes a move. */
export const MOVE_START_X = 2;
export const MOVE_START_Y = 4;
/** Pointer travel (view units) before a press on empty space becomes a lasso. */
export const LASSO_START = 3;
/** Notes whose x lies this far outside the lasso still count. */
export const LASSO_SLACK_X = 3;

export type LaneKey = Voice | 'all';

export interface Lane {
  key: LaneKey;
  label: string;
}

const VOICES_TOP_DOWN: readonly Voice[] = ['high', 'mid', 'low'];

/** One lane when all three notes are equal, else hat, snare, kick from the top. */
export function midiLanes(map: Pick<DrumMap, 'notes' | 'laneNames'>): Lane[] {
  const { notes, laneNames } = map;
  if (notes.low === notes.mid && notes.mid === notes.high) return [{ key: 'all', label: `${laneNames.low} ${notes.low}` }];
  return VOICES_TOP_DOWN.map((v) => ({ key: v, label: `${laneNames[v]} ${notes[v]}` }));
}

export const laneHeight = (lanes: number): number => LANES_H / Math.max(1, lanes);
export const laneTop = (i: number, lanes: number): number => LANES_TOP + i * laneHeight(lanes);

/** Lane index under a view y, clamped to the lanes. */
export function laneAtY(y: number, lanes: number): number {
  return clamp(Math.floor((y - LANES_TOP) / laneHeight(lanes)), 0, Math.max(0, lanes - 1));
}

/** Lane index of a voice: 0 in single-lane mode. */
export function laneOfBand(band: Voice, lanes: readonly Lane[]): number {
  if (lanes.length === 1) return 0;
  const i = lanes.findIndex((l) => l.key === band);
  return i < 0 ? 0 : i;
}

/** Vertical centre of a note box in a lane. */
export const laneCentreY = (i: number, lanes: number): number => 7 + i * laneHeight(lanes) + (laneHeight(lanes) - 4) / 2;

export interface TimeWindow {
  /** Start time in seconds. */
  m: number;
  /** Span in seconds. */
  g: number;
}

type WindowFields = Pick<GrooveAnalysis, 'onsets' | 'gridPhase' | 'steps' | 'stepSec' | 'duration'>;

/** From the earlier of the grid's start and the first hit, across every grid step. */
export function timeWindow(a: WindowFields): TimeWindow {
  const m = a.onsets.length > 0 ? Math.min(a.gridPhase, a.onsets[0].time) : a.gridPhase;
  const grid = a.steps * a.stepSec;
  const g = (grid === 0 ? a.duration : grid) + (a.gridPhase - m);
  return { m, g };
}

export const xOfTime = (t: number, w: TimeWindow): number => (w.g > 0 ? ((t - w.m) / w.g) * MIDI_VIEW_W : 0);
export const timeOfX = (x: number, w: TimeWindow): number => w.m + clamp(x / MIDI_VIEW_W, 0, 1) * w.g;

export const noteKey = (hit: Pick<Hit, 'addedId' | 'srcIdx'>): string =>
  hit.addedId !== undefined && hit.addedId !== null ? `a${hit.addedId}` : `s${hit.srcIdx ?? -1}`;

export const noteVoiceKey = (hit: Pick<Hit, 'addedId' | 'srcIdx'>, voice: LaneKey): string => `${noteKey(hit)}:${voice}`;

export interface MidiNote {
  key: string;
  hitIndex: number;
  voice: LaneKey;
  lane: number;
  x: number;
  /** The note's velocity: the voice's own when set, else the hit's. */
  q: number;
  added: boolean;
}

/** The notes each hit shows: one in single-lane mode, else one per voice. */
export function midiNotes(a: Pick<GrooveAnalysis, 'onsets'>, lanes: readonly Lane[], win: TimeWindow): MidiNote[] {
  return midiNoteSet(a, lanes, win, null).notes;
}

/** The notes of a list of hits, with what lets the next list reuse them. */
export interface MidiNoteSet {
  onsets: readonly Hit[];
  lanes: readonly Lane[];
  win: TimeWindow;
  notes: MidiNote[];
  /** Per hit, where its notes start in `notes`; one more entry for the end. */
  starts: number[];
}

/**
 * midiNotes, taking the notes of `prev` for every hit record that sits at
 * the same position there under the same lanes and window: an edit under a
 * drag changes one hit, and the others keep their note objects.
 */
export function midiNoteSet(a: Pick<GrooveAnalysis, 'onsets'>, lanes: readonly Lane[], win: TimeWindow, prev: MidiNoteSet | null): MidiNoteSet {
  const single = lanes.length === 1;
  const reuse = prev && prev.lanes === lanes && prev.win === win ? prev : null;
  const notes: MidiNote[] = [];
  const starts: number[] = [];
  a.onsets.forEach((hit, hitIndex) => {
    starts.push(notes.length);
    if (reuse && reuse.onsets[hitIndex] === hit) {
      for (let k = reuse.starts[hitIndex]; k < reuse.starts[hitIndex + 1]; k++) notes.push(reuse.notes[k]);
      return;
    }
    const x = xOfTime(hit.time, win);
    const added = hit.addedId !== undefined && hit.addedId !== null;
    const voices: readonly LaneKey[] = single ? ['all'] : hit.voices && hit.voices.length > 0 ? hit.voices : [hit.band];
    for (const voice of voices) {
      const own = voice === 'all' ? undefined : hit.vels?.[voice];
      notes.push({
        key: noteVoiceKey(hit, voice),
        hitIndex,
        voice,
        lane: voice === 'all' ? 0 : laneOfBand(voice, lanes),
        x,
        q: own ? own : hit.velocity,
        added,
      });
    }
  });
  starts.push(notes.length);
  return { onsets: a.onsets, lanes, win, notes, starts };
}

/** Width of a note box: 45 % of a step, at least 3 units. */
export const noteWidth = (stepSec: number, win: TimeWindow): number =>
  Math.max(3, win.g > 0 ? ((stepSec * 0.45) / win.g) * MIDI_VIEW_W : 0);

/** The selection less keys that no longer name a note: the same set when every key still does. */
export function effectiveSelection(selection: ReadonlySet<string>, notes: readonly MidiNote[]): ReadonlySet<string> {
  if (selection.size === 0) return selection;
  const live = new Set<string>();
  for (const n of notes) if (selection.has(n.key)) live.add(n.key);
  return live.size === selection.size ? selection : live;
}

/** The selection after a press on note k. */
export function pressSelection(effective: ReadonlySet<string>, k: string, additive: boolean): Set<string> {
  if (additive) {
    const out = new Set(effective);
    if (out.has(k)) out.delete(k);
    else out.add(k);
    return out;
  }
  return effective.has(k) ? new Set(effective) : new Set([k]);
}

export interface Rect {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

export const normRect = (ax: number, ay: number, bx: number, by: number): Rect => ({
  x0: Math.min(ax, bx),
  y0: Math.min(ay, by),
  x1: Math.max(ax, bx),
  y1: Math.max(ay, by),
});

/** Keys of notes the rectangle takes in: x within 3 units, lane centre inside. */
export function lassoKeys(notes: readonly MidiNote[], r: Rect, lanes: number): string[] {
  const out: string[] = [];
  for (const n of notes) {
    const cy = laneCentreY(n.lane, lanes);
    if (n.x >= r.x0 - LASSO_SLACK_X && n.x <= r.x1 + LASSO_SLACK_X && cy >= r.y0 && cy <= r.y1) out.push(n.key);
  }
  return out;
}

export interface MovingHit {
  hit: Hit;
  t0: number;
  l0: number;
}

/** Every hit with at least one selected note, with its time and band's lane at the press. */
export function movingHits(a: Pick<GrooveAnalysis, 'onsets'>, notes: readonly MidiNote[], selection: ReadonlySet<string>, lanes: readonly Lane[]): MovingHit[] {
  const seen = new Set<number>();
  const out: MovingHit[] = [];
  for (const n of notes) {
    if (!selection.has(n.key) || seen.has(n.hitIndex)) continue;
    seen.add(n.hitIndex);
    const hit = a.onsets[n.hitIndex];
    out.push({ hit, t0: hit.time, l0: laneOfBand(hit.band, lanes) });
  }
  return out;
}

export interface MoveCall {
  hit: Hit;
  time: number;
  /** The new voice, only when it differs from the hit's band. */
  band?: Voice;
}

/** Where each moving hit goes for a pointer travel of dx units and dl lanes, always from the press state. */
export function moveCalls(moving: readonly MovingHit[], dx: number, dl: number, win: TimeWindow, lanes: readonly Lane[]): MoveCall[] {
  const dt = (dx / MIDI_VIEW_W) * win.g;
  const single = lanes.length === 1;
  return moving.map(({ hit, t0, l0 }) => {
    const time = clamp(t0 + dt, win.m, win.m + win.g);
    if (single) return { hit, time };
    const key = lanes[clamp(l0 + dl, 0, lanes.length - 1)].key as Voice;
    return key !== hit.band ? { hit, time, band: key } : { hit, time };
  });
}

export interface RemoveCall {
  hit: Hit;
  /** The voices to take out, or null to remove the whole hit (single-lane mode). */
  voices: Voice[] | null;
}

/** What Delete does with a selection, hit by hit in the analysis' order. */
export function deleteCalls(a: Pick<GrooveAnalysis, 'onsets'>, notes: readonly MidiNote[], selection: ReadonlySet<string>, single: boolean): RemoveCall[] {
  const byHit = new Map<number, Voice[]>();
  for (const n of notes) {
    if (!selection.has(n.key)) continue;
    const list = byHit.get(n.hitIndex) ?? [];
    if (n.voice !== 'all') list.push(n.voice);
    byHit.set(n.hitIndex, list);
  }
  return [...byHit.keys()]
    .sort((p, q) => p - q)
    .map((i) => ({ hit: a.onsets[i], voices: single ? null : byHit.get(i)! }));
}

/** Key presses aimed at these elements belong to them, not to the roll. */
export function isTextTarget(target: EventTarget | null): boolean {
  const tag = (target as { tagName?: unknown } | null)?.tagName;
  return tag === 'INPUT' || tag === 'SELECT' || tag === 'TEXTAREA';
}

/** Beat lines: every step that starts a beat, accent at bar starts. */
export function midiBeatLines(a: Pick<GrooveAnalysis, 'steps' | 'gridDiv' | 'gridPhase' | 'stepSec'>, win: TimeWindow): { x: number; bar: boolean }[] {
  const out: { x: number; bar: boolean }[] = [];
  if (!(a.gridDiv > 0)) return out;
  for (let n = 0; n <= a.steps; n += a.gridDiv) {
    out.push({ x: xOfTime(a.gridPhase + n * a.stepSec, win), bar: n % (a.gridDiv * 4) === 0 });
  }
  return out;
}

/**
 * React keys of a list of hits that follow each hit through re-sorting, so a
 * hit moved past others re-renders alone; repeats fall back to the position.
 */
export function hitRenderKeys(hits: readonly Pick<Hit, 'addedId' | 'srcIdx'>[]): string[] {
  const seen = new Set<string>();
  return hits.map((h, i) => {
    const k = noteKey(h);
    if (k === 's-1' || seen.has(k)) return `${k}@${i}`;
    seen.add(k);
    return k;
  });
}
