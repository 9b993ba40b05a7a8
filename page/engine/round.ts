/**
 * The page's rounding: nearest integer, halves toward positive infinity
 * (2.5 → 3, −2.5 → −2). Ticks, velocities, sample positions and 16-bit
 * samples all round this way, so every engine module imports this one.
 */
export function round(x: number): number {
  return Math.floor(x + 0.5);
}
