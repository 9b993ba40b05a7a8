import { describe, expect, it } from 'vitest';
import { applyFeel, fitGrid, type DetectedHit, type GrooveAnalysis, type Hit, type Voice } from '../../engine';
import {
  addNote,
  beginLoad,
  cycleVoice,
  deriveAudibleAnalysis,
  deriveEdited,
  deriveEditedAnalysis,
  deriveExport,
  deriveExportAnalysis,
  derivePinnedBands,
  finishLoad,
  initialEditModel,
  moveHit,
  nudgeHit,
  removeHit,
  removeVoices,
  replaceBuffer,
  resetDetection,
  setBpmOverride,
  setGridDiv,
  setHitVelocity,
  setSensitivity,
  setSettings,
  takeRestore,
  toggleStepMute,
  type EditedDerivation,
  type EditModel,
  type ExportDerivation,
} from './editModel';
import { editStateJson, readEditState, type EditState } from './editState';

// 120 BPM, sixteenths: one step is 0.125 s. Hits slightly off the grid so
// the fit has something to measure.
function detected(time: number, voices: Voice[], velocity = 100): DetectedHit {
  const vels: Partial<Record<Voice, number>> = {};
  for (const v of voices) vels[v] = velocity;
  return {
    time,
    velocity,
    amp: 0.5,
    tilt: 0.4,
    band: voices[0],
    voices,
    vels,
    scores: { kick: 0, snare: 0, hat: 0 },
    origin: 'wide',
    bands: { sub: 0, body: 0, crack: 0, air: 0 },
  };
}

function baseAnalysis(): GrooveAnalysis {
  const hits = [
    detected(0.0, ['low', 'high']),
    detected(0.128, ['high'], 60),
    detected(0.25, ['low']),
    detected(0.502, ['mid'], 110),
    detected(0.752, ['high'], 70),
    detected(1.006, ['low', 'high'], 120),
  ];
  const fit = fitGrid(hits, 120, 4);
  return {
    ...fit,
    bpm: 120,
    gridDiv: 4,
    flux: [],
    fluxHopSec: 256 / 44100,
    peaksHi: [],
    tone: [],
    duration: 2,
  };
}

const BASE = baseAnalysis();

/** The model with a buffer in place, plus every derived analysis. */
function derive(model: EditModel) {
  const e = model.edit;
  const edited = deriveEditedAnalysis(BASE, e);
  const audible = deriveAudibleAnalysis(edited, e.muteSteps, e.gridDiv);
  return { edited, audible, ctx: { base: BASE, edited } };
}

const hitOf = (model: EditModel, srcIdx: number): Hit => derive(model).edited.onsets.find((h) => h.srcIdx === srcIdx)!;
const fresh = () => initialEditModel();

