// Onset detection: finds every drum hit of a buffer, measures its spectrum,
// scores it as kick, snare and hat, decides which voices sound in it and
// gives it velocities. Also returns the broadband onset envelope (flux).

import type { AudioLike } from './buffer';
import { bandEnvelopes, splitEnvelopes } from './envelopes';
import { frameCount, HOP_SIZE } from './frames';
import { activeKernels } from './kernelSlot';
import { MonoMix } from './mono';
import { round } from './round';
import { FftWorkspace, hitSpectrumOf, SPECTRUM_SIZE } from './spectrum';
import type { DetectedHit, DetectOptions, HitBands, HitOrigin, OnsetDetection, Voice, VoiceGains, VoiceScores, WaveOverview } from './types';
import { AIR_SHARE_FLOOR, bandScore, decideVoices, percentile95, resolveGains, velocityCurve } from './voices';

/** After an accepted broadband peak, a later peak within this time must beat the decayed value. */
export const MASK_WINDOW_SEC = 0.15;
/** Time constant of that decay. */
export const MASK_DECAY_SEC = 0.06;

const MEAN_HALF_WINDOW_SEC = 0.18;
const MIN_GAP_SEC = 0.045;
const LOCAL_MEAN_FACTOR = 1.3;
const RISE_FACTOR = 1.26;
const RISE_FRAMES = 5;
const HIGH_FLUX_WEIGHT = 1.5;
const VOICE_PASS_FACTOR = 0.55;
const DUPLICATE_SEC = 0.04;
const AMP_WINDOW_SEC = 0.035;
const AIR_CAP_FACTOR = 1.4;
const HAT_AIR_Q = 8;
const SNARE_FALLBACK = 0.6;
const DEFAULT_SENSITIVITY = 0.5;

/** Sensitivity clamped to 0..1; a value that is not a number acts as the default 0.5. */
export function resolveSensitivity(sensitivity: unknown): number {
  if (typeof sensitivity !== 'number' || Number.isNaN(sensitivity)) return DEFAULT_SENSITIVITY;
  return Math.min(1, Math.max(0, sensitivity));
}

/** Broadband threshold I = 0.28 − 0.24 × clamp(sensitivity, 0, 1). */
export function onsetThreshold(sensitivity: number): number {
  return 0.28 - 0.24 * resolveSensitivity(sensitivity);
}

/** Half width A of the local-mean window, in frames. */
export function meanHalfWindow(sr: number): number {
  return Math.max(1, round((MEAN_HALF_WINDOW_SEC * sr) / HOP_SIZE));
}

/** Least gap T between accepted peaks of one pass, in frames. */
export function minGapFrames(sr: number): number {
  return Math.max(1, round((MIN_GAP_SEC * sr) / HOP_SIZE));
}

/** Centred five-frame mean over the frames that exist (into `out` when given). */
export function smoothFive(env: Float64Array, out: Float64Array = new Float64Array(env.length)): Float64Array {
  const f = env.length;
  for (let k = 0; k < f; k++) {
    const lo = Math.max(0, k - 2);
    const hi = Math.min(f - 1, k + 2);
    let sum = 0;
    for (let j = lo; j <= hi; j++) sum += env[j];
    out[k] = sum / (hi - lo + 1);
  }
  return out;
}

/**
 * Broadband flux from the smoothed low, mid and high envelopes: the first
 * frame's weighted sum, then the weighted sum of positive rises; divided by
 * its largest value when that is above 0.
 */
export function broadbandFlux(lowS: Float64Array, mid: Float64Array, high: Float64Array): Float64Array {
  const f = lowS.length;
  const x = new Float64Array(f);
  if (f === 0) return x;
  x[0] = lowS[0] + mid[0] + HIGH_FLUX_WEIGHT * high[0];
  for (let k = 1; k < f; k++) {
    const dl = lowS[k] - lowS[k - 1];
    const dm = mid[k] - mid[k - 1];
    const dh = high[k] - high[k - 1];
    x[k] = (dl > 0 ? dl : 0) + (dm > 0 ? dm : 0) + HIGH_FLUX_WEIGHT * (dh > 0 ? dh : 0);
  }
  let largest = 0;
  for (let k = 0; k < f; k++) if (x[k] > largest) largest = x[k];
  if (largest > 0) for (let k = 0; k < f; k++) x[k] /= largest;
  return x;
}

