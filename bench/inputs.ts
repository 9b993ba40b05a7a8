// The benchmarks' inputs, rendered by our own drum synthesiser: the 16 s
// loop and 60 s take the analysis is timed on, and the 60 s take of the
// capture path.
import type { AudioLike } from '../page/engine/buffer';
import { renderGroove, rockBeat } from '../page/engine/testing';

const SR = 44100;

/** An 8-bar stereo loop at 120 BPM, 16 s. */
export function loop16(): AudioLike {
  return renderGroove(rockBeat(120, 8, { hats: 16 }), { sampleRate: SR, duration: 16, channels: 2, noise: 0.002, seed: 11 });
}

/** A 60 s stereo take: a swung groove at 96 BPM with a noise floor. */
export function take60(): AudioLike {
  return renderGroove(rockBeat(96, 24, { swing: 0.6, offset: 0.3 }), { sampleRate: SR, duration: 60, channels: 2, noise: 0.003, seed: 12 });
}

/** The capture path's 60 s stereo take at 100 BPM that starts 0.7 s in, with 16th hats and a noise floor. */
export function captureTake(): AudioLike {
  return renderGroove(rockBeat(100, 25, { hats: 16, offset: 0.7 }), { sampleRate: SR, duration: 60, channels: 2, noise: 0.003, seed: 21 });
}
