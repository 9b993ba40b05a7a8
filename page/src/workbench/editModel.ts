// The edit model: the analyses derived from the detected groove and the
// user's edits, every edit operation, and the rules for when edits are
// cleared or restored. Pure functions over immutable values: an operation
// that changes nothing returns the model it was given, so a change of
// identity always means a change worth reporting.
import {
  applyFeel,
  gridPosition,
  scaleFeel,
  type FeelScaling,
  round,
  timingStats,
  type GrooveAnalysis,
  type Hit,
  type Voice,
} from '../../engine';
import {
  clampVelocity,
  defaultEditState,
  GRID_DIVS,
  readEditState,
  readSavedBpm,
  type AddedNote,
  type EditState,
  type PendingEdits,
  type PendingMutes,
} from './editState';
import { sameList } from '../ui/sameList';

/** Brightness given to added notes, by voice. */
export const ADDED_NOTE_TILT: Readonly<Record<Voice, number>> = { low: 0.05, mid: 0.42, high: 0.95 };
export const ADDED_NOTE_VELOCITY = 100;
/** The tempo in use while none is set. */
export const DEFAULT_BPM = 120;

export interface EditModel {
  edit: EditState;
  /** The tempo in use is the load's own estimate. */
  bpmEstimated: boolean;
  /** Id of the load request whose audio is in place. */
  pendingLoadId: number | null;
  nextAddedNoteId: number;
  /** Id of the last restored state taken, so none is taken twice. */
  lastRestoreId: number | null;
  pendingEdits: PendingEdits | null;
  pendingMutes: PendingMutes | null;
}

export function initialEditModel(mapId?: string): EditModel {
  return {
    edit: defaultEditState(mapId),
    bpmEstimated: false,
    pendingLoadId: null,
    nextAddedNoteId: 1,
    lastRestoreId: null,
    pendingEdits: null,
    pendingMutes: null,
  };
}

export function sourceBpmOf(edit: EditState): number {
  return edit.bpmOverride ?? DEFAULT_BPM;
}

// ---- derived analyses ----

const isEmpty = (map: object) => Object.keys(map).length === 0;
const has = (map: object, key: number) => Object.prototype.hasOwnProperty.call(map, key);

type EditMaps = Pick<
  EditState,
  'overrides' | 'velOverrides' | 'timeOverrides' | 'addedNotes' | 'removedNotes' | 'removedVoices'
>;

/** The base analysis with the edits applied; every hit carries srcIdx (−1 for added notes). */
export function deriveEditedAnalysis(base: GrooveAnalysis, edits: EditMaps): GrooveAnalysis {
  return deriveEdited(base, edits, null).analysis;
}

/**
 * One derivation of the edited analysis, kept so the next one can hand back
 * the hit records whose inputs did not change: a drag that edits one hit
 * then makes one new record, not one per hit, and the views and the export
 * see every other hit as the very same object.
 */
export interface EditedDerivation {
  base: GrooveAnalysis;
  edits: EditMaps;
  analysis: GrooveAnalysis;
  /** The record made for each detected hit, by source index (absent when removed). */
  bySrc: (Hit | undefined)[];
  byNote: Map<AddedNote, Hit>;
}

/** Keys whose values differ between two maps (none when they are the same map). */
function changedKeys(a: Record<number, unknown>, b: Record<number, unknown>, into: Set<number>): void {
  if (a === b) return;
  for (const k of Object.keys(a)) if (!has(b, Number(k)) || a[Number(k)] !== b[Number(k)]) into.add(Number(k));
  for (const k of Object.keys(b)) if (!has(a, Number(k))) into.add(Number(k));
}

/** Source indices whose own edits differ between a and b: every other detected hit comes out as before. */
function editedSources(a: EditMaps, b: EditMaps): Set<number> {
  const out = new Set<number>();
  changedKeys(a.overrides, b.overrides, out);
  changedKeys(a.velOverrides, b.velOverrides, out);
  changedKeys(a.timeOverrides, b.timeOverrides, out);
  changedKeys(a.removedVoices, b.removedVoices, out);
  return out;
}

