// The page's one colour scale and the colours derived from it. These drawings
// must look alike in every theme, so they use fixed colours, not theme tokens.
import { round } from '../../engine';

export const HEAT_COLOR_STOPS: ReadonlyArray<readonly [number, number, number, number]> = [
  [0, 224, 83, 59],
  [0.34, 224, 164, 59],
  [0.64, 111, 178, 59],
  [1, 59, 160, 224],
];

const clamp = (x: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, x));

/** rgb(r,g,b) for a value clamped to 0..1, channels interpolated between neighbouring stops. */
export function heatColor(value: number): string {
  const v = clamp(Number.isFinite(value) ? value : 0, 0, 1);
  let i = 0;
  while (i < HEAT_COLOR_STOPS.length - 2 && v > HEAT_COLOR_STOPS[i + 1][0]) i++;
  const [p0, r0, g0, b0] = HEAT_COLOR_STOPS[i];
  const [p1, r1, g1, b1] = HEAT_COLOR_STOPS[i + 1];
  const t = (v - p0) / (p1 - p0);
  const ch = (a: number, b: number) => round(a + (b - a) * t);
  return `rgb(${ch(r0, r1)},${ch(g0, g1)},${ch(b0, b1)})`;
}

/** Early hits red, on-grid gold, late green. */
export function deviationColor(ms: number): string {
  return heatColor(0.34 + clamp(ms / 30, -1, 1) * 0.34);
}

export const VOICE_LABELS = { low: 'KICK', mid: 'SNARE', high: 'HAT' } as const;
