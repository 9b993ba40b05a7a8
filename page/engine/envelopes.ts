// The detector's five frame envelopes (and, on request, the waveform
// overview) in one pass over the mono mix.
//
// Running every filter and sum in a single loop lets the long dependency
// chains of the recursive filters overlap, and the mix is read a block at a
// time instead of being copied whole. The results are bit for bit those of
// the plain steps (mixToMono, onePoleLowPass, doubleLowPass, doubleHighPass,
// frameRms, overviewOfMono): each filter output is rounded to a 32-bit float
// exactly where the plain filters store it, filter states stay doubles, and
// every frame or bin sum adds its squares in sample order (a sample feeds
// the two frames that overlap it through two separate accumulators).

import { biquadCoefficients, onePoleCoefficient } from './filters';
import { FRAME_SIZE, HOP_SIZE } from './frames';
import { activeKernels } from './kernelSlot';
import type { MonoMix } from './mono';
import type { WaveOverview } from './types';

/** Frame RMS envelopes, one value per frame. */
export interface BandEnvelopes {
  /** frameRms of the 150 Hz one-pole low-pass. */
  low: Float64Array;
  /** frameRms of lp4000 − lp150. */
  mid: Float64Array;
  /** frameRms of mono − lp4000. */
  high: Float64Array;
  /** frameRms of the 120 Hz double low-pass (unsmoothed). */
  kick: Float64Array;
  /** frameRms of the 6000 Hz double high-pass. */
  hat: Float64Array;
  /** The overview, when bins were asked for. */
  overview: WaveOverview | null;
}

export const KICK_CUTOFF_HZ = 120;
export const HAT_CUTOFF_HZ = 6000;
export const LOW_SPLIT_HZ = 150;
export const HIGH_SPLIT_HZ = 4000;
export const TONE_SPLIT_HZ = 400;

/** The installed kernels when they can take this run (frame and sample counts their integers hold). */
function kernelsFor(mix: MonoMix, frames: number) {
  const kernels = activeKernels();
  const fits = Number.isInteger(frames) && frames >= 1 && frames < 2 ** 22 && mix.length < 2 ** 30;
  return fits ? kernels : null;
}

/**
 * The five envelopes over `frames` frames of a mono mix at sample rate sr.
 * With overviewBins > 0 (at most the mix length, so bins do not overlap) the
 * overview of those bins comes along.
 */
