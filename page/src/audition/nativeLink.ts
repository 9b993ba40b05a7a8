// The audition's ties to the native side: previews and stretch requests
// through the desktop bridge, with the WAV files they carry as base64.
import { base64ToAudioBuffer, getDesktopBridge, juceBackend, wavToBase64 } from '../bridge';
import type { AuditionNative } from './auditionPlayer';
import type { NativeStretchDeps } from './stretchClient';

export { wavToBase64 };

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
    toBase64: wavToBase64,
    fromBase64: base64ToAudioBuffer,
  };
}