function editedHit(base: GrooveAnalysis, edits: EditMaps, h: Hit, i: number): Hit {
  const { overrides, velOverrides, timeOverrides, removedVoices } = edits;
  const { gridPhase, stepSec, bpm } = base;
  const hit: Hit = { ...h, srcIdx: i };
  if (has(overrides, i)) {
    hit.band = overrides[i];
    hit.voices = [overrides[i]];
  }
  if (has(velOverrides, i)) {
    const v = velOverrides[i];
    hit.velocity = v;
    const vels: Partial<Record<Voice, number>> = {};
    for (const voice of hit.voices ?? [hit.band]) vels[voice] = v;
    hit.vels = vels;
  }
  if (has(timeOverrides, i)) {
    hit.time = gridPhase + h.gridIndex * stepSec + timeOverrides[i] / 1000;
    Object.assign(hit, gridPosition(hit.time, gridPhase, stepSec, bpm));
  }
  if (has(removedVoices, i) && removedVoices[i].length > 0) {
    const gone = removedVoices[i];
    const voices = (hit.voices ?? [hit.band]).filter((v) => !gone.includes(v));
    hit.voices = voices;
    if (!voices.includes(hit.band) && voices.length > 0) hit.band = voices[0];
  }
  return hit;
}

function addedHit(base: GrooveAnalysis, note: AddedNote): Hit {
  const pos = gridPosition(note.timeSec, base.gridPhase, base.stepSec, base.bpm);
  return {
    time: note.timeSec,
    velocity: note.velocity,
    amp: note.velocity / 127,
    tilt: ADDED_NOTE_TILT[note.band],
    band: note.band,
    voices: [note.band],
    vels: { [note.band]: note.velocity },
    gridIndex: pos.gridIndex,
    devMs: pos.devMs,
    devTicks: pos.devTicks,
    srcIdx: -1,
    addedId: note.id,
  };
}

/** Edits that move, add or remove hits: the timing statistics are recomputed. */
function isTimingEdited(e: EditMaps): boolean {
  return !isEmpty(e.timeOverrides) || e.addedNotes.length > 0 || !isEmpty(e.removedNotes) || !isEmpty(e.removedVoices);
}

/**
 * The edited analysis of `base` under `edits`, reusing what `prev` (the
 * derivation before, or null) made for the same inputs: a hit record whose
 * base and edits are unchanged comes back as the same object, and when no
 * hit changed at all the same analysis comes back. Equal in value to a fresh
 * derivation either way.
 */
export function deriveEdited(base: GrooveAnalysis, edits: EditMaps, prev: EditedDerivation | null): EditedDerivation {
  const { overrides, velOverrides, timeOverrides, addedNotes, removedNotes, removedVoices } = edits;
  const last = prev && prev.base === base ? prev : null;
  const bySrc: (Hit | undefined)[] = new Array(base.onsets.length);
  const byNote = new Map<AddedNote, Hit>();
  const untouched =
    isEmpty(overrides) &&
    isEmpty(velOverrides) &&
    isEmpty(timeOverrides) &&
    addedNotes.length === 0 &&
    isEmpty(removedNotes) &&
    isEmpty(removedVoices);

  const changed = last ? editedSources(last.edits, edits) : null;
  const hits: Hit[] = [];
  base.onsets.forEach((h, i) => {
    if (has(removedNotes, i)) return;
    const kept = changed && !changed.has(i) ? last?.bySrc[i] : undefined;
    const hit = kept ?? editedHit(base, edits, h, i);
    bySrc[i] = hit;
    if (!untouched && hit.voices.length === 0) return;
    hits.push(hit);
  });
  if (untouched) {
    const analysis = last && sameList(last.analysis.onsets, hits) ? last.analysis : { ...base, onsets: hits };
    return { base, edits, analysis, bySrc, byNote };
  }
  for (const note of addedNotes) {
    const hit = last?.byNote.get(note) ?? addedHit(base, note);
    byNote.set(note, hit);
    hits.push(hit);
  }
  // Stable: equal times keep detected hits before added notes.
  hits.sort((a, b) => a.time - b.time);

  const timingEdited = isTimingEdited(edits);
  if (last && timingEdited === isTimingEdited(last.edits) && sameList(last.analysis.onsets, hits)) {
    return { base, edits, analysis: last.analysis, bySrc, byNote };
  }
  const stats =
    timingEdited && hits.length > 0
      ? timingStats(hits, base.gridPhase, base.bpm)
      : { swingPct: base.swingPct, meanDevMs: base.meanDevMs, tightnessMs: base.tightnessMs };
  return { base, edits, analysis: { ...base, onsets: hits, ...stats }, bySrc, byNote };
}

