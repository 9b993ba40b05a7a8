// The six small kits carried in the program: one kick, snare and hat each.
// They stand in for any sample the library cannot supply.
import sessionKick from '../../../resources/kits/session/kick.wav?url';
import sessionSnare from '../../../resources/kits/session/snare.wav?url';
import sessionHat from '../../../resources/kits/session/hat.wav?url';
import dryKick from '../../../resources/kits/dry/kick.wav?url';
import drySnare from '../../../resources/kits/dry/snare.wav?url';
import dryHat from '../../../resources/kits/dry/hat.wav?url';
import jazzKick from '../../../resources/kits/jazz/kick.wav?url';
import jazzSnare from '../../../resources/kits/jazz/snare.wav?url';
import jazzHat from '../../../resources/kits/jazz/hat.wav?url';
import funkKick from '../../../resources/kits/funk/kick.wav?url';
import funkSnare from '../../../resources/kits/funk/snare.wav?url';
import funkHat from '../../../resources/kits/funk/hat.wav?url';
import rockKick from '../../../resources/kits/rock/kick.wav?url';
import rockSnare from '../../../resources/kits/rock/snare.wav?url';
import rockHat from '../../../resources/kits/rock/hat.wav?url';
import indieKick from '../../../resources/kits/indie/kick.wav?url';
import indieSnare from '../../../resources/kits/indie/snare.wav?url';
import indieHat from '../../../resources/kits/indie/hat.wav?url';

export type BuiltinKitId = 'session' | 'dry' | 'jazz' | 'funk' | 'rock' | 'indie';
export type KitVoiceName = 'kick' | 'snare' | 'hat';

export interface BuiltinKit {
  readonly id: BuiltinKitId;
  readonly label: string;
}

export const BUILTIN_KITS: readonly BuiltinKit[] = Object.freeze([
  { id: 'session', label: 'Session Kit' },
  { id: 'dry', label: 'Dry Kit' },
  { id: 'jazz', label: 'Jazz Kit' },
  { id: 'funk', label: 'Funk Kit' },
  { id: 'rock', label: 'Rock Kit' },
  { id: 'indie', label: 'Indie Rock Kit' },
]);

/** The kit that supplies every sample that is otherwise missing. */
export const FALLBACK_KIT: BuiltinKitId = 'session';

/** Address of each built-in one-shot, relative to the page's script. */
export const BUILTIN_KIT_SAMPLES: Readonly<Record<BuiltinKitId, Readonly<Record<KitVoiceName, string>>>> = Object.freeze({
  session: { kick: sessionKick, snare: sessionSnare, hat: sessionHat },
  dry: { kick: dryKick, snare: drySnare, hat: dryHat },
  jazz: { kick: jazzKick, snare: jazzSnare, hat: jazzHat },
  funk: { kick: funkKick, snare: funkSnare, hat: funkHat },
  rock: { kick: rockKick, snare: rockSnare, hat: rockHat },
  indie: { kick: indieKick, snare: indieSnare, hat: indieHat },
});

/**
 * The address of a built-in sample. An id or voice that is not one of ours
 * (a stale stored value, say) gets the fallback kit's sample, and an unknown
 * voice its kick, so a caller always receives a playable file.
 */
export function builtinKitSampleUrl(kit: BuiltinKitId, voice: KitVoiceName): string {
  const samples = Object.hasOwn(BUILTIN_KIT_SAMPLES, kit) ? BUILTIN_KIT_SAMPLES[kit] : BUILTIN_KIT_SAMPLES[FALLBACK_KIT];
  return Object.hasOwn(samples, voice) ? samples[voice] : samples.kick;
}
