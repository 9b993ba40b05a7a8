// The page's end of the native bridge. The backend object is looked up at
// each call: the browser view injects it, and in a plain browser it is absent,
// so every send is then silent and nothing throws.
import type { ExportPayload } from '../../engine';

export interface JuceBackend {
  emitEvent(name: string, payload: unknown): void;
  addEventListener(name: string, fn: (payload: unknown) => void): unknown;
}

/** The page-to-native event that carries every message. */
export const TO_NATIVE_EVENT = 'ksToNative';

export function juceBackend(): JuceBackend | undefined {
  if (typeof window === 'undefined') return undefined;
  try {
    const backend = (window as unknown as { __JUCE__?: { backend?: JuceBackend } }).__JUCE__?.backend;
    return backend && typeof backend.emitEvent === 'function' ? backend : undefined;
  } catch {
    return undefined;
  }
}

/** Emits one message unchanged on "ksToNative"; silent when there is no backend. */
export function sendToNative(message: Record<string, unknown>): void {
  const backend = juceBackend();
  if (!backend) return;
  try {
    backend.emitEvent(TO_NATIVE_EVENT, message);
  } catch {
    // A broken backend must not take the page down; the message is lost.
  }
}

export interface StretchRequest {
  reqId: number | string;
  base64: string;
  ratio: number;
}

/** The object the document's inline script puts at window.corvelDesktop. */
export interface DesktopBridge {
  startDragMidi(payload: ExportPayload): void;
  saveMidi(payload: ExportPayload): void;
  stretch(request: StretchRequest): void;
  preview: {
    buffer(args: { base64: string; loopEndSec: number }): void;
    play(args: { offsetSec: number }): void;
    shot(args: { base64: string; fromSec: number }): void;
    stop(): void;
  };
}

/** The desktop bridge object, or undefined without a window (or before the document defined it). */
export function getDesktopBridge(): DesktopBridge | undefined {
  if (typeof window === 'undefined') return undefined;
  return (window as unknown as { corvelDesktop?: DesktopBridge }).corvelDesktop;
}
