// The VU meter's scale: where a level sits on the face, and the face itself.

export const VU_PIVOT_X = 150;
export const VU_PIVOT_Y = 196;
export const VU_RADIUS = 132;
export const VU_MIN_ANGLE = -52;
export const VU_MAX_ANGLE = 52;
/** The RMS level that reads 0 VU. */
export const VU_REFERENCE = 0.5;

/** Scale position 0..1 of a level in dB: rest at −20 dB and below, full scale at +3. */
export function vuPosition(db: number): number {
  if (!(db > -20)) return 0;
  if (db >= 3) return 1;
  return Math.pow((db + 20) / 23, 1.55);
}

/** Needle angle in degrees for a scale position. */
export function vuAngle(position: number): number {
  return VU_MIN_ANGLE + (VU_MAX_ANGLE - VU_MIN_ANGLE) * position;
}

/** The point at an angle (degrees from vertical) and radius from the pivot. */
export function vuPoint(angle: number, radius: number): [number, number] {
  const a = (angle * Math.PI) / 180;
  return [VU_PIVOT_X + radius * Math.sin(a), VU_PIVOT_Y - radius * Math.cos(a)];
}

const INK = '#2a2015';
const RED = '#c03a22';
const FONT = 'Archivo,sans-serif';
const MAJOR_DB = [-20, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3];
const MINOR_DB = [-18, -16, -14, -12, -9, -8, -6, -4];
const PERCENTS = [0, 20, 40, 60, 80, 100];

const at = (db: number, radius: number) => vuPoint(vuAngle(vuPosition(db)), radius);

function arc(from: number, to: number, r: number, stroke: string, width: number): string {
  const [x1, y1] = vuPoint(vuAngle(from), r);
  const [x2, y2] = vuPoint(vuAngle(to), r);
  const f = (x: number) => x.toFixed(1);
  return `<path d="M ${f(x1)} ${f(y1)} A ${r} ${r} 0 0 1 ${f(x2)} ${f(y2)}" fill="none" stroke="${stroke}" stroke-width="${width}"/>`;
}

function text(x: number, y: number, attrs: string, content: string): string {
  return `<text x="${x}" y="${y}" ${attrs}>${content}</text>`;
}

/** The markup of one meter face; its needle group is "ksvu-ndl-" + channel. */
export function vuFaceSvg(channel: string): string {
  const zero = vuPosition(0);
  const parts: string[] = [
    `<svg viewBox="0 0 300 196" preserveAspectRatio="xMidYMid meet" aria-hidden="true" xmlns="http://www.w3.org/2000/svg">`,
    arc(0, zero, 132, INK, 2.2),
    arc(zero, 1, 133, RED, 5),
  ];
  for (const db of MAJOR_DB) {
    const color = db > 0 ? RED : INK;
    const [x1, y1] = at(db, 122);
    const [x2, y2] = at(db, 134);
    const [tx, ty] = at(db, 148);
    parts.push(`<line x1="${x1}" y1="${y1}" x2="${x2}" y2="${y2}" stroke="${color}" stroke-width="${db === 0 ? 2.4 : 1.6}"/>`);
    const label = db > 0 ? `+${db}` : String(Math.abs(db));
    parts.push(text(tx, ty, `fill="${color}" font-size="11" font-weight="700" text-anchor="middle" font-family="${FONT}"`, label));
  }
  for (const db of MINOR_DB) {
    const [x1, y1] = at(db, 127);
    const [x2, y2] = at(db, 134);
    parts.push(`<line x1="${x1}" y1="${y1}" x2="${x2}" y2="${y2}" stroke="${INK}" stroke-width="1" opacity="0.75"/>`);
  }
  for (const pct of PERCENTS) {
    const [x, y] = at(Math.max(-20, 20 * Math.log10(pct / 100)), 110);
    parts.push(text(x, y, `fill="#6b5b3a" font-size="8.5" text-anchor="middle" font-family="${FONT}"`, String(pct)));
  }
  parts.push(
    text(150, 118, `fill="${INK}" font-size="21" font-weight="800" font-family="Archivo Black,Archivo,sans-serif" letter-spacing="2" text-anchor="middle"`, 'VU'),
    text(150, 136, `fill="#7a683f" font-size="8" font-family="DM Mono,monospace" letter-spacing="3" text-anchor="middle"`, 'OSTWEN'),
    text(24, 150, `fill="${INK}" font-size="15" font-weight="800" font-family="${FONT}"`, '−'),
    text(268, 150, `fill="${RED}" font-size="15" font-weight="800" font-family="${FONT}"`, '+'),
    `<g id="ksvu-ndl-${channel}" transform="rotate(-52 150 196)">` +
      `<line x1="150" y1="178" x2="150" y2="60" stroke="#1a1207" stroke-width="2.1" stroke-linecap="round"/>` +
      `<line x1="150" y1="90" x2="150" y2="60" stroke="#000" stroke-width="2.6" stroke-linecap="round" opacity="0.35"/>` +
      `</g>`,
    `<circle cx="150" cy="190" r="17" fill="#0d0b09"/>`,
    `<path d="M 120 196 Q 150 168 180 196 Z" fill="#0d0b09"/>`,
    `</svg>`,
  );
  return parts.join('');
}
