// Number texts of the editors' read-outs and labels, rounded the page's way
// (halves toward positive infinity) rather than by toFixed's binary rounding.
import { round } from '../../engine';

/** x with exactly `digits` decimals. */
export function fixed(x: number, digits: number): string {
  if (!Number.isFinite(x)) return (0).toFixed(digits);
  const scale = 10 ** digits;
  const r = round(x * scale) / scale;
  return (r === 0 ? 0 : r).toFixed(digits);
}

/** "+" in front of values ≥ 0; negatives carry their own minus. */
export function signed(x: number, digits: number): string {
  return (x >= 0 ? '+' : '') + fixed(x, digits);
}

export const clamp = (x: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, x));
