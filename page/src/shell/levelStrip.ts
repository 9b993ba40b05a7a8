// Geometry of the capture level strip, in a 600 x 36 unit drawing.

export const STRIP_WIDTH = 600;
export const STRIP_HEIGHT = 36;
const MID = 18;
const MIN_PLACES = 120;
const GOLD = '#E0A43B';
const RED = '#F0574A';

export interface LevelBar {
  x: number;
  y: number;
  width: number;
  height: number;
  fill: string;
  opacity: number;
}

export interface LevelStripLayout {
  bars: LevelBar[];
  dotX: number;
}

export function levelStripLayout(peaks: readonly number[]): LevelStripLayout {
  const n = Math.max(1, peaks.length);
  const w = STRIP_WIDTH / Math.max(MIN_PLACES, n);
  const bars = peaks.map((raw, i): LevelBar => {
    const p = Number.isFinite(raw) ? raw : 0;
    const h = Math.max(1.5, p * 30);
    const recent = i >= n - 2;
    return {
      x: i * w,
      y: MID - h / 2,
      width: Math.max(1, w - 0.6),
      height: h,
      fill: recent ? RED : GOLD,
      opacity: recent ? 0.95 : 0.4 + 0.5 * p,
    };
  });
  return { bars, dotX: Math.min(596, n * w + 3) };
}