/** The edited analysis without the hits of muted steps; statistics unchanged. */
export function deriveAudibleAnalysis(
  edited: GrooveAnalysis,
  muteSteps: Record<number, true>,
  gridDiv: number,
): GrooveAnalysis {
  if (isEmpty(muteSteps)) return edited;
  const perBar = gridDiv * 4;
  return { ...edited, onsets: edited.onsets.filter((h) => !has(muteSteps, h.gridIndex % perBar)) };
}

/** Position in the audible analysis → pinned voice, for detected hits with a pin. */
export function derivePinnedBands(audible: GrooveAnalysis, overrides: Record<number, Voice>): Record<number, Voice> {
  const out: Record<number, Voice> = {};
  audible.onsets.forEach((h, k) => {
    if (h.srcIdx !== undefined && h.srcIdx >= 0 && has(overrides, h.srcIdx)) out[k] = overrides[h.srcIdx];
  });
  return out;
}

export function deriveExportAnalysis(audible: GrooveAnalysis, feelTiming: number, feelDynamics: number): GrooveAnalysis {
  return applyFeel(audible, feelTiming, feelDynamics);
}

export type ExportDerivation = FeelScaling;

/** deriveExportAnalysis, scaling again only the hits that are not the same objects as in `prev`. */
export function deriveExport(audible: GrooveAnalysis, feelTiming: number, feelDynamics: number, prev: ExportDerivation | null): ExportDerivation {
  return scaleFeel(audible, feelTiming, feelDynamics, prev);
}

// ---- edit operations ----

/** The analyses an operation may need. */
export interface EditContext {
  base: GrooveAnalysis | null;
  edited: GrooveAnalysis | null;
}

type HitRef = Pick<Hit, 'srcIdx' | 'addedId' | 'band' | 'voices' | 'gridIndex'>;

function addedIdOf(hit: HitRef): number | null {
  return typeof hit.addedId === 'number' ? hit.addedId : null;
}

function srcIdxOf(hit: HitRef): number | null {
  const i = hit.srcIdx;
  return typeof i === 'number' && Number.isInteger(i) && i >= 0 ? i : null;
}

function withEdit(model: EditModel, patch: Partial<EditState>): EditModel {
  return { ...model, edit: { ...model.edit, ...patch } };
}

function withEntry<T>(map: Record<number, T>, key: number, value: T): Record<number, T> {
  return { ...map, [key]: value };
}

function withoutEntry<T>(map: Record<number, T>, key: number): Record<number, T> {
  const out = { ...map };
  delete out[key];
  return out;
}

function updateNote(model: EditModel, id: number, change: (n: AddedNote) => AddedNote): EditModel {
  const i = model.edit.addedNotes.findIndex((n) => n.id === id);
  if (i < 0) return model;
  const next = change(model.edit.addedNotes[i]);
  if (next === model.edit.addedNotes[i]) return model;
  const notes = model.edit.addedNotes.slice();
  notes[i] = next;
  return withEdit(model, { addedNotes: notes });
}

const NEXT_BAND: Record<Voice, Voice> = { low: 'mid', mid: 'high', high: 'low' };
const isVoice = (x: unknown): x is Voice => x === 'low' || x === 'mid' || x === 'high';

/** Added note: low → mid → high → low. Detected hit: pin none → low → mid → high → none. */
export function cycleVoice(model: EditModel, hit: HitRef): EditModel {
  const id = addedIdOf(hit);
  if (id !== null) return updateNote(model, id, (n) => ({ ...n, band: NEXT_BAND[n.band] }));
  const i = srcIdxOf(hit);
  if (i === null) return model;
  const { overrides } = model.edit;
  const pin = has(overrides, i) ? overrides[i] : undefined;
  if (pin === 'high') return withEdit(model, { overrides: withoutEntry(overrides, i) });
  return withEdit(model, { overrides: withEntry(overrides, i, pin ? NEXT_BAND[pin] : 'low') });
}

