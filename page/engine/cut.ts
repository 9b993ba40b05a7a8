// Cuts a span out of a take into a new buffer whose seam loops cleanly.
import { createAudioBuffer, type AudioLike } from './buffer';
import { round } from './round';

/**
 * Copies [startSec, endSec) into a new buffer with the same channels and rate
 * (stopping at the input's end) and crossfades the seam: the loop's last f
 * samples fade out with equal power while the f samples just before its start
 * fade in, so the wrap to the first sample is continuous. Without audio
 * before the start (or for very short cuts, or fadeSec 0) both ends get 3 ms
 * linear fades instead. A start at or past the input's end gives one silent
 * frame. The input is never changed.
 */
export function cutLoop(buffer: AudioLike, startSec: number, endSec: number, fadeSec = 0.012): AudioLike {
  const sr = buffer.sampleRate;
  const n = buffer.length;
  const channels = buffer.numberOfChannels;
  const start = Math.max(0, Number.isFinite(startSec) ? round(startSec * sr) : 0);
  if (start >= n) return createAudioBuffer(channels, 1, sr);
  const end = Math.min(n, Number.isNaN(endSec) ? n : round(endSec * sr));
  const len = Math.max(1, end - start);
  const fadeSamples = round(fadeSec * sr);
  const f = Math.max(0, Math.min(Number.isFinite(fadeSamples) ? fadeSamples : 0, start, Math.floor(len / 8)));
  const g = f > 0 ? 0 : Math.min(round(0.003 * sr), Math.floor(len / 4));

  const out = createAudioBuffer(channels, len, sr);
  for (let c = 0; c < channels; c++) {
    const src = buffer.getChannelData(c);
    const dst = out.getChannelData(c);
    dst.set(src.subarray(start, start + len));
    if (f > 0) {
      for (let x = 0; x < f; x++) {
        const w = ((x + 1) / (f + 1)) * (Math.PI / 2);
        dst[len - f + x] = src[start + len - f + x] * Math.cos(w) + src[start - f + x] * Math.sin(w);
      }
    } else {
      for (let w = 0; w < g; w++) {
        const k = w / g;
        dst[w] *= k;
        dst[len - 1 - w] *= k;
      }
    }
  }
  return out;
}
