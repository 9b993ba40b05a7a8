// Plays a groove through a one-shot drum kit into a stereo buffer.
import { createAudioBuffer, type AudioLike } from './buffer';
import { round } from './round';
import type { GrooveAnalysis, Hit, Voice } from './types';

/** Decoded one-shot samples per voice; a missing voice stays silent. */
export type KitBuffers = Partial<Record<Voice, AudioLike>>;

const KIT_GAIN = 0.9;
const GAIN_CURVE = 1.5;
const PEAK_CEILING = 0.98;

/**
 * Renders the groove's hits with the kit into a new two-channel buffer with
 * the loop's length and rate. `rate` maps groove time to buffer time (1 for
 * exports, 1 / stretch ratio for a stretched audition). Samples are copied
 * frame for frame without rate conversion and stop at the buffer's end; the
 * mix is scaled down to a peak of 0.98 when it would exceed it.
 */
export function synthesizeGroove(
  groove: Pick<GrooveAnalysis, 'onsets'>,
  loop: Pick<AudioLike, 'length' | 'sampleRate'>,
  kit: KitBuffers,
  rate = 1,
): AudioLike {
  const sr = loop.sampleRate;
  const n = loop.length;
  const out = createAudioBuffer(2, n, sr);
  const left = out.getChannelData(0);
  const right = out.getChannelData(1);

  for (const hit of groove.onsets as readonly Partial<Hit>[]) {
    const voices: readonly Voice[] = hit.voices ?? (hit.band ? [hit.band] : []);
    const s = round((hit.time ?? NaN) * rate * sr);
    // A hit that lands nowhere in the buffer (or has no usable time) is dropped.
    if (!Number.isFinite(s) || s >= n) continue;
    for (const voice of voices) {
      const sample = kit[voice];
      if (!sample) continue;
      const v = hit.vels?.[voice] ?? hit.velocity ?? NaN;
      const gain = KIT_GAIN * Math.pow(v / 127, GAIN_CURVE);
      if (!Number.isFinite(gain)) continue;
      const src = sample.getChannelData(0);
      // A hit before time 0 only sounds from the buffer's start.
      const from = s < 0 ? -s : 0;
      const count = Math.min(sample.length, n - s);
      for (let i = from; i < count; i++) {
        const x = src[i] * gain;
        left[s + i] += x;
        right[s + i] += x;
      }
    }
  }

  let peak = 0;
  for (let i = 0; i < n; i++) {
    const a = Math.abs(left[i]);
    const b = Math.abs(right[i]);
    if (a > peak) peak = a;
    if (b > peak) peak = b;
  }
  if (peak > PEAK_CEILING) {
    const k = PEAK_CEILING / peak;
    for (let i = 0; i < n; i++) {
      left[i] *= k;
      right[i] *= k;
    }
  }
  return out;
}
