// The page's own tempo change without pitch change, used for auditions when
// the native stretch gives no result. `transientStretch` is made for drum
// loops: it moves whole slices between strong attacks to their new times so
// every attack stays intact. Audio without strong attacks goes to
// `soundTouchStretch`, a plain tempo change by soundtouchjs.

import { SimpleFilter, SoundTouch, type SoundTouchSource } from 'soundtouchjs';
import { createAudioBuffer, type AudioLike } from './buffer';
import { round } from './round';

/** Ratios outside this range are clamped to it; the audition never leaves it. */
const MIN_RATIO = 0.5;
const MAX_RATIO = 2;

/** Frames pulled from the SoundTouch filter per call. */
const PULL_BLOCK_FRAMES = 8192;

/**
 * Silence handed to SoundTouch after the region. The filter only processes
 * whole 16,384-frame input chunks and its stretcher keeps up to about 8,500
 * frames back, so without this the region's last ~0.4 s (all of a shorter
 * region) would never come out.
 */
const FLUSH_FRAMES = 2 * 16384;

interface Region {
  left: Float32Array;
  right: Float32Array;
  /** First frame of the region. */
  s: number;
  /** One past the last frame of the region. */
  e: number;
  r: number;
  rate: number;
  /** Output length: max(1, round((e − s) / r)). */
  n: number;
}

/**
 * Reads the arguments both stretches share. Bad values get a fixed meaning
 * instead of an error: a ratio that is not a finite number above 0 means 1,
 * other ratios are clamped to 0.5..2; start and end are floored and clamped
 * to the buffer, and an end at or before the start is an empty region (the
 * result is then one silent frame). Only the first two channels are read (a
 * mono buffer's one channel serves as both); a buffer without channels reads
 * as silence.
 */
function readRegion(buffer: AudioLike, ratio: number, start: number, end: number): Region {
  const rate = buffer.sampleRate;
  let left: Float32Array;
  let right: Float32Array;
  if (buffer.numberOfChannels >= 1) {
    left = buffer.getChannelData(0);
    right = buffer.numberOfChannels >= 2 ? buffer.getChannelData(1) : left;
  } else {
    left = right = new Float32Array(0);
  }
  const length = Math.max(0, Math.min(buffer.length, left.length, right.length));
  const s = Number.isFinite(start) ? Math.min(length, Math.max(0, Math.floor(start))) : 0;
  const e = Number.isFinite(end) ? Math.min(length, Math.max(s, Math.floor(end))) : length;
  const r = Number.isFinite(ratio) && ratio > 0 ? Math.min(MAX_RATIO, Math.max(MIN_RATIO, ratio)) : 1;
  return { left, right, s, e, r, rate, n: Math.max(1, round((e - s) / r)) };
}

function ramp(x: number): number {
  return 0.5 - 0.5 * Math.cos(Math.PI * x);
}

