// The WAV files of the audio export choices: the loop, the groove played
// through the audition kit, or both, printed at the audition mixer's levels.
import type { AudioLike } from './buffer';
import { mixLayers, scaleBuffer, type MixLevels } from './mix';
import { synthesizeGroove, type KitBuffers } from './synth';
import type { GrooveAnalysis } from './types';
import { encodeWav, type Pcm16Wav } from './wav';

export interface AudioExportInputs {
  /** The export choice (`mapId`); anything but an audio export gives no file. */
  choice: string;
  /** The loaded loop, or none. */
  buffer: AudioLike | null | undefined;
  /** The feel-scaled analysis, or none. */
  analysis: Pick<GrooveAnalysis, 'onsets'> | null | undefined;
  /** The audition kit's decoded samples (only read for the groove choices). */
  kit: KitBuffers;
  levels: MixLevels;
}

/** Whether the choice plays the groove, and so needs the kit's samples first. */
export function audioExportNeedsKit(choice: string): boolean {
  return choice === 'wav-midi' || choice === 'wav-both';
}

/** The rendered audio of an export choice, or null when it has none. */
export function renderAudioExportBuffer(inputs: AudioExportInputs): AudioLike | null {
  const { choice, buffer, analysis, kit, levels } = inputs;
  if (!buffer) return null;
  if (choice === 'wav-loop') return scaleBuffer(buffer, levels.loop * levels.master);
  if (!audioExportNeedsKit(choice) || !analysis) return null;
  const groove = synthesizeGroove(analysis, buffer, kit, 1);
  if (choice === 'wav-midi') return scaleBuffer(groove, levels.midi * levels.master);
  return mixLayers(
    [
      { buffer, gain: levels.loop },
      { buffer: groove, gain: levels.midi },
    ],
    levels.master,
    buffer.length,
  );
}

/**
 * The WAV bytes of an audio export choice (16-bit PCM), or null when the
 * choice is not an audio export, no loop is loaded, or a groove choice has
 * no analysis. Only "wav-both" is limited to a peak of 0.98; the others rely
 * on the writer's clamp at full scale.
 */
export function renderAudioExport(inputs: AudioExportInputs): Pcm16Wav | null {
  const out = renderAudioExportBuffer(inputs);
  return out ? encodeWav(out) : null;
}
