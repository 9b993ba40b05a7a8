// The audition's ties to the native side: previews, stretch requests and the
// WAV files they carry as base64.
import { encodeWav, type AudioLike } from '../../engine';
import { sendToNative } from '../bridge';
import type { AuditionNative } from './auditionPlayer';
import type { NativeStretchDeps, StretchRequest } from './stretchClient';

interface DesktopPreview {
  buffer(args: { base64: string; loopEndSec: number }): void;
  play(args: { offsetSec: number }): void;
  shot(args: { base64: string; fromSec: number }): void;
  stop(): void;
}

interface DesktopBridgeLike {
  stretch(request: StretchRequest): void;
  preview: DesktopPreview;
}

function desktop(): DesktopBridgeLike | undefined {
  if (typeof window === 'undefined') return undefined;
  return (window as unknown as { corvelDesktop?: DesktopBridgeLike }).corvelDesktop;
}

function hasBackend(): boolean {
  if (typeof window === 'undefined') return false;
  const backend = (window as unknown as { __JUCE__?: { backend?: { emitEvent?: unknown } } }).__JUCE__?.backend;
  return typeof backend?.emitEvent === 'function';
}

// Sends go through the document's bridge object, or straight onto the event
// when a page runs without that object.
const send = (type: string, fields: Record<string, unknown> = {}) => sendToNative({ type, ...fields });

export const nativePreview: AuditionNative & { shot(args: { base64: string; fromSec: number }): void } = {
  buffer: (m) => (desktop() ? desktop()!.preview.buffer(m) : send('previewBuffer', m)),
  play: (m) => (desktop() ? desktop()!.preview.play(m) : send('previewPlay', m)),
  shot: (m) => (desktop() ? desktop()!.preview.shot(m) : send('previewShot', m)),
  stop: () => (desktop() ? desktop()!.preview.stop() : send('previewStop')),
};

const SLICE = 32768;

export function wavToBase64(buffer: AudioLike): string {
  const bytes = encodeWav(buffer);
  let text = '';
  for (let i = 0; i < bytes.length; i += SLICE) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + SLICE) as unknown as number[]);
  }
  return btoa(text);
}

/** A WAV file's base64 text read into at most two channels (16/24-bit or float), or null. */
export function base64ToAudioBuffer(base64: string): AudioBuffer | null {
  try {
    const bin = atob(base64);
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    const view = new DataView(bytes.buffer);
    const tag = (at: number) => String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
    if (tag(0) !== 'RIFF') return null;
    let ch = 0, sr = 0, bits = 0, off = -1, sz = 0;
    for (let pos = 12; pos + 8 <= bytes.length; ) {
      const size = view.getUint32(pos + 4, true);
      if (tag(pos) === 'fmt ') {
        ch = view.getUint16(pos + 10, true);
        sr = view.getUint32(pos + 12, true);
        bits = view.getUint16(pos + 22, true);
      } else if (tag(pos) === 'data') {
        off = pos + 8;
        sz = size;
      }
      pos += 8 + size + (size % 2);
    }
    if (off < 0 || ch < 1 || (bits !== 16 && bits !== 24 && bits !== 32)) return null;
    const width = bits / 8;
    const frames = Math.floor(sz / width / ch);
    const out = new OfflineAudioContext(2, 1, sr).createBuffer(Math.min(2, ch), frames, sr);
    for (let c = 0; c < out.numberOfChannels; c++) {
      const d = out.getChannelData(c);
      for (let i = 0; i < frames; i++) {
        const at = off + (i * ch + c) * width;
        d[i] = width === 4 ? view.getFloat32(at, true) : width === 2 ? view.getInt16(at, true) / 32768 :
          (view.getUint8(at) | (view.getUint8(at + 1) << 8) | (view.getInt8(at + 2) << 16)) / 8388608;
      }
    }
    return out;
  } catch {
    return null;
  }
}

/**
 * The native stretch's ties. Without a native backend (a plain browser) no
 * answer can come, so the request is not sent and the local stretch runs at once.
 */
export function nativeStretchDeps(): NativeStretchDeps | null {
  if (!hasBackend() || typeof window === 'undefined') return null;
  return {
    send: (r) => (desktop() ? desktop()!.stretch(r) : send('stretchAudio', { ...r })),
    events: window,
    toBase64: wavToBase64,
    fromBase64: base64ToAudioBuffer,
  };
}
