import { describe, expect, it } from 'vitest';
import { cardPlacement, spotlightBox, tourShadeColor } from './geometry';

describe('spotlight', () => {
  it('grows the target by 6 px on every side', () => {
    expect(spotlightBox({ top: 100, left: 40, width: 120, height: 30 })).toEqual({ top: 94, left: 34, width: 132, height: 42 });
  });
});

describe('card placement', () => {
  const spot = (top: number, left: number, height = 40) => ({ top, left, width: 100, height });
  it.each([
    ['below, with room under the spotlight', spot(100, 50), 1280, 800, { kind: 'below', left: 50, top: 152, width: 416 }],
    ['below at 261 px of room', spot(499, 50), 1280, 800, { kind: 'below', left: 50, top: 551, width: 416 }],
    ['above at exactly 260 px of room', spot(500, 50), 1280, 800, { kind: 'above', left: 50, bottom: 312, width: 416 }],
    ['above near the bottom', spot(700, 50), 1280, 800, { kind: 'above', left: 50, bottom: 112, width: 416 }],
    ['kept inside at the right edge', spot(100, 1200), 1280, 800, { kind: 'below', left: 856, top: 152, width: 416 }],
    ['never left of 8 px', spot(100, -30), 1280, 800, { kind: 'below', left: 8, top: 152, width: 416 }],
    ['narrow window: 8 px and narrower card', spot(100, 200), 400, 800, { kind: 'below', left: 8, top: 152, width: 384 }],
    ['centred without a spotlight', null, 1280, 800, { kind: 'centred', bottom: 64, width: 416 }],
    // The export button at the right end: the card's left edge at the window's width - 424.
    ['right edge, smallest window', spot(200, 640), 760, 560, { kind: 'below', left: 336, top: 252, width: 416 }],
    ['right edge, smallest window less a scroll bar', spot(200, 640), 745, 560, { kind: 'below', left: 321, top: 252, width: 416 }],
    ['right edge, default window', spot(700, 880), 1020, 810, { kind: 'above', left: 596, bottom: 122, width: 416 }],
    ['right edge, largest window', spot(1700, 2300), 2400, 1800, { kind: 'above', left: 1976, bottom: 112, width: 416 }],
  ])('%s', (_what, s, w, h, expected) => {
    expect(cardPlacement(s, w, h)).toEqual(expected);
  });
  it.each([
    // A 190 px card above a target near the top of a 760 x 526 view would start 10 px above the window.
    ['above, pushed down inside the window', spot(12, 300, 600), 750, 526, 190, { kind: 'above', left: 300, bottom: 328, width: 416 }],
    ['above, where it fits', spot(400, 300, 200), 750, 526, 190, { kind: 'above', left: 300, bottom: 138, width: 416 }],
    ['below, pulled up inside the window', spot(-200, 300, 400), 1020, 470, 250, { kind: 'below', left: 300, top: 212, width: 416 }],
    ['below, where it fits', spot(100, 300), 1020, 810, 250, { kind: 'below', left: 300, top: 152, width: 416 }],
    ['a card taller than the window keeps its top edge 8 px inside', spot(12, 300, 600), 750, 150, 190, { kind: 'above', left: 300, bottom: -48, width: 416 }],
  ])('with the card height: %s', (_what, s, w, h, cardHeight, expected) => {
    expect(cardPlacement(s, w, h, cardHeight)).toEqual(expected);
  });
});

describe('shade colour', () => {
  it.each([
    ['rgb(13, 10, 7)', 'rgba(13, 10, 7, 0.72)'],
    ['rgba(236, 238, 241, 0.5)', 'rgba(236, 238, 241, 0.72)'],
    ['rgb(13 10 7)', 'rgba(13, 10, 7, 0.72)'],
    ['#0d0a07', 'rgba(0, 0, 0, 0.65)'],
    ['', 'rgba(0, 0, 0, 0.65)'],
    [null, 'rgba(0, 0, 0, 0.65)'],
  ])('%j', (background, expected) => {
    expect(tourShadeColor(background)).toBe(expected);
  });
});
