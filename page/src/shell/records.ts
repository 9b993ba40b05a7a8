// What the shell hands the workbench, and the capture take it keeps.
import type { LoopSuggestion } from '../../engine';
import type { EditState } from '../workbench/editState';

export interface LoadRequest {
  /** One per load; also tells what kind of loop it is (see the load ids). */
  id: number;
  name: string;
  /** File bytes to decode, or a buffer that is already decoded (captures). */
  data: ArrayBuffer | AudioBuffer;
  bpm: number | null;
}

export type RestoreState = { id: number } & EditState;

export interface CaptureTake {
  id: number;
  buffer: AudioBuffer;
  bpm: number;
  suggestion: LoopSuggestion | null;
}
