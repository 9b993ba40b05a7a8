// Geometry and gesture rules of The Pocket.
import type { GrooveAnalysis, Hit } from '../../engine';
import { clamp, signed } from './format';

export const POCKET_VIEW_W = 720;
export const POCKET_VIEW_H = 110;
export const POCKET_CENTRE_Y = 55;
/** Half the plot height in view units, reached at a deviation of one scale. */
export const POCKET_HALF_H = 41;

/** The deviation in ms that maps to the plot's half height: never under 17.25 ms. */
export function pocketScale(hits: readonly Pick<Hit, 'devMs'>[]): number {
  let top = 15;
  for (const h of hits) {
    const d = Math.abs(h.devMs);
    if (d > top) top = d;
  }
  return top * 1.15;
}

/** Column of a grid step; hits on the same step share it. */
export const pocketX = (gridIndex: number, steps: number): number => ((gridIndex + 0.5) / (steps + 1)) * POCKET_VIEW_W;

/** Late hits below the centre line, early ones above. */
export const pocketY = (devMs: number, scale: number): number => POCKET_CENTRE_Y + (devMs / scale) * POCKET_HALF_H;

/** Largest deviation a drag may set: just under half a step either way. */
export const nudgeLimitMs = (stepSec: number): number => stepSec * 1000 * 0.49;

export interface NudgeStart {
  startY: number;
  devMs: number;
  /** View units per screen pixel. */
  unitsPerPx: number;
  scale: number;
  limit: number;
}

export function nudgeStart(analysis: Pick<GrooveAnalysis, 'stepSec' | 'onsets'>, hit: Pick<Hit, 'devMs'>, startY: number, heightPx: number): NudgeStart {
  return {
    startY,
    devMs: hit.devMs,
    unitsPerPx: heightPx > 0 ? POCKET_VIEW_H / heightPx : 1,
    scale: pocketScale(analysis.onsets),
    limit: nudgeLimitMs(analysis.stepSec),
  };
}

/** The deviation for the pointer at screen y; down makes the hit later. */
export function nudgeValue(s: NudgeStart, y: number): number {
  const d = s.devMs + ((y - s.startY) * s.unitsPerPx * s.scale) / POCKET_HALF_H;
  return clamp(d, -s.limit, s.limit);
}

/** For example "step 5 · -2.4ms (-5 ticks)". */
export function pocketHoverLabel(hit: Pick<Hit, 'gridIndex' | 'devMs' | 'devTicks'>): string {
  return `step ${hit.gridIndex} · ${signed(hit.devMs, 1)}ms (${hit.devTicks >= 0 ? '+' : ''}${hit.devTicks} ticks)`;
}

/** Points of the line through every hit, in the analysis' order. */
export function pocketPolyline(hits: readonly Pick<Hit, 'gridIndex' | 'devMs'>[], steps: number, scale: number): string {
  let out = '';
  for (const h of hits) out += `${out ? ' ' : ''}${pocketX(h.gridIndex, steps)},${pocketY(h.devMs, scale)}`;
  return out;
}