describe('edited analysis', () => {
  it('without edits is the base with source indices, statistics untouched', () => {
    const { edited, audible } = derive(fresh());
    expect(edited.onsets.map((h) => h.srcIdx)).toEqual([0, 1, 2, 3, 4, 5]);
    expect(edited.onsets.map((h) => h.time)).toEqual(BASE.onsets.map((h) => h.time));
    expect(audible).toBe(edited);
    expect([edited.swingPct, edited.meanDevMs, edited.tightnessMs]).toEqual([BASE.swingPct, BASE.meanDevMs, BASE.tightnessMs]);
  });

  it('cycles a detected snare through low, mid, high and back to its detected voices', () => {
    let m = fresh();
    const seen: [Voice, Voice[]][] = [];
    for (let i = 0; i < 4; i++) {
      m = cycleVoice(m, hitOf(m, 3));
      const h = hitOf(m, 3);
      seen.push([h.band, h.voices]);
    }
    expect(seen).toEqual([
      ['low', ['low']],
      ['mid', ['mid']],
      ['high', ['high']],
      ['mid', ['mid']],
    ]);
    expect(m.edit.overrides).toEqual({});
  });

  it('a pinned layered hit keeps one voice and a set velocity reaches that voice alone', () => {
    let m = cycleVoice(fresh(), hitOf(fresh(), 0)); // kick+hat → pinned kick
    m = setHitVelocity(m, hitOf(m, 0), 33.6);
    const h = hitOf(m, 0);
    expect([h.band, h.voices, h.velocity, h.vels]).toEqual(['low', ['low'], 34, { low: 34 }]);
    expect(derivePinnedBands(derive(m).audible, m.edit.overrides)).toEqual({ 0: 'low' });
    // Pins and velocities alone leave the statistics alone.
    expect(derive(m).edited.meanDevMs).toBe(BASE.meanDevMs);
  });

  it('a hit moved more than half a step goes to the nearer line; nudging to 0 sits on it exactly', () => {
    let m = moveHit(fresh(), derive(fresh()).ctx, hitOf(fresh(), 2), BASE.gridPhase + 2 * BASE.stepSec + 0.08); // nearer step 3
    let h = hitOf(m, 2);
    expect(h.gridIndex).toBe(3);
    expect(h.devMs).toBeCloseTo(-45, 9);
    expect(derive(m).edited.meanDevMs).not.toBe(BASE.meanDevMs);

    m = nudgeHit(fresh(), derive(fresh()).ctx, hitOf(fresh(), 3), 0);
    h = hitOf(m, 3);
    expect(h.time).toBe(BASE.gridPhase + 4 * BASE.stepSec);
    expect([h.gridIndex, h.devMs, h.devTicks]).toEqual([4, 0, 0]);

    m = nudgeHit(m, derive(m).ctx, hitOf(m, 3), -7);
    expect(hitOf(m, 3).devMs).toBeCloseTo(-7, 9);
  });

  it('moving to another lane pins the voice; added notes move freely', () => {
    let m = moveHit(fresh(), derive(fresh()).ctx, hitOf(fresh(), 1), 0.125, 'mid');
    expect(hitOf(m, 1).voices).toEqual(['mid']);
    m = addNote(m, derive(m).ctx, 1.5, 'low');
    const added = derive(m).edited.onsets.find((h) => h.addedId === 1)!;
    m = moveHit(m, derive(m).ctx, added, 1.25, 'high');
    expect(m.edit.addedNotes).toEqual([{ id: 1, timeSec: 1.25, band: 'high', velocity: 100 }]);
  });

  it('removing voices keeps a list without repeats, and removing the last one removes the hit', () => {
    let m = removeVoices(fresh(), hitOf(fresh(), 0), ['high']);
    m = removeVoices(m, hitOf(m, 0), ['high']);
    expect(m.edit.removedVoices).toEqual({ 0: ['high'] });
    expect(hitOf(m, 0).voices).toEqual(['low']);
    m = removeVoices(m, hitOf(m, 0), ['low']);
    expect(m.edit.removedNotes).toEqual({ 0: true });
    expect(derive(m).edited.onsets.some((h) => h.srcIdx === 0)).toBe(false);
    // The band follows the first voice left.
    m = removeVoices(fresh(), hitOf(fresh(), 5), ['low']);
    expect([hitOf(m, 5).band, hitOf(m, 5).voices]).toEqual(['high', ['high']]);
  });

  it('added notes join in time order with their own fields; removing every hit keeps the base statistics', () => {
    let m = addNote(fresh(), derive(fresh()).ctx, 0.375, 'mid');
    m = addNote(m, derive(m).ctx, 0.502, 'high'); // same time as hit 3: after it
    const { edited } = derive(m);
    expect(edited.onsets.map((h) => [h.srcIdx, h.addedId])).toEqual([
      [0, undefined], [1, undefined], [2, undefined], [-1, 1], [3, undefined], [-1, 2], [4, undefined], [5, undefined],
    ]);
    expect(edited.onsets[3]).toMatchObject({ time: 0.375, velocity: 100, amp: 100 / 127, tilt: 0.42, band: 'mid', voices: ['mid'], vels: { mid: 100 } });
    expect(edited.steps).toBe(BASE.steps);
    expect(m.nextAddedNoteId).toBe(3);

    for (const h of derive(m).edited.onsets) m = removeHit(m, h);
    expect(derive(m).edited.onsets).toEqual([]);
    expect([derive(m).edited.swingPct, derive(m).edited.tightnessMs]).toEqual([BASE.swingPct, BASE.tightnessMs]);
  });

  it('muting drops the step from the audible and export analyses, not from the edited one or the statistics', () => {
    let m = toggleStepMute(fresh(), 2);
    const { edited, audible } = derive(m);
    expect(edited.onsets).toHaveLength(6);
    expect(audible.onsets.map((h) => h.srcIdx)).toEqual([0, 1, 3, 4, 5]);
    expect([audible.swingPct, audible.meanDevMs, audible.tightnessMs]).toEqual([BASE.swingPct, BASE.meanDevMs, BASE.tightnessMs]);
    expect(deriveExportAnalysis(audible, 50, 100).onsets).toHaveLength(5);
    expect(deriveExportAnalysis(audible, 50, 100)).toEqual(applyFeel(audible, 50, 100));
    // An added note on a muted step unmutes it (step 2 of the next bar).
    m = addNote(m, derive(m).ctx, BASE.gridPhase + 18 * BASE.stepSec, 'low');
    expect(m.edit.muteSteps).toEqual({});
    m = toggleStepMute(m, 16); // outside one bar of sixteenths
    expect(m.edit.muteSteps).toEqual({});
  });

  it('operations on hits that are neither detected nor added, or without analyses, change nothing', () => {
    const stray = { ...hitOf(fresh(), 1), srcIdx: undefined };
    const gone = { ...hitOf(fresh(), 1), srcIdx: 99 };
    const m = fresh();
    const none = { base: null, edited: null };
    for (const next of [
      cycleVoice(m, stray),
      setHitVelocity(m, stray, 50),
      setHitVelocity(m, hitOf(m, 1), NaN),
      removeHit(m, stray),
      moveHit(m, none, hitOf(m, 1), 0.2),
      moveHit(m, derive(m).ctx, gone, 0.2),
      nudgeHit(m, none, hitOf(m, 1), 3),
      removeHit(m, { ...hitOf(m, 1), srcIdx: -1, addedId: 7 }),
    ]) {
      expect(next).toBe(m);
    }
  });
});