/** Mean of x[j] for j from max(0, k − a) up to, not including, min(length, k + a). */
function localMean(x: Float64Array, k: number, a: number): number {
  const lo = Math.max(0, k - a);
  const hi = Math.min(x.length, k + a);
  let sum = 0;
  for (let j = lo; j < hi; j++) sum += x[j];
  return sum / (hi - lo);
}

/** Broadband rise: the next frames' sum beats 1.26 × the previous frames' (frames before 0 add 0). */
function widePassRise(env: Float64Array, k: number): boolean {
  const f = env.length;
  let after = 0;
  let before = 0;
  let counted = 0;
  for (let p = 1; p <= RISE_FRAMES; p++) {
    if (k + p >= f) continue;
    after += env[k + p];
    before += k - p >= 0 ? env[k - p] : 0;
    counted++;
  }
  return counted > 0 && after > RISE_FACTOR * before;
}

/** Voice-pass rise: over frames that exist on both sides; passes when none do. */
function voicePassRise(env: Float64Array, k: number): boolean {
  const f = env.length;
  let after = 0;
  let before = 0;
  let counted = 0;
  for (let p = 1; p <= RISE_FRAMES; p++) {
    if (k - p < 0 || k + p >= f) continue;
    before += env[k - p];
    after += env[k + p];
    counted++;
  }
  return counted === 0 || after > RISE_FACTOR * before;
}

/** What the peak pickers need to know besides the envelopes. */
export interface PassSettings {
  /** The broadband threshold I. */
  threshold: number;
  /** Local-mean half window A, frames. */
  halfWindow: number;
  /** Least gap T, frames. */
  minGap: number;
  /** Sample rate, Hz. */
  sr: number;
}

/**
 * Frames the broadband pass accepts from the flux x: local maximum,
 * threshold over the local mean, gap, masking by the last accepted peak and
 * a rise of one of the envelopes lowS, mid, high, tested in that order.
 */
export function widePassFrames(x: Float64Array, lowS: Float64Array, mid: Float64Array, high: Float64Array, s: PassSettings): number[] {
  const f = x.length;
  const hop = HOP_SIZE / s.sr;
  const frames: number[] = [];
  let last = -s.minGap;
  let lastValue = 0;
  for (let k = 0; k <= f - 2; k++) {
    const v = x[k];
    if (!(v >= x[k + 1] && (k === 0 || v >= x[k - 1]))) continue;
    if (!(v >= s.threshold + LOCAL_MEAN_FACTOR * localMean(x, k, s.halfWindow))) continue;
    if (k - last < s.minGap) continue;
    const dt = (k - last) * hop;
    if (dt < MASK_WINDOW_SEC && !(v >= lastValue * Math.exp(-dt / MASK_DECAY_SEC))) continue;
    if (!(widePassRise(lowS, k) || widePassRise(mid, k) || widePassRise(high, k))) continue;
    last = k;
    lastValue = v;
    frames.push(k);
  }
  return frames;
}

/**
 * Frames a voice pass keeps from its envelope e. Candidates need a local
 * maximum of the normalised rise, its threshold, the gap and a rise of e; a
 * candidate that passes holds the pass off for the gap even when it is then
 * dropped for lying within 0.04 s of a hit in `times` (the times of the hits
 * found so far, which this pass extends with its own).
 */
export function voicePassFrames(e: Float64Array, s: PassSettings, times: number[], scratch?: Float64Array): number[] {
  const f = e.length;
  const frames: number[] = [];
  const flux = scratch && scratch.length === f ? scratch : new Float64Array(f);
  flux[0] = 0;
  let largest = 0;
  for (let k = 1; k < f; k++) {
    const d = e[k] - e[k - 1];
    const v = d > 0 ? d : 0;
    flux[k] = v;
    if (v > largest) largest = v;
  }
  if (!(largest > 0)) return frames;
  for (let k = 1; k < f; k++) flux[k] /= largest;
  const hop = HOP_SIZE / s.sr;
  const threshold = VOICE_PASS_FACTOR * s.threshold;
  let last = -s.minGap;
  for (let k = 1; k <= f - 2; k++) {
    const v = flux[k];
    if (!(v >= flux[k - 1] && v >= flux[k + 1])) continue;
    if (!(v >= threshold + LOCAL_MEAN_FACTOR * localMean(flux, k, s.halfWindow))) continue;
    if (k - last < s.minGap) continue;
    if (!voicePassRise(e, k)) continue;
    last = k;
    const at = k * hop;
    let duplicate = false;
    for (let h = 0; h < times.length; h++) {
      if (Math.abs(times[h] - at) < DUPLICATE_SEC) {
        duplicate = true;
        break;
      }
    }
    if (duplicate) continue;
    frames.push(k);
    times.push((k * HOP_SIZE) / s.sr);
  }
  return frames;
}

