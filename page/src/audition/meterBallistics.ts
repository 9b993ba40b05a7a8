// The VU needles' motion: an envelope with instant attack and slow release
// drives a damped spring, and the result is written straight into the meter
// elements on every display frame, never through a re-render.
import type { MixerChannel } from './mixLevels';
import { VU_REFERENCE, vuAngle, vuPosition } from './vu';

export interface MeterState {
  /** Needle position on the scale, 0 = rest, 1 = full scale. */
  p: number;
  /** Needle velocity. */
  v: number;
  /** Level envelope. */
  env: number;
  /** Time in ms of the last overload, 0 = never. */
  peak: number;
}

export const newMeterState = (): MeterState => ({ p: 0, v: 0, env: 0, peak: 0 });

const MAX_FRAME_SEC = 0.05;
const RELEASE_SEC = 0.35;
const SPRING_W = 21;
const SPRING_DAMPING = 0.65;
export const PEAK_HOLD_MS = 140;

/** Seconds the ballistics advance for a frame, at most 0.05 (a hidden tab does not fling the needle). */
export function frameStep(nowMs: number, previousMs: number): number {
  const dt = (nowMs - previousMs) / 1000;
  return Number.isFinite(dt) ? Math.min(MAX_FRAME_SEC, Math.max(0, dt)) : 0;
}

/** Scale position of a block of samples' RMS level. */
export function meterTarget(samples: Float32Array): number {
  let sum = 0;
  for (let i = 0; i < samples.length; i++) sum += samples[i] * samples[i];
  const rms = samples.length > 0 ? Math.sqrt(sum / samples.length) : 0;
  return vuPosition(20 * Math.log10(rms / VU_REFERENCE + 0.000001));
}

export interface MeterFrame {
  /** Shown position, within −0.02..1.06. */
  shown: number;
  /** Whether the peak lamp is lit. */
  peakOn: boolean;
}

/** Advances one meter by dt seconds towards the target; returns what to show. */
export function stepMeter(state: MeterState, target: number, dt: number, nowMs: number): MeterFrame {
  state.env = Math.max(target, state.env * Math.exp(-dt / RELEASE_SEC));
  state.v += (SPRING_W * SPRING_W * (state.env - state.p) - 2 * SPRING_DAMPING * SPRING_W * state.v) * dt;
  state.p += state.v * dt;
  const shown = Math.min(1.06, Math.max(-0.02, state.p));
  if (shown > vuPosition(0)) state.peak = nowMs;
  return { shown, peakOn: state.peak > 0 && nowMs - state.peak < PEAK_HOLD_MS };
}

/** What the ballistics read from: one analyser per channel. */
export interface MeterSource {
  analysers: Record<MixerChannel, { getFloatTimeDomainData(out: Float32Array): void }>;
}

export interface MeterElements {
  needle: Element | null;
  lamp: HTMLElement | null;
  peak: Element | null;
}

export interface MeterLoopOptions {
  /** The strip elements of each channel. */
  elements: (channel: MixerChannel) => MeterElements;
  /** The graph to read, or null before the first audition. */
  source: () => MeterSource | null;
  /** Whether an audition is playing. */
  active: () => boolean;
  requestFrame?: (cb: (t: number) => void) => number;
  cancelFrame?: (id: number) => void;
  now?: () => number;
}

const CHANNELS: readonly MixerChannel[] = ['loop', 'midi', 'master'];

/** Writes one channel's frame into its elements. */
export function paintMeter(el: MeterElements, frame: MeterFrame): void {
  el.needle?.setAttribute('transform', `rotate(${vuAngle(frame.shown).toFixed(2)} 150 196)`);
  if (el.lamp) el.lamp.style.opacity = (0.75 + 0.45 * frame.shown).toFixed(2);
  el.peak?.classList.toggle('on', frame.peakOn);
}

/** Below these the needle, lamp and envelope show nothing a display frame could draw. */
const REST_LEVEL = 1e-6;
const REST_SPEED = 1e-5;

/** Whether a meter has settled at rest with its peak lamp out. */
export function meterAtRest(state: MeterState, nowMs: number): boolean {
  return (
    Math.abs(state.p) < REST_LEVEL &&
    Math.abs(state.v) < REST_SPEED &&
    state.env < REST_LEVEL &&
    !(state.peak > 0 && nowMs - state.peak < PEAK_HOLD_MS)
  );
}

/** Stops the loop; `wake` resumes a loop that sleeps. */
export type MeterLoop = (() => void) & { wake: () => void };

/**
 * Runs the meters on display frames until the returned stop function is
 * called. The meter states and the sample block live as long as the loop;
 * the clock restarts whenever `active` changes. While nothing plays and every
 * needle rests, the loop asks for no frames until `wake` is called (on play or
 * a level change); it then goes on from the states it left.
 */
export function runMeterBallistics(options: MeterLoopOptions): MeterLoop {
  const requestFrame = options.requestFrame ?? ((cb) => requestAnimationFrame(cb));
  const cancelFrame = options.cancelFrame ?? ((id) => cancelAnimationFrame(id));
  const now = options.now ?? (() => performance.now());
  const states = { loop: newMeterState(), midi: newMeterState(), master: newMeterState() };
  const block = new Float32Array(1024);
  let last = now();
  let wasActive = options.active();
  let frameId = 0;
  let stopped = false;
  let asleep = false;

  const frame = () => {
    if (stopped) return;
    const t = now();
    const active = options.active();
    if (active !== wasActive) {
      wasActive = active;
      last = t;
    }
    const dt = frameStep(t, last);
    last = t;
    const source = active ? options.source() : null;
    let resting = !active;
    for (const ch of CHANNELS) {
      let target = 0;
      if (source) {
        source.analysers[ch].getFloatTimeDomainData(block);
        target = meterTarget(block);
      }
      paintMeter(options.elements(ch), stepMeter(states[ch], target, dt, t));
      resting = resting && meterAtRest(states[ch], t);
    }
    if (resting) {
      asleep = true;
      return;
    }
    frameId = requestFrame(frame);
  };
  frameId = requestFrame(frame);
  const stop = () => {
    stopped = true;
    cancelFrame(frameId);
  };
  const wake = () => {
    if (stopped || !asleep) return;
    asleep = false;
    // The time asleep is not ballistics time: the needles rested all along.
    last = now();
    frameId = requestFrame(frame);
  };
  return Object.assign(stop, { wake });
}
