// Keys the page has no use for go back to the native side ("hostKey"), which
// hands them to the host's window: inside a DAW the page holds the keyboard
// after a click, and the host's own shortcuts must still work then. A key is
// the page's when a handler took it (preventDefault) or it went to a control
// that uses it: everything typed into a text field or a list, Enter and Space
// on a button or a link.
import { sendToNative } from './nativeBridge';

export interface KeyTarget {
  tagName?: unknown;
  type?: unknown;
  isContentEditable?: unknown;
}

export interface KeyLike {
  key: string;
  defaultPrevented: boolean;
  isComposing?: boolean;
  target: KeyTarget | EventTarget | null;
}

const TYPING_TAGS = new Set(['INPUT', 'TEXTAREA', 'SELECT']);
const ACTIVATING_TAGS = new Set(['BUTTON', 'A', 'SUMMARY']);
const ACTIVATING_INPUT_TYPES = new Set(['button', 'submit', 'reset', 'checkbox', 'radio', 'range', 'color', 'file']);

/** True when nothing on the page uses the key: it may go to the host. */
export function isKeyForHost(e: KeyLike): boolean {
  if (e.defaultPrevented || e.isComposing) return false;
  const t = (e.target ?? {}) as KeyTarget;
  const tag = typeof t.tagName === 'string' ? t.tagName.toUpperCase() : '';
  if (t.isContentEditable === true) return false;
  const activates = e.key === 'Enter' || e.key === ' ';
  if (tag === 'INPUT') {
    const type = typeof t.type === 'string' ? t.type.toLowerCase() : '';
    // A range takes its arrows and page keys; the other clickable inputs only Enter and Space.
    if (type === 'range') return !(activates || /^(Arrow|Page|Home$|End$)/.test(e.key));
    if (ACTIVATING_INPUT_TYPES.has(type)) return !activates;
    return false;
  }
  if (TYPING_TAGS.has(tag)) return false;
  if (ACTIVATING_TAGS.has(tag)) return !activates;
  return true;
}

/** The "hostKey" message for a key press or release. */
export function hostKeyMessage(e: { key: string; shiftKey: boolean; ctrlKey: boolean; altKey: boolean }, down: boolean) {
  return { type: 'hostKey', down, key: e.key, shift: e.shiftKey, ctrl: e.ctrlKey, alt: e.altKey };
}

/**
 * Hands the keys the page does not use to the native side, for the window's
 * whole life. The decision waits until every handler of the key has run (a
 * handler registered later may still take it); a release goes where its press went.
 */
export function handUnusedKeysToHost(win: Window = window): void {
  const handedDown = new Set<string>();
  win.addEventListener('keydown', (e) => {
    win.setTimeout(() => {
      if (!isKeyForHost(e)) return;
      handedDown.add(e.code || e.key);
      sendToNative(hostKeyMessage(e, true));
    }, 0);
  });
  win.addEventListener('keyup', (e) => {
    win.setTimeout(() => {
      if (!handedDown.delete(e.code || e.key)) return;
      sendToNative(hostKeyMessage(e, false));
    }, 0);
  });
}
