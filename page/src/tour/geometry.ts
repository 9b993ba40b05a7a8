// Where the tour's spotlight and card go, from the target's rectangle on screen.

export const SPOTLIGHT_PADDING = 6;
export const TOUR_CARD_WIDTH = 416;

export interface Box {
  top: number;
  left: number;
  width: number;
  height: number;
}

export type CardPlacement =
  | { kind: 'below'; left: number; top: number; width: number }
  | { kind: 'above'; left: number; bottom: number; width: number }
  | { kind: 'centred'; bottom: number; width: number };

/** The target's rectangle grown by the padding on every side. */
export function spotlightBox(r: Box): Box {
  return {
    top: r.top - SPOTLIGHT_PADDING,
    left: r.left - SPOTLIGHT_PADDING,
    width: r.width + 2 * SPOTLIGHT_PADDING,
    height: r.height + 2 * SPOTLIGHT_PADDING,
  };
}

/**
 * Below the spotlight when more than 260 px remain under it, else above it;
 * kept inside the window horizontally. Without a spotlight: centred, 64 px
 * above the bottom edge.
 */
export function cardPlacement(spot: Box | null, windowWidth: number, windowHeight: number): CardPlacement {
  const width = Math.min(TOUR_CARD_WIDTH, windowWidth - 16);
  if (spot === null) return { kind: 'centred', bottom: 64, width };
  const left = Math.min(Math.max(8, spot.left), Math.max(8, windowWidth - TOUR_CARD_WIDTH - 8));
  if (spot.top + spot.height + 260 < windowHeight) return { kind: 'below', left, top: spot.top + spot.height + 12, width };
  return { kind: 'above', left, bottom: windowHeight - spot.top + 12, width };
}

/** The shade: the page background at 0.72, or a dark fallback when it cannot be read as rgb()/rgba(). */
export function tourShadeColor(background: string | null | undefined): string {
  const m = /^rgba?\(\s*(\d+(?:\.\d+)?)[\s,]+(\d+(?:\.\d+)?)[\s,]+(\d+(?:\.\d+)?)/i.exec(background?.trim() ?? '');
  if (!m) return 'rgba(0, 0, 0, 0.65)';
  return `rgba(${m[1]}, ${m[2]}, ${m[3]}, 0.72)`;
}