/** Index of the last entry of the ascending list at or below x, or −1. */
function lastAtOrBefore(sorted: readonly number[], x: number): number {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (sorted[mid] <= x) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

/**
 * Changes the tempo of the region [start, end) of a buffer by `ratio`
 * without changing its pitch, keeping drum attacks intact (ratio > 1 is
 * faster and shorter). Returns a new two-channel buffer of
 * max(1, round((end − start) / ratio)) frames at the buffer's sample rate; a
 * mono buffer gives two identical channels. Audio without strong attacks is
 * handed to `soundTouchStretch`. Arguments are read as `readRegion`
 * describes; it never throws for bad arguments.
 */
export function transientStretch(buffer: AudioLike, ratio: number, start = 0, end: number = buffer.length): AudioLike {
  const region = readRegion(buffer, ratio, start, end);
  const { left, right, s, e, r, rate: R, n: N } = region;
  const L = e - s;

  // Frame levels: RMS of the mid signal's first difference per hop.
  const h = Math.max(32, round(0.004 * R));
  const F = Math.max(1, Math.floor(L / h));
  const E = new Float64Array(F);
  for (let k = 0; k < F; k++) {
    const frameStart = s + k * h;
    const frameEnd = Math.min(e, frameStart + h);
    let sum = 0;
    let from = Math.max(s + 1, frameStart);
    if (from < frameEnd) {
      let prev = (left[from - 1] + right[from - 1]) * 0.5;
      for (; from < frameEnd; from++) {
        const mid = (left[from] + right[from]) * 0.5;
        const d = mid - prev;
        sum += d * d;
        prev = mid;
      }
    }
    E[k] = Math.sqrt(sum / Math.max(1, frameEnd - frameStart));
  }

  const D = new Float64Array(F);
  for (let k = 1; k < F; k++) D[k] = Math.max(0, E[k] - E[k - 1]);

  // Strong onsets cut the slices; weak ones only guard the splice points.
  const M = round((0.028 * R) / h);
  const W = Math.max(4, round((0.25 * R) / h));
  const strong: number[] = [];
  const weak: number[] = [];
  for (let k = 1; k <= F - 2; k++) {
    const dk = D[k];
    if (dk < D[k - 1] || dk < D[k + 1]) continue;
    const lo = Math.max(0, k - W);
    const hi = Math.min(F, k + W);
    let sum = 0;
    for (let i = lo; i < hi; i++) sum += D[i];
    const mean = sum / (hi - lo);
    if (dk >= 1.8 * mean && dk >= 0.0001) {
      const last = strong.length - 1;
      if (last >= 0 && k - strong[last] < M) {
        if (dk > D[strong[last]]) strong[last] = k;
      } else {
        strong.push(k);
      }
    }
    if (dk >= 1.15 * mean && dk >= 0.00005) weak.push(s + k * h);
  }

  if (strong.length === 0) return stretchWithSoundTouch(region);

  // Slice bounds: each strong onset less a short pre-roll, dropping bounds
  // that come too soon after the one before them.
  const P3 = round(0.003 * R);
  const minGap = round(0.01 * R);
  const built = [s, ...strong.map((k) => Math.max(s, s + k * h - P3)), e];
  const bounds = [built[0]];
  for (let i = 1; i < built.length; i++) {
    if (built[i] - built[i - 1] > minGap) bounds.push(built[i]);
  }
  if (bounds[bounds.length - 1] !== e) bounds.push(e);

  const out = createAudioBuffer(2, N, R);
  const outL = out.getChannelData(0);
  const outR = out.getChannelData(1);
  const FO = round(0.02 * R);
  const FI = round(0.002 * R);
  const X = round(0.01 * R);
  const spliceMin = round(0.04 * R);
  const jumpMax = round(0.08 * R);
  const weakGuard = round(0.005 * R);
  const grainMax = round(0.012 * R);
  const grainMin = round(0.002 * R);

  for (let i = 0; i + 1 < bounds.length; i++) {
    const a = bounds[i];
    const z = bounds[i + 1];
    const isFirst = i === 0;
    const isLast = i + 2 === bounds.length;
    const o = round((a - s) / r);
    const n = (isLast ? N : round((z - s) / r)) - o;
    if (n <= 0) continue;
    const lim = Math.min(e, z + P3);
    const J = Math.min(n, N - o);
    if (J <= 0) continue;

    let q = a;
    let w = 0;
    while (w < J) {
      const room = lim - q;
      if (room > X || J - w <= room) {
        // Play on: to the end of the slice when what remains fits, else up
        // to the point where a loop-back needs its crossfade room.
        const count = J - w <= room ? J - w : lim - X - q;
        outL.set(left.subarray(q, q + count), o + w);
        outR.set(right.subarray(q, q + count), o + w);
        q += count;
        w += count;
        continue;
      }

      // Out of room: loop back inside the slice, never before its attack
      // nor before the latest weak onset well behind the read point.
      let Z = a + Math.min(spliceMin, Math.floor((lim - a) / 2));
      const u = lastAtOrBefore(weak, q - 2 * X);
      if (u >= 0 && weak[u] > a) Z = Math.max(Z, weak[u] + weakGuard);
      const G = Math.min(jumpMax, q - Z);

      if (G <= X) {
        // No room to jump: repeat the last few ms as fading grains, then
        // leave the rest of the slice silent.
        const Pg = Math.min(grainMax, Math.max(0, q - a - FI));
        if (Pg <= grainMin) {
          outL[o + w] = 0;
          outR[o + w] = 0;
          w++;
          continue;
        }
        let gain = 0.6;
        while (w < J && gain > 0.02) {
          for (let j = 0; j < Pg && w < J; j++, w++) {
            const at = Math.min(q - Pg + j, e - 1);
            const g = (0.5 - 0.5 * Math.cos((2 * Math.PI * j) / Pg)) * gain;
            outL[o + w] = left[at] * g;
            outR[o + w] = right[at] * g;
          }
          gain *= 0.55;
        }
        for (; w < J; w++) {
          outL[o + w] = 0;
          outR[o + w] = 0;
        }
        break;
      }

      for (let j = 0; j < X && w < J; j++, w++) {
        const c = 0.5 + 0.5 * Math.cos((Math.PI * j) / X);
        outL[o + w] = c * left[q + j] + (1 - c) * left[q + j - G];
        outR[o + w] = c * right[q + j] + (1 - c) * right[q + j - G];
      }
      q = q + X - G;
    }

    // Fades: a short fade-in on every slice but the first, a 20 ms fade-out
    // wherever a slice is cut short of its own end.
    const fi = isFirst ? 0 : Math.min(FI, Math.floor(J / 2));
    const fo = isLast ? (a + J < e ? Math.min(FO, J) : 0) : Math.min(FO, J);
    for (let j = 0; j < fi; j++) {
      const g = ramp(j / fi);
      outL[o + j] *= g;
      outR[o + j] *= g;
    }
    for (let j = J - fo; j < J; j++) {
      const g = ramp((J - j) / fo);
      outL[o + j] *= g;
      outR[o + j] *= g;
    }
  }
  return out;
}

/**
 * Changes the tempo of the region [start, end) of a buffer by `ratio`
 * without changing its pitch, with the SoundTouch time stretcher (ratio > 1
 * is faster and shorter). Returns a new two-channel buffer of
 * max(1, round((end − start) / ratio)) frames at the buffer's sample rate:
 * what SoundTouch gives, cut there or padded with silence. A mono buffer
 * gives two identical channels. Arguments are read as `readRegion`
 * describes; it never throws for bad arguments.
 */
export function soundTouchStretch(buffer: AudioLike, ratio: number, start = 0, end: number = buffer.length): AudioLike {
  return stretchWithSoundTouch(readRegion(buffer, ratio, start, end));
}

function stretchWithSoundTouch(region: Region): AudioLike {
  const { left, right, s, e, r, rate, n: N } = region;
  const L = e - s;
  const total = L + FLUSH_FRAMES;
  const source: SoundTouchSource = {
    extract(target, numFrames, position) {
      const count = Math.max(0, Math.min(numFrames, total - position));
      const audible = Math.max(0, Math.min(count, L - position));
      for (let i = 0; i < audible; i++) {
        target[2 * i] = left[s + position + i];
        target[2 * i + 1] = right[s + position + i];
      }
      target.fill(0, 2 * audible, 2 * count);
      return count;
    },
  };
  const soundTouch = new SoundTouch();
  soundTouch.tempo = r;
  const filter = new SimpleFilter(source, soundTouch);

  const out = createAudioBuffer(2, N, rate);
  const outL = out.getChannelData(0);
  const outR = out.getChannelData(1);
  const block = new Float32Array(2 * PULL_BLOCK_FRAMES);
  let written = 0;
  while (written < N) {
    const got = filter.extract(block, PULL_BLOCK_FRAMES);
    if (!(got > 0)) break;
    const take = Math.min(got, N - written);
    for (let i = 0; i < take; i++) {
      outL[written + i] = block[2 * i];
      outR[written + i] = block[2 * i + 1];
    }
    written += take;
  }
  return out;
}