describe('derivations that reuse the one before', () => {
  // Each step edits the model; the chained derivation must equal a fresh one.
  const steps: [string, (m: EditModel) => EditModel][] = [
    ['velocity of hit 1', (m) => setHitVelocity(m, hitOf(m, 1), 90)],
    ['the same velocity again', (m) => setHitVelocity(m, hitOf(m, 1), 90)],
    ['nudge hit 3', (m) => nudgeHit(m, derive(m).ctx, hitOf(m, 3), 9)],
    ['nudge hit 3 past hit 4', (m) => moveHit(m, derive(m).ctx, hitOf(m, 3), 0.76)],
    ['add a note', (m) => addNote(m, derive(m).ctx, 0.3, 'mid')],
    ['velocity of the added note', (m) => setHitVelocity(m, derive(m).edited.onsets.find((h) => h.addedId === 1)!, 30)],
    ['pin hit 0', (m) => cycleVoice(m, hitOf(m, 0))],
    ['remove a voice of hit 5', (m) => removeVoices(m, hitOf(m, 5), ['low'])],
    ['remove hit 2', (m) => removeHit(m, hitOf(m, 2))],
    ['mute step 4', (m) => toggleStepMute(m, 4)],
    ['reset', resetDetection],
  ];

  it.each([
    [60, 40],
    [80, 100],
  ])('equal a fresh derivation after every edit, keeping the records of hits the edit left alone (feel %i/%i)', (timing, dynamics) => {
    let m = fresh();
    let edited: EditedDerivation = deriveEdited(BASE, m.edit, null);
    let scaled: ExportDerivation = deriveExport(deriveAudibleAnalysis(edited.analysis, m.edit.muteSteps, 4), timing, dynamics, null);
    for (const [what, step] of steps) {
      const next = step(m);
      const before = edited.analysis.onsets;
      edited = deriveEdited(BASE, next.edit, edited);
      const audible = deriveAudibleAnalysis(edited.analysis, next.edit.muteSteps, 4);
      scaled = deriveExport(audible, timing, dynamics, scaled);
      expect(edited.analysis, what).toEqual(deriveEditedAnalysis(BASE, next.edit));
      expect(scaled.analysis, what).toEqual(applyFeel(deriveAudibleAnalysis(deriveEditedAnalysis(BASE, next.edit), next.edit.muteSteps, 4), timing, dynamics));
      // Records of hits whose own edits did not change are the same objects.
      for (const h of edited.analysis.onsets) {
        const i = h.srcIdx!;
        const untouched =
          i >= 0 &&
          next.edit.velOverrides[i] === m.edit.velOverrides[i] &&
          next.edit.timeOverrides[i] === m.edit.timeOverrides[i] &&
          next.edit.overrides[i] === m.edit.overrides[i] &&
          next.edit.removedVoices[i] === m.edit.removedVoices[i];
        if (untouched && what !== 'reset') expect(before.includes(h), `${what}: hit ${i}`).toBe(true);
      }
      m = next;
    }
  });

  it('a change that changes nothing keeps the model, and with it every analysis', () => {
    let m = setHitVelocity(fresh(), hitOf(fresh(), 1), 90);
    m = nudgeHit(m, derive(m).ctx, hitOf(m, 3), 9);
    m = addNote(m, derive(m).ctx, 0.3, 'mid');
    const added = derive(m).edited.onsets.find((h) => h.addedId === 1)!;
    for (const next of [
      setHitVelocity(m, hitOf(m, 1), 90),
      nudgeHit(m, derive(m).ctx, hitOf(m, 3), 9),
      moveHit(m, derive(m).ctx, added, 0.3, 'mid'),
      setHitVelocity(m, added, 100),
    ]) {
      expect(next).toBe(m);
    }
    // The same inputs again hand back the same analysis; feel scaling likewise.
    const once = deriveEdited(BASE, m.edit, null);
    const twice = deriveEdited(BASE, { ...m.edit, velOverrides: { ...m.edit.velOverrides } }, once);
    expect(twice.analysis).toBe(once.analysis);
    const scaled = deriveExport(once.analysis, 80, 100, null);
    const again = deriveExport({ ...once.analysis }, 80, 100, scaled);
    expect(again.analysis.onsets.every((h, k) => h === scaled.analysis.onsets[k])).toBe(true);
    expect(deriveExport(once.analysis, 100, 100, null).analysis).toBe(once.analysis);
  });
});

