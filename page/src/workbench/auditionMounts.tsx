// Where the audition, its kits and mixer, and the audio-export render plug
// into the workbench. `useAudition` is the workbench's one link to them: it
// gets the workbench's values and hands back the playback state and actions
// the header, the Transients view and the export read.
export { AuditionControls } from '../audition/AuditionControls';
export {
  AuditionMixerMount,
  CustomKitPanelMount,
  useWorkbenchAudition as useAudition,
  type Audition,
  type AuditionInputs,
  type AuditionSlotProps,
  type PlayMode,
} from '../audition/workbenchAudition';