export function setHitVelocity(model: EditModel, hit: HitRef, velocity: number): EditModel {
  if (!Number.isFinite(velocity)) return model;
  const v = clampVelocity(velocity);
  const id = addedIdOf(hit);
  if (id !== null) return updateNote(model, id, (n) => (n.velocity === v ? n : { ...n, velocity: v }));
  const i = srcIdxOf(hit);
  if (i === null) return model;
  const { velOverrides } = model.edit;
  if (has(velOverrides, i) && velOverrides[i] === v) return model;
  return withEdit(model, { velOverrides: withEntry(velOverrides, i, v) });
}

/** Moves a hit to a new time, and to another voice when one is given. */
export function moveHit(model: EditModel, ctx: EditContext, hit: HitRef, timeSec: number, voice?: Voice): EditModel {
  if (!Number.isFinite(timeSec)) return model;
  const lane = isVoice(voice) ? voice : undefined;
  const id = addedIdOf(hit);
  if (id !== null) {
    return updateNote(model, id, (n) => {
      const t = Math.max(0, timeSec);
      const band = lane ?? n.band;
      return t === n.timeSec && band === n.band ? n : { ...n, timeSec: t, band };
    });
  }
  const i = srcIdxOf(hit);
  const base = ctx.base;
  if (i === null || !base || i >= base.onsets.length) return model;
  const line = base.gridPhase + base.onsets[i].gridIndex * base.stepSec;
  const ms = (timeSec - line) * 1000;
  const { timeOverrides, overrides } = model.edit;
  const sameTime = has(timeOverrides, i) && timeOverrides[i] === ms;
  const sameLane = !lane || (has(overrides, i) && overrides[i] === lane);
  if (sameTime && sameLane) return model;
  const patch: Partial<EditState> = {};
  if (!sameTime) patch.timeOverrides = withEntry(timeOverrides, i, ms);
  if (!sameLane && lane) patch.overrides = withEntry(overrides, i, lane);
  return withEdit(model, patch);
}

/** Sets the hit's deviation from its current grid line to ms. */
export function nudgeHit(model: EditModel, ctx: EditContext, hit: HitRef, ms: number): EditModel {
  const edited = ctx.edited;
  if (!edited || !Number.isFinite(ms) || !Number.isFinite(hit.gridIndex)) return model;
  return moveHit(model, ctx, hit, edited.gridPhase + hit.gridIndex * edited.stepSec + ms / 1000);
}

export function removeHit(model: EditModel, hit: HitRef): EditModel {
  const id = addedIdOf(hit);
  if (id !== null) {
    const notes = model.edit.addedNotes.filter((n) => n.id !== id);
    return notes.length === model.edit.addedNotes.length ? model : withEdit(model, { addedNotes: notes });
  }
  const i = srcIdxOf(hit);
  if (i === null) return model;
  return withEdit(model, { removedNotes: withEntry(model.edit.removedNotes, i, true as const) });
}

/** Takes voices out of a hit; a hit left without voices is removed. */
export function removeVoices(model: EditModel, hit: HitRef, voices: readonly Voice[]): EditModel {
  if (addedIdOf(hit) !== null) return removeHit(model, hit);
  const i = srcIdxOf(hit);
  if (i === null) return model;
  const gone = voices.filter(isVoice);
  const remaining = (hit.voices ?? [hit.band]).filter((v) => !gone.includes(v));
  if (remaining.length === 0) return removeHit(model, hit);
  const earlier = has(model.edit.removedVoices, i) ? model.edit.removedVoices[i] : [];
  const list = [...earlier];
  for (const v of gone) if (!list.includes(v)) list.push(v);
  if (list.length === earlier.length) return model;
  return withEdit(model, { removedVoices: withEntry(model.edit.removedVoices, i, list) });
}

