// Geometry and gesture rules of the Transients drawing.
import type { GrooveAnalysis, Hit, Voice } from '../../engine';
import { round } from '../../engine';
import { VOICE_LABELS } from '../ui/colors';
import { clamp, signed } from './format';

export const TRANSIENTS_VIEW_W = 720;
export const TRANSIENTS_VIEW_H = 120;
/** A click on empty space this close to a grid line lands on the line. */
export const SNAP_UNITS = 8;
/** Pixels of vertical travel before a press on a hit becomes a velocity drag. */
export const VELOCITY_DRAG_THRESHOLD = 3;

export interface GridLine {
  x: number;
  beat: boolean;
  bar: boolean;
}

type GridFields = Pick<GrooveAnalysis, 'steps' | 'gridDiv' | 'gridPhase' | 'stepSec' | 'duration'>;

/** One line per grid step inside the view, in step order. */
export function gridLinesInView(analysis: GridFields, width: number, toX: (t: number) => number): GridLine[] {
  const out: GridLine[] = [];
  const { steps, gridDiv, gridPhase, stepSec, duration } = analysis;
  if (!(stepSec > 0) || !Number.isFinite(gridPhase)) return out;
  for (let n = 0; n <= steps; n++) {
    const t = gridPhase + n * stepSec;
    if (t > duration) break;
    const x = toX(t);
    if (x >= 0 && x <= width) out.push({ x, beat: n % gridDiv === 0, bar: n % (gridDiv * 4) === 0 });
  }
  return out;
}

/** The x of a time across the drawing. */
export const timeToX = (t: number, duration: number): number => (duration > 0 ? (t / duration) * TRANSIENTS_VIEW_W : 0);

/** Where the audition starts after a click at view x on empty space. */
export function startFromClick(x: number, lines: readonly GridLine[], duration: number): number {
  let at = x;
  for (const line of lines) {
    if (Math.abs(line.x - x) < SNAP_UNITS) {
      at = line.x;
      break;
    }
  }
  return at < SNAP_UNITS ? 0 : (at / TRANSIENTS_VIEW_W) * duration;
}

/**
 * The velocity for a drag that has moved from startY to y (screen pixels,
 * up is positive), or null while the press is still a click.
 */
export function dragVelocity(startVelocity: number, startY: number, y: number, changed: boolean): number | null {
  const k = round(0.9 * (startY - y));
  if (!changed && Math.abs(k) < VELOCITY_DRAG_THRESHOLD) return null;
  return clamp(startVelocity + k, 1, 127);
}

/** Stem length of a hit: longer for louder hits. */
export const stemLength = (velocity: number): number => 18 + (velocity / 127) * 82;

export function voicesLabel(hit: Pick<Hit, 'voices' | 'band'>): string {
  const voices: readonly Voice[] = hit.voices && hit.voices.length > 0 ? hit.voices : [hit.band];
  return voices.map((v) => VOICE_LABELS[v] ?? String(v)).join('+');
}

/** For example "KICK+HAT (pinned) · vel 96 · +3.2ms". */
export function transientsHoverLabel(hit: Pick<Hit, 'voices' | 'band' | 'velocity' | 'devMs'>, pinned: boolean): string {
  return `${voicesLabel(hit)}${pinned ? ' (pinned)' : ''} · vel ${hit.velocity} · ${signed(hit.devMs, 1)}ms`;
}

/** The x from which overview bars count as not yet played, or null while nothing plays. */
export function dimFromX(progress: number | null, bins: number): number | null {
  if (progress === null || !Number.isFinite(progress) || bins <= 0) return null;
  const first = Math.max(0, Math.floor(progress * bins) + 1);
  return Math.min(TRANSIENTS_VIEW_W, (first / bins) * TRANSIENTS_VIEW_W);
}