/** A found hit before scoring. */
export interface HitCandidate {
  time: number;
  amp: number;
  tilt: number;
  bands: HitBands;
  origin: HitOrigin;
}

/**
 * Scores hits (sorted by time) against the band references of them all,
 * decides their voices, gives them velocities and drops the voice-pass hits
 * the decision does not confirm.
 */
export function scoreHits(hits: readonly HitCandidate[], gains: VoiceGains, layered: boolean): DetectedHit[] {
  const refSub = percentile95(hits.map((h) => h.bands.sub));
  const refBody = percentile95(hits.map((h) => h.bands.body));
  const refCrack = percentile95(hits.map((h) => h.bands.crack));
  let refAir = percentile95(hits.map((h) => h.bands.air));
  const cMax = Math.max(refSub, refBody, refCrack, refAir, 1e-9);
  const hatAirs = hits.filter((h) => h.origin === 'hat').map((h) => h.bands.air);
  const hatEvidence = hatAirs.length >= 2;
  let fAir = 0;
  if (hatEvidence) {
    const sorted = Float64Array.from(hatAirs).sort();
    fAir = sorted[Math.floor(0.5 * (sorted.length - 1))];
  }
  if (hatEvidence && fAir > 0) refAir = Math.min(refAir, AIR_CAP_FACTOR * fAir);
  const q = hatEvidence ? HAT_AIR_Q : 1;
  const airShareFloor = AIR_SHARE_FLOOR / Math.max(0.01, gains.hat);

  const kept: DetectedHit[] = [];
  for (const h of hits) {
    const { sub, body, crack, air } = h.bands;
    const kick = bandScore(sub, refSub, gains.kick, cMax);
    const pB = bandScore(body, refBody, gains.snare, cMax);
    const pC = bandScore(crack, refCrack, gains.snare, cMax);
    const snare = Math.max(Math.sqrt(pB * pC), SNARE_FALLBACK * pC);
    const total = sub + body + crack + air;
    const airShare = air / (total === 0 ? 1 : total);
    const noHat = airShare < airShareFloor && h.origin !== 'hat' && !(hatEvidence && air >= 0.5 * fAir);
    const hat = noHat ? 0 : bandScore(air, refAir, gains.hat, cMax, q);
    const scores: VoiceScores = { kick, snare, hat };

    const decision = decideVoices(scores, gains, layered);
    let band: Voice;
    let voices: Voice[];
    if (h.origin === 'wide') {
      band = decision.primary;
      voices = decision.voices;
    } else {
      band = h.origin === 'kick' ? 'low' : 'high';
      voices = decision.voices.includes(band) ? [band] : [];
      if (voices.length === 0) continue;
    }

    const vels: Partial<Record<Voice, number>> = {};
    for (const voice of voices) {
      if (voice === 'low') vels.low = velocityCurve(bandScore(sub, refSub, 1, cMax));
      else if (voice === 'mid') vels.mid = velocityCurve(Math.max(bandScore(body, refBody, 1, cMax), bandScore(crack, refCrack, 1, cMax)));
      else vels.high = velocityCurve(bandScore(air, refAir, 1, cMax, q));
    }
    kept.push({ time: h.time, velocity: 0, amp: h.amp, tilt: h.tilt, band, voices, scores, origin: h.origin, bands: h.bands, vels });
  }

  let maxAmp = 0;
  for (const h of kept) if (h.amp > maxAmp) maxAmp = h.amp;
  if (maxAmp === 0) maxAmp = 1;
  for (const h of kept) h.velocity = velocityCurve(h.amp / maxAmp);
  return kept;
}

