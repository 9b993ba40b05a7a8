// The page's own time stretch: transientStretch and soundTouchStretch on a
// 16 s stereo drum loop at 44.1 kHz (8 bars at 120 BPM: kicks, snares,
// sixteenth hats, a quiet noise floor) at the audition's ratios.
// Target: transientStretch at most 60 ms per call. Beside them, the floor
// every call pays: making and filling an output buffer of the same size.

import { createAudioBuffer, type AudioLike } from '../page/engine/buffer';
import { soundTouchStretch, transientStretch } from '../page/engine/stretch';
import { median, quantile, timeRuns } from './stats';

const SR = 44100;
const SECONDS = 16;
const RATIOS = [0.5, 0.8, 1.25, 2];

function drumLoop(): AudioLike {
  const n = SECONDS * SR;
  const buffer = createAudioBuffer(2, n, SR);
  const left = buffer.getChannelData(0);
  const right = buffer.getChannelData(1);
  let seed = 99;
  const noise = () => {
    seed = (seed * 1664525 + 1013904223) >>> 0;
    return (seed / 0x100000000) * 2 - 1;
  };
  for (let i = 0; i < n; i++) {
    const v = 0.002 * noise();
    left[i] = v;
    right[i] = v;
  }
  const step = SR / 8; // sixteenths at 120 BPM
  for (let s = 0; s < SECONDS * 8; s++) {
    const at = Math.round(s * step);
    const kick = s % 8 === 0 || s % 16 === 10;
    const snare = s % 8 === 4;
    for (let j = 0; j < 0.25 * SR && at + j < n; j++) {
      const t = j / SR;
      let l = 0.25 * noise() * Math.exp(-t / 0.012); // hat
      let r = l * 0.8;
      if (kick) {
        const k = 0.7 * Math.sin(2 * Math.PI * (50 * t + 60 * 0.03 * (1 - Math.exp(-t / 0.03)))) * Math.exp(-t / 0.12);
        l += k;
        r += k;
      }
      if (snare) {
        const sn = 0.5 * noise() * Math.exp(-t / 0.06) + 0.3 * Math.sin(2 * Math.PI * 190 * t) * Math.exp(-t / 0.05);
        l += sn;
        r += sn * 0.9;
      }
      left[at + j] += l;
      right[at + j] += r;
    }
  }
  return buffer;
}

/** Allocates and fills a two-channel buffer of the stretched length. */
function outputFloor(buffer: AudioLike, r: number): AudioLike {
  const out = createAudioBuffer(2, Math.max(1, Math.floor(buffer.length / r + 0.5)), buffer.sampleRate);
  out.getChannelData(0).fill(0.5);
  out.getChannelData(1).fill(0.5);
  return out;
}

const loop = drumLoop();
console.log(`${SECONDS} s stereo drum loop at ${SR} Hz`);
for (const [name, stretch, runs] of [
  ['transientStretch', transientStretch, 21],
  ['soundTouchStretch', soundTouchStretch, 7],
  ['output floor', outputFloor, 21],
] as const) {
  for (const r of RATIOS) {
    for (let i = 0; i < 3; i++) stretch(loop, r); // warm up
    const times = timeRuns(() => stretch(loop, r), runs);
    const med = median(times);
    console.log(
      `  ${name.padEnd(18)} ratio ${r.toFixed(2)}  median ${med.toFixed(1)} ms  (p10 ${quantile(times, 0.1).toFixed(1)}, p90 ${quantile(times, 0.9).toFixed(1)}, min ${Math.min(...times).toFixed(1)}, max ${Math.max(...times).toFixed(1)}; ${runs} runs)`,
    );
  }
}
