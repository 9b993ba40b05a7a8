// The record of every setting and edit of the loaded loop, in key order.
import type { Voice } from '../../engine';

export interface AddedNote {
  id: number;
  timeSec: number;
  band: Voice;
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
