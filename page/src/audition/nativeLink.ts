// The audition's ties to the native side: previews and stretch requests
// through the desktop bridge, with the WAV files they carry as base64.
import type { AudioLike } from '../../engine';
import { base64ToAudioBufferSliced, getDesktopBridge, juceBackend, wavToBase64Sliced, type AudioSlices } from '../bridge';
import type { AuditionNative } from './auditionPlayer';
import { createPacer } from './pageTurns';
import type { NativeStretchDeps } from './stretchClient';

/**
 * A buffer as the base64 text of its 16-bit WAV file, written in slices: a
 * long loop or mix (a minute of audio is tens of megabytes of text) never
 * holds the page for the whole of it.
 */
export const wavToBase64Paced = (buffer: AudioLike | AudioSlices): Promise<string> => wavToBase64Sliced(buffer, createPacer());

/** A native WAV answer read back in slices; null when it cannot be read. */
export const readWavPaced = (base64: string): Promise<AudioLike | null> => base64ToAudioBufferSliced(base64, createPacer());

export const nativePreview: AuditionNative & { shot(args: { base64: string; fromSec: number }): void } = {
  buffer: (m) => getDesktopBridge()?.preview.buffer(m),
  play: (m) => getDesktopBridge()?.preview.play(m),
  shot: (m) => getDesktopBridge()?.preview.shot(m),
  stop: () => getDesktopBridge()?.preview.stop(),
};

/**
 * The native stretch's ties. Without a native backend (the page in an
 * ordinary browser) no answer can ever come, so nothing is sent and the
 * page's own stretch runs at once instead of after the 30 s time-out.
 */
export function nativeStretchDeps(): NativeStretchDeps | null {
  const bridge = getDesktopBridge();
  if (!bridge || !juceBackend() || typeof window === 'undefined') return null;
  return {
    send: (r) => bridge.stretch(r),
    events: window,
    toBase64: wavToBase64Paced,
    fromBase64: readWavPaced,
  };
}
