// The tour's open state as the shell keeps it: open at start-up until it has
// been closed once, closed for good by storing "1" under the tour key.
import { useCallback, useState } from 'react';
import { sendToNative } from '../bridge/index.ts';
import { readStored, STORAGE_KEYS, writeStored } from '../storage/index.ts';

/** Our support page for the product, opened in the system's browser. */
export const TOUR_MANUAL_URL = 'https://www.ostwen.com/support/kestrin';

export function tourStartsOpen(): boolean {
  return readStored(STORAGE_KEYS.tour) === null;
}

export function openTourManual(): void {
  sendToNative({ type: 'openExternal', url: TOUR_MANUAL_URL });
}

export interface TourState {
  open: boolean;
  /** Changes on every opening, so the tour starts again at step 1 (use as the tour's key). */
  openCount: number;
  /** Every way of closing the tour: stores "1" and hides it. */
  close(): void;
  /** The tour button: opens at step 1 without touching the stored key. */
  reopen(): void;
}

export function useTourState(): TourState {
  const [open, setOpen] = useState(tourStartsOpen);
  const [openCount, setOpenCount] = useState(0);
  const close = useCallback(() => {
    writeStored(STORAGE_KEYS.tour, '1');
    setOpen(false);
  }, []);
  const reopen = useCallback(() => {
    setOpenCount((n) => n + 1);
    setOpen(true);
  }, []);
  return { open, openCount, close, reopen };
}
