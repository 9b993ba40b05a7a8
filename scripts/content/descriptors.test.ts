import { describe, expect, it } from 'vitest';
import { centroidHz, decayMs, kitDescriptors, shotFaults } from './descriptors.ts';
import { SAMPLE_RATE } from './wav.ts';

const tone = (hz: number, seconds: number, tauSec = Infinity) =>
  Float64Array.from({ length: Math.round(seconds * SAMPLE_RATE) }, (_, i) => Math.sin((2 * Math.PI * hz * i) / SAMPLE_RATE) * Math.exp(-i / SAMPLE_RATE / tauSec));

describe('one-shot descriptors', () => {
  it.each([
    // An exponential falls 20 dB in 2.3 time constants and 40 dB in 4.6.
    [0.05, 20, 115],
    [0.05, 40, 230],
    [0.1, 40, 461],
  ])('an exponential with a %s s time constant reaches -%s dB after about %s ms', (tau, drop, ms) => {
    expect(Math.abs(decayMs(tone(1000, 1, tau), drop) - ms)).toBeLessThanOrEqual(8);
  });

  it('counts from the onset, and counts a late bump of the room as part of the ring', () => {
    const hit = tone(1000, 1, 0.02);
    const late = new Float64Array(hit.length + 4410);
    late.set(hit, 4410);
    expect(Math.abs(decayMs(late, 40) - decayMs(hit, 40))).toBeLessThanOrEqual(1);
    // An echo 30 dB down at 300 ms keeps the sound within 40 dB until it has gone.
    const echoed = Float64Array.from(hit);
    for (let i = 0; i < 4410; i++) echoed[13230 + i] += 0.0316 * hit[i];
    expect(decayMs(echoed, 40)).toBeGreaterThan(300);
  });

  it('puts the centroid of a tone on its pitch and of a click-plus-tone between them', () => {
    expect(centroidHz(tone(1000, 0.2))).toBeGreaterThan(950);
    expect(centroidHz(tone(1000, 0.2))).toBeLessThan(1100);
    const kick = tone(60, 0.5, 0.08);
    const clicked = Float64Array.from(kick);
    for (let i = 0; i < 200; i++) clicked[i] += 0.5 * tone(4000, 0.01)[i];
    expect(centroidHz(clicked)).toBeGreaterThan(centroidHz(kick));
  });

  it('reads levels against the kick and names every figure that leaves its range', () => {
    const scaled = (x: Float64Array, peak: number) => {
      const top = x.reduce((p, v) => Math.max(p, Math.abs(v)), 0);
      return x.map((v) => (v * peak) / top);
    };
    const d = kitDescriptors({ kick: scaled(tone(60, 0.8, 0.06), 1), snare: scaled(tone(200, 0.8, 0.15), 0.5), hat: scaled(tone(9000, 0.4, 0.02), 0.99) });
    expect(d.snare.levelDb).toBeCloseTo(-6, 1);
    expect(shotFaults('snare', d.snare).map((f) => f.split(' ')[0])).toEqual(['levelDb', 'decay20Ms', 'decay40Ms', 'centroidHz']);
    // A hat as loud as the kick is out of place even when it dies away in time.
    expect(shotFaults('hat', d.hat).map((f) => f.split(' ')[0])).toEqual(['levelDb']);
    // A bare sine with no beater is darker than any real kick.
    expect(shotFaults('kick', d.kick).map((f) => f.split(' ')[0])).toEqual(['centroidHz']);
  });
});