export function bandEnvelopes(mix: MonoMix, sr: number, frames: number, overviewBins = 0): BandEnvelopes {
  const kernels = kernelsFor(mix, frames);
  const compiled = kernels && kernels.bandEnvelopes(mix, sr, frames, overviewBins);
  if (compiled) return compiled;
  // One allocation for all five envelopes.
  const store = new Float64Array(5 * frames);
  const low = store.subarray(0, frames);
  const mid = store.subarray(frames, 2 * frames);
  const high = store.subarray(2 * frames, 3 * frames);
  const kick = store.subarray(3 * frames, 4 * frames);
  const hat = store.subarray(4 * frames, 5 * frames);
  const n = mix.length;
  const bins = overviewBins > 0 && overviewBins <= n ? Math.floor(overviewBins) : 0;
  // Without an overview, samples past the last frame's end feed nothing.
  const end = bins > 0 ? n : Math.min(n, (frames - 1) * HOP_SIZE + FRAME_SIZE);
  const peaks = new Array<number>(bins);
  const tone = new Array<number>(bins);

  const cLow = onePoleCoefficient(sr, LOW_SPLIT_HZ);
  const cHigh = onePoleCoefficient(sr, HIGH_SPLIT_HZ);
  const cTone = onePoleCoefficient(sr, TONE_SPLIT_HZ);
  const kc = biquadCoefficients('lp', KICK_CUTOFF_HZ, sr);
  const hc = biquadCoefficients('hp', HAT_CUTOFF_HZ, sr);
  const kb0 = kc.b0, ka0 = kc.a0, ka1 = kc.a1, ka2 = kc.a2;
  const hb0 = hc.b0, ha0 = hc.a0, ha1 = hc.a1, ha2 = hc.a2;
  const block = new Float32Array(HOP_SIZE);

  let yLow = 0;
  let yHigh = 0;
  let yTone = 0;
  // Kick cascade: stage 1 (ka*: history of b0·x and of y), stage 2 (kb*); hat alike.
  let kap1 = 0, kap2 = 0, kay1 = 0, kay2 = 0;
  let kbp1 = 0, kbp2 = 0, kby1 = 0, kby2 = 0;
  let hap1 = 0, hap2 = 0, hay1 = 0, hay2 = 0;
  let hbp1 = 0, hbp2 = 0, hby1 = 0, hby2 = 0;
  // Sums of the frame that started in the previous block (p*) and in this one (c*).
  let pLow = 0, pMid = 0, pHigh = 0, pKick = 0, pHat = 0;
  let cLowS = 0, cMidS = 0, cHighS = 0, cKickS = 0, cHatS = 0;
  // Overview bin h covers samples up to binEnd.
  let h = 0;
  // Sentinel past the last sample when no bin is open (kept an integer so the
  // sample index stays one).
  const noBin = end + 1;
  let binEnd = bins > 0 ? Math.max(1, Math.floor(n / bins)) : noBin;
  let peak = 0, binLow = 0, binTotal = 0, largest = 0;

  for (let b = 0, start = 0; start < end; b++, start += HOP_SIZE) {
    const stop = Math.min(end, start + HOP_SIZE);
    mix.read(start, stop - start, block);
    let i = start;
    while (i < stop) {
      const segEnd = binEnd < stop ? binEnd : stop;
      for (; i < segEnd; i++) {
        const m = block[i - start];
        yLow += cLow * (m - yLow);
        yHigh += cHigh * (m - yHigh);
        yTone += cTone * (m - yTone);
        const l = Math.fround(yLow);
        const l4 = Math.fround(yHigh);
        const lt = Math.fround(yTone);
        const md = Math.fround(l4 - l);
        const hi = Math.fround(m - l4);

        // b1 = ±2·b0 and b2 = b0 exactly, so b1·x1 and b2·x2 are (twice) the
        // products b0·x of the last two samples: reusing them changes no bit.
        const kp = kb0 * m;
        const ka = (kp + (kap1 + kap1) + kap2 - ka1 * kay1 - ka2 * kay2) / ka0;
        kap2 = kap1; kap1 = kp; kay2 = kay1; kay1 = ka;
        const kaOut = Math.fround(ka);
        const kq = kb0 * kaOut;
        const kb = (kq + (kbp1 + kbp1) + kbp2 - ka1 * kby1 - ka2 * kby2) / ka0;
        kbp2 = kbp1; kbp1 = kq; kby2 = kby1; kby1 = kb;
        const k = Math.fround(kb);

        const hp = hb0 * m;
        const ha = (hp - (hap1 + hap1) + hap2 - ha1 * hay1 - ha2 * hay2) / ha0;
        hap2 = hap1; hap1 = hp; hay2 = hay1; hay1 = ha;
        const haOut = Math.fround(ha);
        const hq = hb0 * haOut;
        const hb = (hq - (hbp1 + hbp1) + hbp2 - ha1 * hby1 - ha2 * hby2) / ha0;
        hbp2 = hbp1; hbp1 = hq; hby2 = hby1; hby1 = hb;
        const t = Math.fround(hb);

        const sl = l * l, sm = md * md, sh = hi * hi, sk = k * k, st = t * t;
        pLow += sl; pMid += sm; pHigh += sh; pKick += sk; pHat += st;
        cLowS += sl; cMidS += sm; cHighS += sh; cKickS += sk; cHatS += st;

        peak = Math.max(peak, Math.abs(m));
        binLow += lt * lt;
        binTotal += m * m;
      }
      if (i === binEnd) {
        peaks[h] = peak;
        tone[h] = binTotal > 0 ? Math.min(1, Math.max(0, 1 - binLow / binTotal)) : 0.5;
        if (peak > largest) largest = peak;
        peak = 0;
        binLow = 0;
        binTotal = 0;
        h++;
        binEnd = h < bins ? Math.max(i + 1, Math.floor(((h + 1) * n) / bins)) : noBin;
      }
    }
    // The frame that started one block earlier is complete after this block.
    const done = b - 1;
    if (done >= 0 && done < frames) {
      const count = Math.max(1, Math.min(n, done * HOP_SIZE + FRAME_SIZE) - done * HOP_SIZE);
      low[done] = Math.sqrt(pLow / count);
      mid[done] = Math.sqrt(pMid / count);
      high[done] = Math.sqrt(pHigh / count);
      kick[done] = Math.sqrt(pKick / count);
      hat[done] = Math.sqrt(pHat / count);
    }
    pLow = cLowS; pMid = cMidS; pHigh = cHighS; pKick = cKickS; pHat = cHatS;
    cLowS = 0; cMidS = 0; cHighS = 0; cKickS = 0; cHatS = 0;
    if (stop === n && b < frames) {
      // Short signal: its one frame ends with the signal, inside this block.
      const count = Math.max(1, n - b * HOP_SIZE);
      low[b] = Math.sqrt(pLow / count);
      mid[b] = Math.sqrt(pMid / count);
      high[b] = Math.sqrt(pHigh / count);
      kick[b] = Math.sqrt(pKick / count);
      hat[b] = Math.sqrt(pHat / count);
    }
  }
  let overview: WaveOverview | null = null;
  if (bins > 0) {
    if (largest > 0) for (let j = 0; j < bins; j++) peaks[j] /= largest;
    overview = { peaks, tone };
  }
  return { low, mid, high, kick, hat, overview };
}

