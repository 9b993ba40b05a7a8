// The page's end of the native bridge. The backend object is looked up at
// each call: it is injected by the browser view and absent in a plain browser.

interface JuceBackend {
  emitEvent(name: string, payload: unknown): void;
  addEventListener(name: string, fn: (payload: unknown) => void): unknown;
}

function backend(): JuceBackend | undefined {
  if (typeof window === 'undefined') return undefined;
  return (window as unknown as { __JUCE__?: { backend?: JuceBackend } }).__JUCE__?.backend;
}

/** Emits one message on "ksToNative"; silent when there is no backend. */
export function sendToNative(message: Record<string, unknown>): void {
  backend()?.emitEvent('ksToNative', message);
}
