// Every load the shell asks for carries a fresh id, and the id also tells what
// kind of loop is loaded: captures are positive, starters negative.
import type { LoopLength } from './loopLength';

export const AUTO_STARTER_LOAD_ID = -1;
export const RESTORE_LOAD_ID = 500000;
const LIBRARY_BASE = 1_000_000;

export function captureLoadId(captureId: number): number {
  return captureId;
}

/** The same take re-cut: + 0.1 for the whole take, + n / 100 for n bars. */
export function recutLoadId(captureId: number, choice: LoopLength): number {
  return captureId + (choice === 'full' ? 0.1 : choice / 100);
}

/** The k-th starter chosen in the "Try" menu (k from 1): -11, -21, ... */
export function starterMenuLoadId(k: number): number {
  return -1 - 10 * k;
}

/** The k-th library loop of the page life (k from 1). */
export function libraryLoadId(k: number): number {
  return LIBRARY_BASE + k;
}

export function isStarterLoadId(id: number | null | undefined): boolean {
  return typeof id === 'number' && id < 0;
}
