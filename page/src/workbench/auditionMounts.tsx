// Where the audition, its kits and mixer, and the audio-export render plug
// into the workbench. `useAudition` is the workbench's one link to them: it
// gets the workbench's values and hands back the playback state and actions
// the header, the Transients view and the export read.
import type { GrooveAnalysis } from '../../engine';

export type PlayMode = 'loop' | 'groove' | 'both';

export interface AuditionInputs {
  /** The buffer analysed and auditioned, or null. */
  sourceBuffer: AudioBuffer | null;
  sourceBpm: number;
  exportAnalysis: GrooveAnalysis | null;
  hostBpm: number;
  /** The Extractor tab is showing. */
  active: boolean;
  /** The export choice: audio exports render in the background. */
  mapId: string;
}

export interface Audition {
  playMode: PlayMode | null;
  startAudition: (mode: PlayMode, restart?: boolean) => void;
  stopAudition: () => void;
  /** 0..1 while an audition runs, else null. */
  playProgress: number | null;
  auditionStart: number;
  setAuditionStart: (seconds: number) => void;
  /** A load begins: the audition tempo follows the source again. */
  followSourceTempo: () => void;
  /** The last finished audio-export render, or null. */
  audioExportBytes: Uint8Array | null;
  /** The custom kit is chosen: its panel shows. */
  customKitChosen: boolean;
}

const idle: Audition = {
  playMode: null,
  startAudition: () => {},
  stopAudition: () => {},
  playProgress: null,
  auditionStart: 0,
  setAuditionStart: () => {},
  followSourceTempo: () => {},
  audioExportBytes: null,
  customKitChosen: false,
};

export function useAudition(_inputs: AuditionInputs): Audition {
  return idle;
}

export interface AuditionSlotProps {
  audition: Audition;
  inputs: AuditionInputs;
}

/** The Tempo control, the kit menu, the random-kit and A/B buttons, after the play buttons. */
export function AuditionExtrasMount(_props: AuditionSlotProps) {
  return null;
}

export function AuditionMixerMount(_props: AuditionSlotProps) {
  return null;
}

export function CustomKitPanelMount(_props: AuditionSlotProps) {
  return null;
}
