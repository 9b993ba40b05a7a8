// The three native events the page listens to. They are registered once per
// page life and never removed; the shell guards the call so that a remounted
// effect (React's development double mount) cannot register them twice, which
// would apply a session restore twice.
import { FILE_DRAG_EVENT } from './fileDrops';
import { juceBackend, type JuceBackend } from './nativeBridge';

export const STATUS_EVENT = 'ksFromNative';
export const RESTORE_EVENT = 'ksRestore';
export const STRETCH_RESULT_EVENT = 'ksStretchResult';
/** The window event on which the stretch client hears results. */
export const STRETCH_RESULT_WINDOW_EVENT = 'vexlo-stretch-result';

export interface NativeEventHandlers {
  onStatus(payload: unknown): void;
  onRestore(payload: unknown): void;
  /** Files dragged onto the window from other programs ("ksFileDrag"). */
  onFileDrag?(payload: unknown): void;
}

/** Re-dispatches a stretch result as the window event the stretch client listens for. */
export function dispatchStretchResult(payload: unknown): void {
  if (typeof window === 'undefined') return;
  window.dispatchEvent(new CustomEvent(STRETCH_RESULT_WINDOW_EVENT, { detail: payload }));
}

/**
 * Registers the listeners on the backend (looked up now unless given).
 * Returns false when there is no backend, so nothing can ever arrive.
 * A handler that throws is contained: one bad payload must not stop the
 * backend from delivering the next event.
 */
export function registerNativeListeners(handlers: NativeEventHandlers, backend: JuceBackend | undefined = juceBackend()): boolean {
  if (!backend || typeof backend.addEventListener !== 'function') return false;
  const guarded = (fn: (payload: unknown) => void) => (payload: unknown) => {
    try {
      fn(payload);
    } catch (err) {
      console.error('native event failed:', err);
    }
  };
  backend.addEventListener(STATUS_EVENT, guarded((p) => handlers.onStatus(p)));
  backend.addEventListener(STRETCH_RESULT_EVENT, guarded(dispatchStretchResult));
  backend.addEventListener(RESTORE_EVENT, guarded((p) => handlers.onRestore(p)));
  if (handlers.onFileDrag) {
    const onFileDrag = handlers.onFileDrag;
    backend.addEventListener(FILE_DRAG_EVENT, guarded((p) => onFileDrag(p)));
  }
  return true;
}