/** Adds a note at velocity 100; its step is unmuted when it was muted. */
export function addNote(model: EditModel, ctx: EditContext, timeSec: number, voice: Voice): EditModel {
  if (!Number.isFinite(timeSec) || !isVoice(voice)) return model;
  const note: AddedNote = { id: model.nextAddedNoteId, timeSec: Math.max(0, timeSec), band: voice, velocity: ADDED_NOTE_VELOCITY };
  const patch: Partial<EditState> = { addedNotes: [...model.edit.addedNotes, note] };
  const edited = ctx.edited;
  if (edited) {
    const perBar = model.edit.gridDiv * 4;
    const step = Math.max(0, round((note.timeSec - edited.gridPhase) / edited.stepSec)) % perBar;
    if (has(model.edit.muteSteps, step)) patch.muteSteps = withoutEntry(model.edit.muteSteps, step);
  }
  return { ...withEdit(model, patch), nextAddedNoteId: model.nextAddedNoteId + 1 };
}

export function toggleStepMute(model: EditModel, step: number): EditModel {
  if (!Number.isInteger(step) || step < 0 || step >= model.edit.gridDiv * 4) return model;
  const { muteSteps } = model.edit;
  return withEdit(model, { muteSteps: has(muteSteps, step) ? withoutEntry(muteSteps, step) : withEntry(muteSteps, step, true as const) });
}

/** Gains 1, layered on, every edit map emptied; the other settings stay. */
export function resetDetection(model: EditModel): EditModel {
  return withEdit(model, {
    gains: { kick: 1, snare: 1, hat: 1 },
    layered: true,
    overrides: {},
    velOverrides: {},
    timeOverrides: {},
    muteSteps: {},
    addedNotes: [],
    removedNotes: {},
    removedVoices: {},
  });
}

// ---- settings and the clearing rules ----

/**
 * What happens to the edits when the analysed buffer, the sensitivity or the
 * grid changes: parked edits of the load whose audio is in place are laid
 * on, else the maps are emptied (the parked ones stay parked).
 */
function settleEdits(model: EditModel, clearEdits: boolean, clearMutes: boolean, hasBuffer: boolean): EditModel {
  let m = model;
  const edit: EditState = { ...m.edit };
  let changed = false;
  if (clearEdits) {
    const p = m.pendingEdits;
    if (p && hasBuffer && p.id === m.pendingLoadId) {
      Object.assign(edit, {
        overrides: p.overrides,
        velOverrides: p.velOverrides,
        timeOverrides: p.timeOverrides,
        addedNotes: p.addedNotes,
        removedNotes: p.removedNotes,
        removedVoices: p.removedVoices,
      });
      const bpm = p.bpmOverride;
      m = {
        ...m,
        pendingEdits: null,
        nextAddedNoteId: 1 + p.addedNotes.reduce((max, n) => Math.max(max, n.id), 0),
        bpmEstimated: bpm !== null ? false : m.bpmEstimated,
      };
      if (bpm !== null) edit.bpmOverride = bpm;
      changed = true;
    } else {
      const e = m.edit;
      if (!isEmpty(e.overrides)) (edit.overrides = {}), (changed = true);
      if (!isEmpty(e.velOverrides)) (edit.velOverrides = {}), (changed = true);
      if (!isEmpty(e.timeOverrides)) (edit.timeOverrides = {}), (changed = true);
      if (e.addedNotes.length > 0) (edit.addedNotes = []), (changed = true);
      if (!isEmpty(e.removedNotes)) (edit.removedNotes = {}), (changed = true);
      if (!isEmpty(e.removedVoices)) (edit.removedVoices = {}), (changed = true);
    }
  }
  if (clearMutes) {
    const p = m.pendingMutes;
    if (p && hasBuffer && p.id === m.pendingLoadId) {
      edit.muteSteps = p.mute;
      m = { ...m, pendingMutes: null };
      changed = true;
    } else if (!isEmpty(m.edit.muteSteps)) {
      edit.muteSteps = {};
      changed = true;
    }
  }
  return changed ? { ...m, edit } : m;
}

export function setSensitivity(model: EditModel, value: number, hasBuffer: boolean): EditModel {
  if (!Number.isFinite(value)) return model;
  const v = Math.min(1, Math.max(0, value));
  if (v === model.edit.sensitivity) return model;
  return settleEdits(withEdit(model, { sensitivity: v }), true, true, hasBuffer);
}

