import { describe, expect, it } from 'vitest';
import { vuAngle, vuFaceSvg, vuPoint, vuPosition } from './vu';

describe('VU scale', () => {
  it.each([
    [-40, 0],
    [-20, 0],
    [0, 0.8052],
    [-10, 0.275],
    [3, 1],
    [9, 1],
    [-Infinity, 0],
    [NaN, 0],
  ])('%d dB sits at %d of the scale', (db, pos) => {
    expect(vuPosition(db)).toBeCloseTo(pos, 4);
  });

  it('puts 0 VU at 31.7 degrees and spans −52 to +52', () => {
    expect(vuAngle(vuPosition(0))).toBeCloseTo(31.74, 2);
    expect([vuAngle(0), vuAngle(1)]).toEqual([-52, 52]);
  });

  it('measures points from the pivot (150, 196), angle from vertical', () => {
    const [x0, y0] = vuPoint(0, 100);
    expect([x0, y0]).toEqual([150, 96]);
    const [x, y] = vuPoint(90, 10);
    expect(x).toBeCloseTo(160, 9);
    expect(y).toBeCloseTo(196, 9);
  });
});

describe('vuFaceSvg', () => {
  const svg = vuFaceSvg('midi');
  const doc = (s: string) => Array.from(s.matchAll(/<(\w+)([^>]*)>/g)).map((m) => m[1]);

  it('is a hidden, centred 300 × 196 face', () => {
    expect(svg).toMatch(/^<svg viewBox="0 0 300 196" preserveAspectRatio="xMidYMid meet" aria-hidden="true"/);
    expect(svg.endsWith('</svg>')).toBe(true);
  });

  it('draws the two scale arcs between the scale ends and 0 VU, one decimal', () => {
    const arcs = Array.from(svg.matchAll(/<path d="([^"]+)" fill="none" stroke="(#\w+)" stroke-width="([\d.]+)"/g)).map((m) => m.slice(1));
    const p = (angle: number, r: number) => vuPoint(angle, r).map((v) => v.toFixed(1)).join(' ');
    const zero = vuAngle(vuPosition(0));
    expect(arcs).toEqual([
      [`M ${p(-52, 132)} A 132 132 0 0 1 ${p(zero, 132)}`, '#2a2015', '2.2'],
      [`M ${p(zero, 133)} A 133 133 0 0 1 ${p(52, 133)}`, '#c03a22', '5'],
    ]);
  });

  it('labels the major ticks in order, red above 0 dB, and the percentages', () => {
    const labels = Array.from(svg.matchAll(/<text [^>]*fill="(#\w+)"[^>]*>([^<]*)<\/text>/g)).map((m) => `${m[2]}${m[1] === '#c03a22' ? '!' : ''}`);
    expect(labels).toEqual([
      '20', '10', '7', '5', '3', '2', '1', '0', '+1!', '+2!', '+3!',
      '0', '20', '40', '60', '80', '100',
      'VU', 'OSTWEN', '−', '+!',
    ]);
    // Full-precision tick coordinates: the 0 dB tick from radius 122 to 134, thicker.
    const [x1, y1] = vuPoint(vuAngle(vuPosition(0)), 122);
    expect(svg).toContain(`<line x1="${x1}" y1="${y1}"`);
    expect(svg).toContain('stroke-width="2.4"/>');
  });

  it('has 11 major and 8 minor ticks, then the needle group at rest and the hub', () => {
    const tags = doc(svg);
    expect(tags.filter((t) => t === 'line').length).toBe(11 + 8 + 2);
    expect(svg).toContain('<g id="ksvu-ndl-midi" transform="rotate(-52 150 196)">');
    expect(tags.slice(-5)).toEqual(['g', 'line', 'line', 'circle', 'path']);
  });
});
