// The edit model inside the workbench: its state, its analyses (each
// recomputed only when its own inputs change) and its operations bound to
// the current analyses.
import { useCallback, useMemo, useRef, useState, type Dispatch, type SetStateAction } from 'react';
import { analyzeGroove, type GrooveAnalysis, type Hit, type Voice } from '../../engine';
import * as model from './editModel';
import { readStoredMapId } from './editState';

export interface EditOperations {
  cycleVoice: (hit: Hit) => void;
  setHitVelocity: (hit: Hit, velocity: number) => void;
  moveHit: (hit: Hit, timeSec: number, voice?: Voice) => void;
  nudgeHit: (hit: Hit, ms: number) => void;
  removeHit: (hit: Hit) => void;
  removeVoices: (hit: Hit, voices: Voice[]) => void;
  addNote: (timeSec: number, voice: Voice) => void;
  toggleStepMute: (step: number) => void;
  resetDetection: () => void;
}

export interface EditModelView {
  state: model.EditModel;
  setState: Dispatch<SetStateAction<model.EditModel>>;
  sourceBpm: number;
  baseAnalysis: GrooveAnalysis | null;
  editedAnalysis: GrooveAnalysis | null;
  audibleAnalysis: GrooveAnalysis | null;
  pinnedBands: Record<number, Voice>;
  exportAnalysis: GrooveAnalysis | null;
  ops: EditOperations;
}

const NO_PINS: Record<number, Voice> = {};

function sameRecord<T>(a: Record<number, T>, b: Record<number, T>): boolean {
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((k) => Object.prototype.hasOwnProperty.call(b, k) && a[k as unknown as number] === b[k as unknown as number]);
}

/** The base analysis, or null without a buffer or when the buffer cannot be analysed. */
function analyse(buffer: AudioBuffer | null, bpm: number, gridDiv: number, options: Parameters<typeof analyzeGroove>[3]) {
  if (!buffer) return null;
  try {
    return analyzeGroove(buffer, bpm, gridDiv, options);
  } catch (err) {
    console.error('analysis failed:', err);
    return null;
  }
}

export function useEditModel(sourceBuffer: AudioBuffer | null): EditModelView {
  const [state, setState] = useState(() => model.initialEditModel(readStoredMapId()));
  const e = state.edit;
  const sourceBpm = model.sourceBpmOf(e);

  const baseAnalysis = useMemo(
    () => analyse(sourceBuffer, sourceBpm, e.gridDiv, { sensitivity: e.sensitivity, gains: e.gains, layered: e.layered }),
    [sourceBuffer, sourceBpm, e.gridDiv, e.sensitivity, e.gains, e.layered],
  );
  // The derivations before, so a hit (or an analysis) whose inputs did not
  // change comes back as the same object. Reuse needs equal inputs, so one
  // left by a render React threw away is still right.
  const lastEdited = useRef<model.EditedDerivation | null>(null);
  const lastPins = useRef<Record<number, Voice>>(NO_PINS);
  const lastExport = useRef<model.ExportDerivation | null>(null);
  const editedAnalysis = useMemo(() => {
    if (!baseAnalysis) return null;
    const edits = {
      overrides: e.overrides,
      velOverrides: e.velOverrides,
      timeOverrides: e.timeOverrides,
      addedNotes: e.addedNotes,
      removedNotes: e.removedNotes,
      removedVoices: e.removedVoices,
    };
    lastEdited.current = model.deriveEdited(baseAnalysis, edits, lastEdited.current);
    return lastEdited.current.analysis;
  }, [baseAnalysis, e.overrides, e.velOverrides, e.timeOverrides, e.addedNotes, e.removedNotes, e.removedVoices]);
  const audibleAnalysis = useMemo(
    () => editedAnalysis && model.deriveAudibleAnalysis(editedAnalysis, e.muteSteps, e.gridDiv),
    [editedAnalysis, e.muteSteps, e.gridDiv],
  );
  const pinnedBands = useMemo(() => {
    const pins = audibleAnalysis ? model.derivePinnedBands(audibleAnalysis, e.overrides) : NO_PINS;
    if (!sameRecord(pins, lastPins.current)) lastPins.current = pins;
    return lastPins.current;
  }, [audibleAnalysis, e.overrides]);
  const exportAnalysis = useMemo(() => {
    if (!audibleAnalysis) return null;
    lastExport.current = model.deriveExport(audibleAnalysis, e.feelTiming, e.feelDynamics, lastExport.current);
    return lastExport.current.analysis;
  }, [audibleAnalysis, e.feelTiming, e.feelDynamics]);

  // Operations read the analyses of the latest render, whenever they are called.
  const ctx = useRef<model.EditContext>({ base: null, edited: null });
  ctx.current = { base: baseAnalysis, edited: editedAnalysis };

  const apply = useCallback((step: (m: model.EditModel, c: model.EditContext) => model.EditModel) => {
    const c = ctx.current;
    setState((m) => step(m, c));
  }, []);

  const ops = useMemo<EditOperations>(
    () => ({
      cycleVoice: (hit) => apply((m) => model.cycleVoice(m, hit)),
      setHitVelocity: (hit, v) => apply((m) => model.setHitVelocity(m, hit, v)),
      moveHit: (hit, t, voice) => apply((m, c) => model.moveHit(m, c, hit, t, voice)),
      nudgeHit: (hit, ms) => apply((m, c) => model.nudgeHit(m, c, hit, ms)),
      removeHit: (hit) => apply((m) => model.removeHit(m, hit)),
      removeVoices: (hit, voices) => apply((m) => model.removeVoices(m, hit, voices)),
      addNote: (t, voice) => apply((m, c) => model.addNote(m, c, t, voice)),
      toggleStepMute: (step) => apply((m) => model.toggleStepMute(m, step)),
      resetDetection: () => apply((m) => model.resetDetection(m)),
    }),
    [apply],
  );

  return { state, setState, sourceBpm, baseAnalysis, editedAnalysis, audibleAnalysis, pinnedBands, exportAnalysis, ops };
}
