// Drum loops for the shell's browser tests, as WAV file bytes.
import { encodeWav } from '../../page/engine/wav';
import { renderGroove, rockBeat } from '../../page/engine/testing';

/** A rock beat at the tempo, rendered for exactly `seconds` (44.1 kHz, mono). */
export function drumLoopWav(bpm: number, seconds: number, bars = Math.ceil((seconds * bpm) / 240)): Uint8Array {
  return encodeWav(renderGroove(rockBeat(bpm, bars), { duration: seconds }));
}

export function loadId(page: { query(s: string): HTMLElement | null }): string | undefined {
  return page.query('[data-testid="extractor-view"]')?.dataset.loadId;
}

export function statusLine(page: { query(s: string): HTMLElement | null }): string {
  return page.query('[data-testid="shell-status"]')?.textContent ?? '';
}

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