export function setGridDiv(model: EditModel, div: number, hasBuffer: boolean): EditModel {
  if (!GRID_DIVS.includes(div) || div === model.edit.gridDiv) return model;
  return settleEdits(withEdit(model, { gridDiv: div }), false, true, hasBuffer);
}

/** Settings that keep every edit: gains, layered, export map, feel. */
export type PlainSettings = Partial<Pick<EditState, 'gains' | 'layered' | 'mapId' | 'feelTiming' | 'feelDynamics'>>;

export function setSettings(model: EditModel, patch: PlainSettings): EditModel {
  const changed = (Object.keys(patch) as (keyof PlainSettings)[]).some((k) => !Object.is(patch[k], model.edit[k]));
  return changed ? withEdit(model, patch) : model;
}

/** The tempo set by hand (the Source field): no longer the estimate. */
export function setBpmOverride(model: EditModel, bpm: number | null): EditModel {
  if (bpm === model.edit.bpmOverride && !model.bpmEstimated) return model;
  return { ...withEdit(model, { bpmOverride: bpm }), bpmEstimated: false };
}

/** A load begins: the buffer leaves, with its tempo and its edits. */
export function beginLoad(model: EditModel): EditModel {
  const m: EditModel =
    model.edit.bpmOverride === null && !model.bpmEstimated
      ? model
      : { ...withEdit(model, { bpmOverride: null }), bpmEstimated: false };
  return settleEdits(m, true, true, false);
}

export interface LoadedAudio {
  /** The tempo the load settled on, or null (120 in use). */
  bpm: number | null;
  estimated: boolean;
  /** The load request's id; null for dropped or chosen files. */
  loadId: number | null;
}

/** A load's audio is in place: its tempo is set, its id marked, then parked edits of that id are laid on. */
export function finishLoad(model: EditModel, loaded: LoadedAudio): EditModel {
  const m: EditModel = {
    ...(loaded.bpm === model.edit.bpmOverride ? model : withEdit(model, { bpmOverride: loaded.bpm })),
    bpmEstimated: loaded.bpm !== null && loaded.estimated,
    pendingLoadId: loaded.loadId ?? model.pendingLoadId,
  };
  return settleEdits(m, true, true, true);
}

/** The analysed buffer was replaced without a load (a trim). */
export function replaceBuffer(model: EditModel): EditModel {
  return settleEdits(model, true, true, true);
}

const sameGains = (a: EditState['gains'], b: EditState['gains']) =>
  a.kick === b.kick && a.snare === b.snare && a.hat === b.hat;

/**
 * Takes a restored state once per id: its settings at once, its edits and
 * tempo parked for the audio of the load with the same id.
 */
export function takeRestore(model: EditModel, restore: unknown, hasBuffer: boolean): EditModel {
  if (typeof restore !== 'object' || restore === null) return model;
  const id = (restore as { id?: unknown }).id;
  if (typeof id !== 'number' || !Number.isFinite(id) || id === model.lastRestoreId) return model;
  const s = readEditState(restore);
  const prev = model.edit;
  let m: EditModel = {
    ...model,
    lastRestoreId: id,
    pendingEdits: {
      id,
      overrides: s.overrides,
      velOverrides: s.velOverrides,
      timeOverrides: s.timeOverrides,
      addedNotes: s.addedNotes,
      removedNotes: s.removedNotes,
      removedVoices: s.removedVoices,
      bpmOverride: readSavedBpm(s.bpmOverride),
    },
    pendingMutes: { id, mute: s.muteSteps },
    edit: {
      ...prev,
      sensitivity: s.sensitivity,
      gridDiv: s.gridDiv,
      gains: sameGains(s.gains, prev.gains) ? prev.gains : s.gains,
      layered: s.layered,
      mapId: s.mapId,
      feelTiming: s.feelTiming,
      feelDynamics: s.feelDynamics,
    },
  };
  const sensitivityChanged = s.sensitivity !== prev.sensitivity;
  const gridChanged = s.gridDiv !== prev.gridDiv;
  if (sensitivityChanged || gridChanged) m = settleEdits(m, sensitivityChanged, true, hasBuffer);
  return m;
}