describe('clearing rules', () => {
  function edited(): EditModel {
    let m = cycleVoice(fresh(), hitOf(fresh(), 1));
    m = setHitVelocity(m, hitOf(m, 2), 20);
    m = addNote(m, derive(m).ctx, 1.2, 'mid');
    return toggleStepMute(m, 5);
  }
  const editsKept = (m: EditModel) => Object.keys(m.edit.overrides).length > 0 && m.edit.addedNotes.length === 1;
  const mutesKept = (m: EditModel) => Object.keys(m.edit.muteSteps).length > 0;

  it.each([
    ['sensitivity', (m: EditModel) => setSensitivity(m, 0.7, true), false, false],
    ['grid division', (m: EditModel) => setGridDiv(m, 3, true), true, false],
    ['gains', (m: EditModel) => setSettings(m, { gains: { kick: 1.5, snare: 1, hat: 1 } }), true, true],
    ['layered', (m: EditModel) => setSettings(m, { layered: false }), true, true],
    ['map and feel', (m: EditModel) => setSettings(m, { mapId: 'bfd', feelTiming: 40 }), true, true],
    ['tempo', (m: EditModel) => setBpmOverride(m, 96), true, true],
    ['new buffer', (m: EditModel) => replaceBuffer(m), false, false],
    ['load', (m: EditModel) => beginLoad(m), false, false],
  ])('%s', (_name, change, keepsEdits, keepsMutes) => {
    const m = change(edited());
    expect([editsKept(m), mutesKept(m)]).toEqual([keepsEdits, keepsMutes]);
  });

  it('the same value again is no change at all', () => {
    const m = edited();
    expect(setSensitivity(m, 0.5, true)).toBe(m);
    expect(setGridDiv(m, 4, true)).toBe(m);
    expect(setGridDiv(m, 5, true)).toBe(m);
    expect(setSettings(m, { layered: true, mapId: 'gm' })).toBe(m);
  });

  it('reset empties all seven maps, restores gains and layered, keeps the rest', () => {
    let m = edited();
    m = removeHit(m, hitOf(m, 0));
    m = removeVoices(m, hitOf(m, 5), ['high']);
    m = moveHit(m, derive(m).ctx, hitOf(m, 3), 0.51);
    m = setSettings(m, { gains: { kick: 0.2, snare: 2, hat: 1 }, layered: false, mapId: 'agr', feelTiming: 10, feelDynamics: 140 });
    m = setGridDiv(setSensitivity(setBpmOverride(m, 90), 0.8, true), 8, true);
    const r = resetDetection(m).edit;
    const d = initialEditModel().edit;
    expect(r).toEqual({ ...d, sensitivity: 0.8, gridDiv: 8, bpmOverride: 90, mapId: 'agr', feelTiming: 10, feelDynamics: 140 });
    expect(deriveEditedAnalysis(BASE, r).onsets.map((h) => [h.band, h.velocity, h.time])).toEqual(
      BASE.onsets.map((h) => [h.band, h.velocity, h.time]),
    );
  });
});

