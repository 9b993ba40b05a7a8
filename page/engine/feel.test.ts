import { describe, expect, it } from 'vitest';
import { applyFeel, type GrooveAnalysis, type Hit } from './index';

function hit(time: number, devMs: number, velocity: number, extra: Partial<Hit> = {}): Hit {
  return {
    time,
    velocity,
    amp: velocity / 127,
    tilt: 0.5,
    band: 'mid',
    voices: ['mid'],
    vels: { mid: velocity },
    gridIndex: 0,
    devMs,
    devTicks: Math.floor((devMs / 1000) * 2 * 960 + 0.5),
    ...extra,
  };
}

function analysis(onsets: Hit[]): GrooveAnalysis {
  return {
    onsets,
    bpm: 120,
    gridDiv: 4,
    gridPhase: 0.005,
    stepSec: 0.125,
    steps: 16,
    swingPct: 54,
    meanDevMs: 4,
    tightnessMs: 6,
    flux: [0, 1],
    fluxHopSec: 256 / 44100,
    peaksHi: [1],
    tone: [0.5],
    duration: 2,
  };
}

describe('applyFeel', () => {
  const groove = analysis([hit(0.135, 10, 40, { gridIndex: 1 }), hit(0.245, -5, 120, { gridIndex: 2 })]);

  it('returns the very same analysis at 100/100', () => {
    expect(applyFeel(groove, 100, 100)).toBe(groove);
  });

  it('quantizes at timing 0 and flattens at dynamics 0', () => {
    const out = applyFeel(groove, 0, 0);
    expect(out.onsets.map((h) => [h.devMs, h.devTicks, h.velocity, h.vels.mid])).toEqual([
      [0, 0, 80, 80],
      [-0, 0, 80, 80],
    ]);
    expect(out.onsets[0].time).toBeCloseTo(0.125, 12);
    expect(out.onsets[1].time).toBeCloseTo(0.25, 12);
    expect([out.meanDevMs, out.tightnessMs]).toEqual([0, 0]);
  });

  it('exaggerates timing at 150 and keeps everything else', () => {
    const out = applyFeel(groove, 150, 100);
    expect(out.onsets[0].devMs).toBe(15);
    expect(out.onsets[0].time).toBeCloseTo(0.14, 12);
    expect(out.onsets[0].devTicks).toBe(Math.floor(groove.onsets[0].devTicks * 1.5 + 0.5));
    expect([out.meanDevMs, out.tightnessMs]).toEqual([6, 9]);
    expect(out.onsets.map((h) => h.velocity)).toEqual([40, 120]);
    const { onsets: _a, meanDevMs: _b, tightnessMs: _c, ...rest } = out;
    const { onsets: _d, meanDevMs: _e, tightnessMs: _f, ...restIn } = groove;
    expect(rest).toEqual(restIn);
    expect(Object.keys(out)).toEqual(Object.keys(groove));
    expect(Object.keys(out.onsets[0])).toEqual(Object.keys(groove.onsets[0]));
    expect(out.onsets[0].gridIndex).toBe(1);
  });

  it('does not move a hit before time 0', () => {
    // 4 ms early for its grid line at 0.005 s: 150 % puts it at 0.005 − 0.006.
    const out = applyFeel(analysis([hit(0.001, -4, 100)]), 150, 100);
    expect(out.onsets[0].time).toBe(0);
    expect(out.onsets[0].devMs).toBeCloseTo(-6, 12);
  });

  it('pulls velocities halfway to the mean at dynamics 50', () => {
    const out = applyFeel(groove, 100, 50);
    expect(out.onsets.map((h) => h.velocity)).toEqual([60, 100]);
    expect(out.onsets.map((h) => h.time)).toEqual([0.135, 0.245]);
  });

  it.each([
    // mean 80 of 79 and 81; at 50 % (79 − 80) / 2 = −0.5 rounds up to 80, +0.5 to 81
    [[79, 81], 50, [80, 81]],
    // 150 % of 1 and 127 around 64 leaves the bounds and is clamped
    [[1, 127], 150, [1, 127]],
    // at 0 the mean 63.5 rounds up
    [[1, 126], 0, [64, 64]],
  ])('scales velocities %j at %i %% to %j', (vels, dyn, expected) => {
    const out = applyFeel(analysis(vels.map((v, i) => hit(i * 0.125, 0, v))), 100, dyn);
    expect(out.onsets.map((h) => h.velocity)).toEqual(expected);
  });

  it('scales per-voice velocities around the mean of the overall ones', () => {
    const layered = hit(0, 0, 100, { voices: ['low', 'high'], vels: { low: 120, high: 30 } });
    const out = applyFeel(analysis([layered, hit(0.125, 0, 60)]), 100, 0);
    // Mean of 100 and 60 is 80: every entry goes to 80.
    expect(out.onsets[0].vels).toEqual({ low: 80, high: 80 });
    const half = applyFeel(analysis([layered, hit(0.125, 0, 60)]), 100, 50);
    expect(half.onsets[0].vels).toEqual({ low: 100, high: 55 });
  });

  it('leaves absent vels absent and hits unsorted', () => {
    const bare = { ...hit(0.2, 30, 90) } as Partial<Hit>;
    delete bare.vels;
    const out = applyFeel(analysis([bare as Hit, hit(0.21, -30, 90)]), 150, 100);
    expect('vels' in out.onsets[0]).toBe(false);
    // 0.2 moves to 0.215 and 0.21 to 0.195: they cross but stay in their order.
    expect(out.onsets[0].time).toBeGreaterThan(out.onsets[1].time);
  });

  it('uses a mean of 100 with no hits and never touches the input', () => {
    const empty = analysis([]);
    const out = applyFeel(empty, 0, 0);
    expect(out.onsets).toEqual([]);
    expect(out).not.toBe(empty);
    const snapshot = JSON.stringify(groove);
    applyFeel(groove, 0, 150);
    expect(JSON.stringify(groove)).toBe(snapshot);
  });

  it('treats a percentage that is not a number as 100', () => {
    expect(applyFeel(groove, NaN, 100)).toBe(groove);
    expect(applyFeel(groove, 100, Infinity)).toBe(groove);
  });
});
