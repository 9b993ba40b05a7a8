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
 * above the bottom edge. Given the card's height, a card that would leave
 * the window at the top or bottom (a tall target in a short window) is
 * moved back inside, 8 px from the edge, even if it then covers the target.
 */
export function cardPlacement(spot: Box | null, windowWidth: number, windowHeight: number, cardHeight = 0): CardPlacement {
  const width = Math.min(TOUR_CARD_WIDTH, windowWidth - 16);
  if (spot === null) return { kind: 'centred', bottom: 64, width };
  const left = Math.min(Math.max(8, spot.left), Math.max(8, windowWidth - TOUR_CARD_WIDTH - 8));
  // The largest top or bottom offset that keeps the whole card inside; a
  // card taller than the window keeps its top edge (its title) inside.
  const inside = windowHeight - cardHeight - 8;
  if (spot.top + spot.height + 260 < windowHeight) return { kind: 'below', left, top: Math.max(8, Math.min(spot.top + spot.height + 12, inside)), width };
  return { kind: 'above', left, bottom: Math.min(windowHeight - spot.top + 12, inside), width };
}

/** The shade: the page background at 0.72, or a dark fallback when it cannot be read as rgb()/rgba(). */
export function tourShadeColor(background: string | null | undefined): string {
  const m = /^rgba?\(\s*(\d+(?:\.\d+)?)[\s,]+(\d+(?:\.\d+)?)[\s,]+(\d+(?:\.\d+)?)/i.exec(background?.trim() ?? '');
  if (!m) return 'rgba(0, 0, 0, 0.65)';
  return `rgba(${m[1]}, ${m[2]}, ${m[3]}, 0.72)`;
}