describe('restoring', () => {
  const saved = (over: Partial<Record<keyof EditState, unknown>> = {}) => ({
    ...initialEditModel().edit,
    sensitivity: 0.6,
    gridDiv: 3,
    mapId: 'bfd',
    feelTiming: 80,
    bpmOverride: 101,
    overrides: { 1: 'mid' },
    velOverrides: { 2: 90 },
    timeOverrides: { 3: -4 },
    muteSteps: { 2: true },
    addedNotes: [{ id: 4, timeSec: 0.9, band: 'low', velocity: 77 }],
    removedNotes: { 4: true },
    removedVoices: { 0: ['high'] },
    ...over,
  });

  it('settings at once, edits and tempo once the audio of the same id is in place', () => {
    let m = takeRestore(fresh(), { id: -1, ...saved() }, false);
    expect([m.edit.sensitivity, m.edit.gridDiv, m.edit.mapId, m.edit.feelTiming]).toEqual([0.6, 3, 'bfd', 80]);
    expect(m.edit.overrides).toEqual({});
    m = beginLoad(m);
    expect(m.pendingEdits?.id).toBe(-1);
    m = finishLoad(m, { bpm: 118.3, estimated: true, loadId: -1 });
    expect(m.pendingLoadId).toBe(-1);
    expect(m.edit).toMatchObject({
      bpmOverride: 101,
      overrides: { 1: 'mid' },
      velOverrides: { 2: 90 },
      timeOverrides: { 3: -4 },
      muteSteps: { 2: true },
      removedNotes: { 4: true },
      removedVoices: { 0: ['high'] },
    });
    expect([m.bpmEstimated, m.nextAddedNoteId, m.pendingEdits, m.pendingMutes]).toEqual([false, 5, null, null]);
    // Taken once: the same id again changes nothing; a later sensitivity change clears as usual.
    expect(takeRestore(m, { id: -1, ...saved() }, true)).toBe(m);
    expect(setSensitivity(m, 0.2, true).edit.overrides).toEqual({});
  });

  it('a missing map and feel take their defaults; a null tempo keeps the load\'s own', () => {
    const s: Record<string, unknown> = saved({ bpmOverride: null, mapId: 'nonsense' });
    delete s.feelTiming;
    let m = takeRestore(fresh(), { id: 500000, ...s }, false);
    expect([m.edit.mapId, m.edit.feelTiming]).toEqual(['gm', 100]);
    m = finishLoad(beginLoad(m), { bpm: 97.5, estimated: true, loadId: 500000 });
    expect([m.edit.bpmOverride, m.bpmEstimated]).toEqual([97.5, true]);
    expect(takeRestore(fresh(), { id: 1, gridDiv: 3 }, false).edit.mapId).toBe('gm');
  });

  it('edits wait for their own load: a dropped file or a failed load leaves them parked, a newer restore replaces them', () => {
    let m = takeRestore(fresh(), { id: -11, ...saved() }, false);
    m = finishLoad(beginLoad(m), { bpm: 120, estimated: false, loadId: null }); // a dropped file
    expect([m.edit.overrides, m.pendingEdits?.id]).toEqual([{}, -11]);
    m = finishLoad(beginLoad(m), { bpm: 120, estimated: false, loadId: -21 }); // another request's audio
    expect(m.edit.overrides).toEqual({});
    m = takeRestore(m, { id: -31, ...saved({ overrides: { 0: 'high' } }) }, true);
    m = finishLoad(beginLoad(m), { bpm: null, estimated: false, loadId: -31 });
    expect(m.edit.overrides).toEqual({ 0: 'high' });
  });

  it('reads malformed saved states field by field', () => {
    expect(readEditState('not an object')).toEqual(initialEditModel().edit);
    const r = readEditState({
      sensitivity: 7,
      gridDiv: 5,
      gains: { kick: -1, snare: 'x' },
      layered: 'yes',
      bpmOverride: 1e9,
      feelDynamics: 900,
      overrides: { 1: 'mid', '-2': 'low', x: 'high', 3: 'cowbell' },
      velOverrides: { 0: 300, 1: NaN },
      timeOverrides: { 0: 'late', 1: 5 },
      muteSteps: { 1: true, 2: 1 },
      addedNotes: [{ id: 1, timeSec: 1, band: 'low', velocity: 90 }, { id: 1, timeSec: 2, band: 'low', velocity: 90 }, null, { id: 0 }],
      removedNotes: [true],
      removedVoices: { 2: ['mid', 'mid', 'bass'], 3: [] },
    });
    expect(r).toEqual({
      ...initialEditModel().edit,
      sensitivity: 1,
      gains: { kick: 0, snare: 1, hat: 1 },
      feelDynamics: 150,
      overrides: { 1: 'mid' },
      velOverrides: { 0: 127 },
      timeOverrides: { 1: 5 },
      muteSteps: { 1: true },
      addedNotes: [{ id: 1, timeSec: 1, band: 'low', velocity: 90 }],
      removedVoices: { 2: ['mid'] },
    });
  });
});

describe('JSON text', () => {
  it('keeps field order, decimal keys and a null tempo, and reads back to the same state', () => {
    let m = toggleStepMute(cycleVoice(fresh(), hitOf(fresh(), 3)), 10);
    m = toggleStepMute(m, 2);
    const text = editStateJson(m.edit);
    expect(Object.keys(JSON.parse(text))).toEqual([
      'sensitivity', 'gridDiv', 'gains', 'layered', 'mapId', 'bpmOverride', 'feelTiming', 'feelDynamics',
      'overrides', 'velOverrides', 'timeOverrides', 'muteSteps', 'addedNotes', 'removedNotes', 'removedVoices',
    ]);
    expect(text).toContain('"bpmOverride":null');
    expect(text).toContain('"muteSteps":{"2":true,"10":true}');
    expect(readEditState(JSON.parse(text))).toEqual(m.edit);
  });
});
