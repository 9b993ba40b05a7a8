import type { TabId } from '../bridge/startup';

export type { TabId };

export interface ShellTab {
  id: TabId;
  label: string;
}

/** The header's tabs, in order. */
export const TABS: readonly ShellTab[] = Object.freeze([
  { id: 'extract', label: 'Extractor' },
  { id: 'corvel', label: 'Corvel Library' },
]);
