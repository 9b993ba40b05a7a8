// The colour themes. Palettes live in the style sheet as variables under
// [data-theme]; here only what the menu needs.
import { STORAGE_KEYS, writeStored } from '../storage';

export interface ThemeOption {
  key: string;
  label: string;
}

export const THEMES: readonly ThemeOption[] = Object.freeze([
  { key: 'dark', label: 'Original' },
  { key: 'aurora', label: 'Aurora' },
  { key: 'cool-light', label: 'Cool Light' },
  { key: 'hybrid', label: 'Hybrid' },
]);

/** Themes offered in the menu; "hybrid" is reachable only by address or storage. */
export const MENU_THEMES: readonly ThemeOption[] = Object.freeze(THEMES.filter((t) => t.key !== 'hybrid'));

/** Swatch colours of the menu: page background and accent. */
export const THEME_SWATCHES: Readonly<Record<string, { bg: string; accent: string }>> = Object.freeze({
  dark: { bg: '#0D0A07', accent: '#E0A43B' },
  aurora: { bg: '#0A0E1A', accent: '#818CF8' },
  'cool-light': { bg: '#ECEEF1', accent: '#A87916' },
});

/** Puts the theme on the document and keeps it for the next page life. */
export function applyTheme(key: string, root: HTMLElement = document.documentElement): void {
  root.setAttribute('data-theme', key);
  writeStored(STORAGE_KEYS.theme, key);
}
