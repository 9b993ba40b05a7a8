// The four starter loops carried in the program: what a fresh page plays
// when the library service offers none. Each tempo is the loop's true tempo.
import backbeatRock from '../../../resources/starters/backbeat-rock-120.wav?url';
import ghostNoteFunk from '../../../resources/starters/ghost-note-funk-96.wav?url';
import porchShuffle from '../../../resources/starters/porch-shuffle-108.wav?url';
import halftimeDrift from '../../../resources/starters/halftime-drift-84.wav?url';

export interface BuiltinStarterLoop {
  readonly name: string;
  readonly bpm: number;
  /** Address of the WAV file, relative to the page's script. */
  readonly url: string;
}

export const BUILTIN_STARTER_LOOPS: readonly BuiltinStarterLoop[] = Object.freeze([
  { name: 'Backbeat Rock', bpm: 120, url: backbeatRock },
  { name: 'Ghost Note Funk', bpm: 96, url: ghostNoteFunk },
  { name: 'Porch Shuffle', bpm: 108, url: porchShuffle },
  { name: 'Halftime Drift', bpm: 84, url: halftimeDrift },
]);