/** The three envelopes the broadband flux is made of. */
export interface SplitEnvelopes {
  low: Float64Array;
  mid: Float64Array;
  high: Float64Array;
}

/**
 * One hop of the split envelopes: the two one-poles over block[0..len) and
 * the frame sums, with the running values kept in `state` (yLow, yHigh, then
 * the previous frame's sums p and this hop's sums c of low, mid and high).
 * A function of its own so that it is compiled whole after a few calls,
 * instead of the caller's loop being compiled while it runs.
 */
function splitHop(block: Float32Array, len: number, cLow: number, cHigh: number, state: Float64Array): void {
  let yLow = state[0], yHigh = state[1];
  let pLow = state[2], pMid = state[3], pHigh = state[4];
  let cLowS = 0, cMidS = 0, cHighS = 0;
  for (let j = 0; j < len; j++) {
    const m = block[j];
    yLow += cLow * (m - yLow);
    yHigh += cHigh * (m - yHigh);
    const l = Math.fround(yLow);
    const l4 = Math.fround(yHigh);
    const md = Math.fround(l4 - l);
    const hi = Math.fround(m - l4);
    const sl = l * l, sm = md * md, sh = hi * hi;
    pLow += sl; pMid += sm; pHigh += sh;
    cLowS += sl; cMidS += sm; cHighS += sh;
  }
  state[0] = yLow; state[1] = yHigh;
  state[2] = pLow; state[3] = pMid; state[4] = pHigh;
  state[5] = cLowS; state[6] = cMidS; state[7] = cHighS;
}

/**
 * low, mid and high of bandEnvelopes alone, bit for bit the same: the same
 * one-pole filters, roundings and frame sums in the same order, without the
 * voice filters or the overview.
 */
export function splitEnvelopes(mix: MonoMix, sr: number, frames: number): SplitEnvelopes {
  const kernels = kernelsFor(mix, frames);
  const compiled = kernels && kernels.splitEnvelopes(mix, sr, frames);
  if (compiled) return compiled;
  const store = new Float64Array(3 * frames);
  const low = store.subarray(0, frames);
  const mid = store.subarray(frames, 2 * frames);
  const high = store.subarray(2 * frames, 3 * frames);
  const n = mix.length;
  // Local copies: an imported binding read inside the loop can cost a
  // deoptimisation on every call when the loop is compiled while it runs.
  const hop = HOP_SIZE;
  const frameSize = FRAME_SIZE;
  const end = Math.min(n, (frames - 1) * hop + frameSize);
  const cLow = onePoleCoefficient(sr, LOW_SPLIT_HZ);
  const cHigh = onePoleCoefficient(sr, HIGH_SPLIT_HZ);
  const block = new Float32Array(hop);
  const state = new Float64Array(8);
  // Built before the loop: code after it that never ran before the loop was
  // compiled would deoptimise that compiled loop at the end of every call.
  const result: SplitEnvelopes = { low, mid, high };
  for (let b = 0, start = 0; start < end; b++, start += hop) {
    const len = Math.min(end, start + hop) - start;
    mix.read(start, len, block);
    splitHop(block, len, cLow, cHigh, state);
    // The frame that started one hop earlier is complete after this hop.
    const done = b - 1;
    if (done >= 0 && done < frames) {
      const count = Math.max(1, Math.min(n, done * hop + frameSize) - done * hop);
      low[done] = Math.sqrt(state[2] / count);
      mid[done] = Math.sqrt(state[3] / count);
      high[done] = Math.sqrt(state[4] / count);
    }
    // This hop's sums start the next hop's previous frame.
    state[2] = state[5]; state[3] = state[6]; state[4] = state[7];
    if (start + len === n && b < frames) {
      // Short signal: its one frame ends with the signal, inside this hop.
      const count = Math.max(1, n - b * hop);
      low[b] = Math.sqrt(state[2] / count);
      mid[b] = Math.sqrt(state[3] / count);
      high[b] = Math.sqrt(state[4] / count);
    }
  }
  return result;
}
