// What the page does with its own address before the first render: the
// query parameters are read once, stored where they ask, and the theme is put
// on the document so no frame shows the wrong colours.
import { readStored, STORAGE_KEYS, writeStored } from '../storage';

export type TabId = 'extract' | 'corvel';

export interface StartupParams {
  /** A non-empty "theme" value, stored as given (not checked against the theme table). */
  theme: string | null;
  /** "tour=0": the tour is marked as seen before the page starts. */
  skipTour: boolean;
  tab: TabId;
}

export function readStartupParams(search: string): StartupParams {
  let params: URLSearchParams;
  try {
    params = new URLSearchParams(search);
  } catch {
    params = new URLSearchParams();
  }
  const theme = params.get('theme');
  return {
    theme: theme ? theme : null,
    skipTour: params.get('tour') === '0',
    tab: params.get('tab') === 'corvel' ? 'corvel' : 'extract',
  };
}

/** The stored theme key, or "dark". */
export function storedTheme(): string {
  return readStored(STORAGE_KEYS.theme) || 'dark';
}

/** Applies the parameters (storage, then the document's theme) and returns them. */
export function startPage(search: string, root: HTMLElement = document.documentElement): StartupParams {
  const params = readStartupParams(search);
  if (params.theme !== null) writeStored(STORAGE_KEYS.theme, params.theme);
  if (params.skipTour) writeStored(STORAGE_KEYS.tour, '1');
  root.setAttribute('data-theme', storedTheme());
  return params;
}
