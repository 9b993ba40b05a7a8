/**
 * The page's rounding: nearest integer, halves toward positive infinity
 * (2.5 → 3, −2.5 → −2). Ticks, velocities, sample positions and 16-bit
 * samples all round this way, so every engine module imports this one.
 *
 * Math.round is defined as exactly this rule; Math.floor(x + 0.5) is not, as
 * the addition itself rounds (0.49999999999999994 and odd integers above
 * 2^52 come out one too high). Adding 0 turns the −0 that Math.round gives
 * for −0.5 ≤ x ≤ −0 into 0, as the engine has always written it.
 */
export function round(x: number): number {
  return Math.round(x) + 0;
}
