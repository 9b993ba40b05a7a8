// The maker's wordmark "OSTWEN": heavy, slightly condensed geometric capitals
// built from rectangles, rings and slanted strokes, drawn light on a
// transparent ground so it reads on the dark theme and, inverted, on the light one.
import { encodePng } from './png.ts';

export const LOGO_WIDTH = 918;
export const LOGO_HEIGHT = 415;

const INK: [number, number, number] = [242, 238, 230];
const CAP = 190; // cap height
const STROKE = 32;
const TOP = Math.round((LOGO_HEIGHT - CAP) / 2);
const BOTTOM = TOP + CAP;
const GAP = 24;

type Inside = (x: number, y: number) => boolean;

const rect = (x0: number, y0: number, x1: number, y1: number): Inside => (x, y) => x >= x0 && x < x1 && y >= y0 && y < y1;

function roundRect(x0: number, y0: number, x1: number, y1: number, r: number): Inside {
  return (x, y) => {
    if (x < x0 || x >= x1 || y < y0 || y >= y1) return false;
    const cx = Math.min(Math.max(x, x0 + r), x1 - r);
    const cy = Math.min(Math.max(y, y0 + r), y1 - r);
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
  };
}

/** A ring: a rounded rectangle minus the same shape inset by the stroke. */
function ring(x0: number, y0: number, x1: number, y1: number): Inside {
  const r = Math.min(x1 - x0, y1 - y0) / 2;
  const outer = roundRect(x0, y0, x1, y1, r);
  const inner = roundRect(x0 + STROKE, y0 + STROKE, x1 - STROKE, y1 - STROKE, Math.max(0, r - STROKE));
  return (x, y) => outer(x, y) && !inner(x, y);
}

/** A straight stroke of the given width between two points, with flat ends. */
function stroke(ax: number, ay: number, bx: number, by: number, width: number): Inside {
  const len = Math.hypot(bx - ax, by - ay);
  const ux = (bx - ax) / len;
  const uy = (by - ay) / len;
  return (x, y) => {
    const u = (x - ax) * ux + (y - ay) * uy;
    const v = -(x - ax) * uy + (y - ay) * ux;
    return u >= 0 && u <= len && Math.abs(v) <= width / 2;
  };
}

const union = (...parts: Inside[]): Inside => (x, y) => parts.some((p) => p(x, y));
const clip = (shape: Inside, box: Inside): Inside => (x, y) => box(x, y) && shape(x, y);

interface Glyph {
  width: number;
  shape: (x0: number) => Inside;
}

const O: Glyph = { width: 122, shape: (x0) => ring(x0, TOP, x0 + 122, BOTTOM) };

const S: Glyph = {
  width: 104,
  shape: (x0) => {
    const w = 104;
    const mid = (TOP + BOTTOM) / 2;
    const upper = ring(x0, TOP, x0 + w, mid + STROKE / 2);
    const lower = ring(x0, mid - STROKE / 2, x0 + w, BOTTOM);
    const cx = x0 + w / 2;
    const ucy = (TOP + mid + STROKE / 2) / 2;
    const lcy = (mid - STROKE / 2 + BOTTOM) / 2;
    // Upper bowl open at its lower right, lower bowl open at its upper left;
    // the terminals stop short of the horizontal so the counters stay open.
    const cut = 0.16 * (mid - TOP);
    return (x, y) => (upper(x, y) && !(x >= cx && y >= ucy - cut)) || (lower(x, y) && !(x < cx && y <= lcy + cut));
  },
};

const T: Glyph = {
  width: 108,
  shape: (x0) => union(rect(x0, TOP, x0 + 108, TOP + STROKE), rect(x0 + 54 - STROKE / 2, TOP, x0 + 54 + STROKE / 2, BOTTOM)),
};

const W: Glyph = {
  width: 178,
  shape: (x0) => {
    const w = 178;
    const thin = STROKE * 0.85;
    const box = rect(x0, TOP, x0 + w, BOTTOM);
    const inset = thin / 2;
    const strokes = union(
      stroke(x0 + inset, TOP - 10, x0 + w * 0.27, BOTTOM + 10, thin),
      stroke(x0 + w * 0.27, BOTTOM + 10, x0 + w / 2, TOP - 10, thin),
      stroke(x0 + w / 2, TOP - 10, x0 + w * 0.73, BOTTOM + 10, thin),
      stroke(x0 + w * 0.73, BOTTOM + 10, x0 + w - inset, TOP - 10, thin),
    );
    return clip(strokes, box);
  },
};

const E: Glyph = {
  width: 88,
  shape: (x0) => {
    const mid = (TOP + BOTTOM) / 2;
    return union(
      rect(x0, TOP, x0 + STROKE, BOTTOM),
      rect(x0, TOP, x0 + 88, TOP + STROKE),
      rect(x0, mid - STROKE / 2, x0 + 80, mid + STROKE / 2),
      rect(x0, BOTTOM - STROKE, x0 + 88, BOTTOM),
    );
  },
};

const N: Glyph = {
  width: 116,
  shape: (x0) => {
    const w = 116;
    const box = rect(x0, TOP, x0 + w, BOTTOM);
    return union(
      rect(x0, TOP, x0 + STROKE, BOTTOM),
      rect(x0 + w - STROKE, TOP, x0 + w, BOTTOM),
      clip(stroke(x0 + STROKE / 2, TOP - 20, x0 + w - STROKE / 2, BOTTOM + 20, STROKE * 1.1), box),
    );
  },
};

const WORD: Glyph[] = [O, S, T, W, E, N];

/** The logo's RGBA pixels: 4 x 4 samples per pixel give the edges their coverage. */
export function renderLogoPixels(): Uint8Array {
  const total = WORD.reduce((n, g) => n + g.width, 0) + GAP * (WORD.length - 1);
  let x = (LOGO_WIDTH - total) / 2;
  const shapes: Inside[] = [];
  for (const glyph of WORD) {
    shapes.push(glyph.shape(x));
    x += glyph.width + GAP;
  }
  const word = union(...shapes);
  const pixels = new Uint8Array(LOGO_WIDTH * LOGO_HEIGHT * 4);
  const sub = 4;
  for (let py = 0; py < LOGO_HEIGHT; py++) {
    for (let px = 0; px < LOGO_WIDTH; px++) {
      let hits = 0;
      if (py >= TOP - 1 && py <= BOTTOM) {
        for (let sy = 0; sy < sub; sy++) {
          for (let sx = 0; sx < sub; sx++) {
            if (word(px + (sx + 0.5) / sub, py + (sy + 0.5) / sub)) hits++;
          }
        }
      }
      const o = (py * LOGO_WIDTH + px) * 4;
      pixels[o] = INK[0];
      pixels[o + 1] = INK[1];
      pixels[o + 2] = INK[2];
      pixels[o + 3] = Math.floor((hits * 255) / (sub * sub) + 0.5);
    }
  }
  return pixels;
}

export function renderLogoPng(): Uint8Array {
  return encodePng(LOGO_WIDTH, LOGO_HEIGHT, renderLogoPixels());
}
