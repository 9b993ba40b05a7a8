// Geometry and gesture rules of the trim panel.
import type { AudioLike } from '../../engine';
import { fixed } from './format';
import { round } from '../../engine';

export interface TrimSelection {
  a: number;
  b: number;
}

export const TRIM_BAR_COUNTS = [1, 2, 4, 8] as const;
export const TRIM_COLUMNS = 360;
export const TRIM_VIEW_W = 720;
export const TRIM_VIEW_H = 64;
/** Shortest selection a handle drag leaves, in seconds. */
export const TRIM_MIN_SEC = 0.05;
/** A bar button may overshoot the take by this much (rounding of a take cut to whole bars). */
export const TRIM_BAR_SLACK_SEC = 0.02;

type TakeLike = Pick<AudioLike, 'length' | 'numberOfChannels' | 'getChannelData'>;

/** Column peaks 0..1 of the take's first channel, every 16th sample, largest column 1. */
export function trimOverview(take: TakeLike): Float32Array {
  const out = new Float32Array(TRIM_COLUMNS);
  if (!take || take.numberOfChannels < 1 || !(take.length > 0)) return out;
  const data = take.getChannelData(0);
  const n = Math.min(take.length, data.length);
  const per = Math.max(1, Math.floor(n / TRIM_COLUMNS));
  let top = 0;
  for (let c = 0; c < TRIM_COLUMNS; c++) {
    const end = Math.min(n, (c + 1) * per);
    let peak = 0;
    for (let i = c * per; i < end; i += 16) {
      const v = Math.abs(data[i]);
      if (v > peak) peak = v;
    }
    out[c] = peak;
    if (peak > top) top = peak;
  }
  if (top > 0) for (let c = 0; c < TRIM_COLUMNS; c++) out[c] /= top;
  return out;
}

/** A bar is four beats whatever the grid. */
export const barSeconds = (bpm: number): number => (60 / bpm) * 4;

/** Which handle a press at time t grabs: the nearer one, the in handle on a tie. */
export function nearerHandle(sel: TrimSelection, t: number): 'a' | 'b' {
  return Math.abs(t - sel.a) <= Math.abs(t - sel.b) ? 'a' : 'b';
}

/** The selection with one handle moved to t, never closer than the minimum to the other. */
export function moveHandle(sel: TrimSelection, handle: 'a' | 'b', t: number): TrimSelection {
  return handle === 'a' ? { a: Math.min(t, sel.b - TRIM_MIN_SEC), b: sel.b } : { a: sel.a, b: Math.max(t, sel.a + TRIM_MIN_SEC) };
}

/** Time of a pointer x on the drawing, clamped to the take. */
export function trimTimeAt(clientX: number, left: number, width: number, duration: number): number {
  return Math.min(duration, Math.max(0, ((clientX - left) / width) * duration));
}

/** Disabled past the take's end, and for a tempo that gives no usable bar length. */
export function barButtonDisabled(sel: TrimSelection, bars: number, bpm: number, duration: number): boolean {
  const bar = barSeconds(bpm);
  if (!(bar > 0) || !Number.isFinite(bar)) return true;
  return sel.a + bars * bar > duration + TRIM_BAR_SLACK_SEC;
}

export function barButtonSelection(sel: TrimSelection, bars: number, bpm: number, duration: number): TrimSelection {
  return { a: sel.a, b: Math.min(duration, sel.a + bars * barSeconds(bpm)) };
}

export const barButtonLabel = (bars: number): string => `${bars} bar${bars > 1 ? 's' : ''}`;

/** For example "2.00s · 1.00 bars @ 120 BPM". */
export function trimReadout(sel: TrimSelection, bpm: number): string {
  const len = sel.b - sel.a;
  return `${fixed(len, 2)}s · ${fixed(len / barSeconds(bpm), 2)} bars @ ${Number.isFinite(bpm) ? round(bpm) : 0} BPM`;
}
