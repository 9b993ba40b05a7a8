// The loaded source as reported to the native side, which keeps it with the
// session: a starter by name alone, anything else with its audio.
import type { SourceAudio } from '../workbench/GrooveWorkbench';
import { findStarterLoop, type StarterLoop } from './starters';

export function sourceAudioMessage(source: SourceAudio, starters: readonly StarterLoop[]): Record<string, unknown> {
  const bpm = source.bpm ?? 0;
  if (findStarterLoop(starters, source.name)) return { type: 'sourceAudio', demo: true, name: source.name, bpm };
  return { type: 'sourceAudio', demo: false, name: source.name, bpm, wavBase64: source.wavBase64 };
}
