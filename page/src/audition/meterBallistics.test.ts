import { describe, expect, it } from 'vitest';
import { frameStep, meterTarget, newMeterState, runMeterBallistics, stepMeter } from './meterBallistics';
import { vuPosition } from './vu';

const FRAME = 1000 / 60;

/** Runs one meter for `frames` frames at 60 per second against a target; returns the shown positions. */
function run(state = newMeterState(), target: number, frames: number, t0 = 1000) {
  const shown: number[] = [];
  const lamp: boolean[] = [];
  for (let i = 1; i <= frames; i++) {
    const f = stepMeter(state, target, FRAME / 1000, t0 + i * FRAME);
    shown.push(f.shown);
    lamp.push(f.peakOn);
  }
  return { state, shown, lamp };
}

describe('meter ballistics', () => {
  it.each([
    ['a normal frame', 1016.7, 1000, 0.0167],
    ['a hidden-tab gap of a second', 2000, 1000, 0.05],
    ['a clock that went back', 900, 1000, 0],
  ])('advances %s by the clamped step', (_, now, prev, dt) => {
    expect(frameStep(now, prev)).toBeCloseTo(dt, 4);
  });

  it('reads a steady RMS of 0.5 a hair above 0 VU', () => {
    const block = new Float32Array(1024).map((_, i) => (i % 2 ? 0.5 : -0.5));
    const target = meterTarget(block);
    expect(target).toBeCloseTo(0.8052, 4);
    expect(target).toBeGreaterThan(vuPosition(0));
    const { shown, lamp } = run(undefined, target, 120);
    expect(shown.at(-1)).toBeCloseTo(target, 3);
    expect(lamp.at(-1)).toBe(true);
  });

  it('overshoots a step to just below 0 VU by about 3 % and flashes the lamp for 140 ms', () => {
    const target = vuPosition(-0.2);
    const { state, shown, lamp } = run(undefined, target, 60);
    const max = Math.max(...shown);
    expect(max / target - 1).toBeGreaterThan(0.02);
    expect(max / target - 1).toBeLessThan(0.045);
    expect(lamp.some(Boolean)).toBe(true);
    expect(lamp.at(-1)).toBe(false);
    // The lamp goes out between 140 and 140 + one frame after the last overload.
    const last = state.peak;
    expect(stepMeter({ ...state }, target, FRAME / 1000, last + 139).peakOn).toBe(true);
    expect(stepMeter({ ...state }, target, FRAME / 1000, last + 141).peakOn).toBe(false);
  });

  it('falls back to rest after the audition stops, never leaving −0.02..1.06', () => {
    const { state } = run(undefined, 1, 60);
    expect(state.p).toBeGreaterThan(0.95);
    const loud = run(newMeterState(), 1.5, 30);
    expect(Math.max(...loud.shown)).toBeLessThanOrEqual(1.06);
    const { shown } = run(state, 0, 180, 5000);
    expect(Math.min(...shown)).toBeGreaterThanOrEqual(-0.02);
    expect(shown[10]).toBeGreaterThan(0.3); // the 0.35 s release holds it up at first
    expect(shown.at(-1)).toBeCloseTo(0, 2);
  });
});

describe('runMeterBallistics', () => {
  it('writes needle, lamp and peak straight into the elements on each frame, and stops', () => {
    const frames: ((t: number) => void)[] = [];
    let now = 0;
    const attrs: Record<string, string> = {};
    const lamp = { style: { opacity: '' } } as unknown as HTMLElement;
    const classes = new Set<string>();
    const el = {
      needle: { setAttribute: (k: string, v: string) => void (attrs[k] = v) } as unknown as Element,
      lamp,
      peak: { classList: { toggle: (c: string, on: boolean) => void (on ? classes.add(c) : classes.delete(c)) } } as unknown as Element,
    };
    const loud = { getFloatTimeDomainData: (out: Float32Array) => out.fill(0.5) };
    const stop = runMeterBallistics({
      elements: () => el,
      source: () => ({ analysers: { loop: loud, midi: loud, master: loud } }),
      active: () => true,
      requestFrame: (cb) => frames.push(cb),
      cancelFrame: () => {},
      now: () => now,
    });
    for (let i = 0; i < 90; i++) {
      now += FRAME;
      frames[frames.length - 1](now);
    }
    expect(attrs.transform).toMatch(/^rotate\(3[01]\.\d\d 150 196\)$/);
    expect(lamp.style.opacity).toBe('1.11');
    expect(classes.has('on')).toBe(true);
    const count = frames.length;
    stop();
    frames[frames.length - 1](now + FRAME);
    expect(frames.length).toBe(count);
  });

  it('sleeps once nothing plays and the needles rest, and wakes where it left off', () => {
    const frames: ((t: number) => void)[] = [];
    let now = 0;
    let active = true;
    const shown: string[] = [];
    const el = {
      needle: { setAttribute: (_k: string, v: string) => void shown.push(v) } as unknown as Element,
      lamp: null,
      peak: null,
    };
    const loud = { getFloatTimeDomainData: (out: Float32Array) => out.fill(0.5) };
    const loop = runMeterBallistics({
      elements: (ch) => (ch === 'loop' ? el : { needle: null, lamp: null, peak: null }),
      source: () => ({ analysers: { loop: loud, midi: loud, master: loud } }),
      active: () => active,
      requestFrame: (cb) => frames.push(cb),
      cancelFrame: () => {},
      now: () => now,
    });
    const tick = () => {
      now += FRAME;
      frames[frames.length - 1](now);
    };
    for (let i = 0; i < 60; i++) tick();
    active = false;
    const requested = () => frames.length;
    let ticks = 0;
    while (ticks < 3000) {
      const before = requested();
      tick();
      ticks++;
      if (requested() === before) break;
    }
    // Settled within a few seconds, at the rest angle, and asking for no more frames.
    expect(ticks).toBeGreaterThan(30);
    expect(ticks).toBeLessThan(600);
    expect(shown.at(-1)).toBe(`rotate(${(-52).toFixed(2)} 150 196)`);
    const asleep = requested();
    loop.wake();
    expect(requested()).toBe(asleep + 1);
    loop.wake(); // already awake: no second frame
    expect(requested()).toBe(asleep + 1);

    // Woken by play: the needle rises exactly as it did from rest the first time.
    active = true;
    const from = shown.length;
    now += 5000; // asleep time is not ballistics time
    for (let i = 0; i < 60; i++) tick();
    // (The clock restarts on play, so the woken loop's first frame stands still.)
    expect(shown[from]).toBe(shown[from - 1]);
    expect(shown.slice(from + 1, from + 60)).toEqual(shown.slice(0, 59));
    loop();
  });
});
