// The web view's own page menu (Back, Forward, Stop, Reload; on an image,
// Open or Save it) has no place in the program: its Reload starts the page
// again and throws away what the user did. Only text fields keep the menu,
// where the view offers cut, copy, paste and select all.

const TEXT_INPUT_TYPES = new Set(['', 'text', 'number', 'search', 'url', 'email', 'tel', 'password']);

/** True for an element where the user types: the editing menu belongs there. */
export function isTextField(target: EventTarget | null): boolean {
  if (typeof Element === 'undefined' || !(target instanceof Element)) return false;
  if (target instanceof HTMLTextAreaElement) return !target.disabled;
  if (target instanceof HTMLInputElement) return !target.disabled && TEXT_INPUT_TYPES.has(target.type.toLowerCase());
  return target instanceof HTMLElement && target.isContentEditable;
}

/** Keeps the page menu away from everything but text fields, for the document's whole life. */
export function suppressPageMenu(doc: Document = document): void {
  doc.addEventListener(
    'contextmenu',
    (ev) => {
      if (!isTextField(ev.target)) ev.preventDefault();
    },
    { capture: true },
  );
}