/**
 * Detection on a mono mix at sample rate sr; with overviewBins > 0 (and no
 * more bins than samples) the waveform overview is computed in the same pass.
 */
export function runDetection(
  mix: MonoMix,
  sr: number,
  options: DetectOptions = {},
  overviewBins = 0,
): { detection: OnsetDetection; overview: WaveOverview | null } {
  if (!(sr > 0) || !Number.isFinite(sr)) throw new RangeError(`sample rate must be a positive number, got ${sr}`);
  const gains = resolveGains(options.gains);
  const layered = options.layered !== false;
  const settings: PassSettings = {
    threshold: onsetThreshold(resolveSensitivity(options.sensitivity)),
    halfWindow: meanHalfWindow(sr),
    minGap: minGapFrames(sr),
    sr,
  };

  const env = bandEnvelopes(mix, sr, frameCount(mix.length), overviewBins);
  const lowS = smoothFive(env.low);
  const x = broadbandFlux(lowS, env.mid, env.high);

  const fft = new FftWorkspace(SPECTRUM_SIZE);
  const ampWindow = new Float32Array(Math.max(0, round(AMP_WINDOW_SEC * sr)));
  const hits: HitCandidate[] = [];
  const kernels = activeKernels();
  const makeHit = (k: number, origin: HitOrigin): void => {
    const s = k * HOP_SIZE;
    const count = Math.max(0, Math.min(mix.length, s + ampWindow.length) - s);
    let amp = kernels ? kernels.peak(mix, s, count) : null;
    if (amp === null) {
      mix.read(s, count, ampWindow);
      amp = 0;
      for (let i = 0; i < count; i++) amp = Math.max(amp, Math.abs(ampWindow[i]));
    }
    const { bands, tilt } = hitSpectrumOf(fft, mix, sr, s);
    hits.push({ time: s / sr, amp, tilt, bands, origin });
  };

  for (const k of widePassFrames(x, lowS, env.mid, env.high, settings)) makeHit(k, 'wide');
  const times = hits.map((h) => h.time);
  // The raw low envelope is spent once lowS exists: it takes the smoothed kick envelope.
  const scratch = new Float64Array(env.kick.length);
  for (const k of voicePassFrames(smoothFive(env.kick, env.low), settings, times, scratch)) makeHit(k, 'kick');
  for (const k of voicePassFrames(env.hat, settings, times, scratch)) makeHit(k, 'hat');

  hits.sort((p, q) => p.time - q.time);
  const onsets = scoreHits(hits, gains, layered);
  return { detection: { onsets, flux: fluxList(x), fluxHopSec: HOP_SIZE / sr }, overview: env.overview };
}

/** The flux as a plain list; Array.from would box every value on its way through the iterator. */
function fluxList(x: Float64Array): number[] {
  const flux = new Array<number>(x.length);
  for (let k = 0; k < x.length; k++) flux[k] = x[k];
  return flux;
}

/** What onsetEnvelope returns: the flux of detectOnsets and its hop. */
export interface OnsetEnvelope {
  flux: number[];
  fluxHopSec: number;
}

/**
 * The broadband onset envelope of a buffer alone, exactly the flux and
 * fluxHopSec that detectOnsets gives: it depends on the buffer only, so the
 * tempo estimate needs neither the voice filters nor the hits. Throws a
 * RangeError when the buffer's sample rate is not a positive number.
 */
export function onsetEnvelope(buffer: AudioLike): OnsetEnvelope {
  const sr = buffer.sampleRate;
  if (!(sr > 0) || !Number.isFinite(sr)) throw new RangeError(`sample rate must be a positive number, got ${sr}`);
  const mix = new MonoMix(buffer);
  const env = splitEnvelopes(mix, sr, frameCount(mix.length));
  return { flux: fluxList(broadbandFlux(smoothFive(env.low), env.mid, env.high)), fluxHopSec: HOP_SIZE / sr };
}

/**
 * Finds the drum hits of a buffer. Options: sensitivity (0..1, default 0.5),
 * per-voice gains (default 1) and layered (default true). The buffer is only
 * read. Throws a RangeError when its sample rate is not a positive number.
 */
export function detectOnsets(buffer: AudioLike, options: DetectOptions = {}): OnsetDetection {
  return runDetection(new MonoMix(buffer), buffer.sampleRate, options).detection;
}
