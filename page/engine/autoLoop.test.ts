import { describe, expect, it } from 'vitest';
import {
  AUTO_LOOP_BARS,
  bestShiftCorrelation,
  chooseAutoLoop,
  createAudioBuffer,
  cutLoop,
  findAutoLoop,
  pearson,
  smoothFlux,
  type LoopSuggestion,
} from './index';
import { detectOnsets } from './onsets';
import { renderGroove, rockBeat, seededRandom, type DrumHit } from './testing';

const BPM = 120;
const BAR = 2;

/** Four different bars: a rock beat with a fill of 1, 2, 3 and 4 snares on the last beat. */
function phrase(offset: number): DrumHit[] {
  const hits = rockBeat(BPM, 4, { offset });
  const rand = seededRandom(5);
  for (let b = 0; b < 4; b++) {
    for (let j = 0; j <= b; j++) {
      hits.push({ time: offset + b * BAR + 1.5 + (0.5 * j) / (b + 1) + 0.01, voice: 'mid', level: 0.4 + 0.4 * rand() });
    }
  }
  return hits;
}

/** Hits at random times and levels: nothing repeats. */
function intro(seconds: number): DrumHit[] {
  const rand = seededRandom(9);
  const hits: DrumHit[] = [];
  const voices = ['low', 'mid', 'high'] as const;
  for (let t = 0.05; t < seconds - 0.1; t += 0.1 + 0.3 * rand()) {
    hits.push({ time: t, voice: voices[Math.floor(rand() * 3)], level: 0.3 + 0.6 * rand() });
  }
  return hits;
}

describe('pearson, smoothFlux and bestShiftCorrelation', () => {
  const wave = Array.from({ length: 60 }, (_, i) => Math.sin(i / 2) + (i % 7) / 10);

  it('correlates windows of a series', () => {
    const v = [1, 2, 3, 4, 1, 2, 3, 4, 4, 3, 2, 1, 5, 5, 5, 5];
    expect(pearson(v, 0, 4, 4)).toBeCloseTo(1, 12);
    expect(pearson(v, 0, 8, 4)).toBeCloseTo(-1, 12);
    // A flat window has no spread: 0, not NaN.
    expect(pearson(v, 0, 12, 4)).toBe(0);
  });

  it('smooths with a centred five-frame mean over the frames that exist', () => {
    expect(Array.from(smoothFlux([5, 0, 0, 0, 0, 10]))).toEqual([5 / 3, 5 / 4, 1, 2, 10 / 4, 10 / 3]);
    expect(Array.from(smoothFlux([3]))).toEqual([3]);
  });

  it('finds a copy shifted by up to three frames, moving only the second window', () => {
    const v = [...wave.slice(0, 30), ...wave.slice(0, 30)];
    // The copy starts at 30: reached from 27 or 33, not from 26.
    expect(bestShiftCorrelation(v, 0, 27, 20)).toBeCloseTo(1, 12);
    expect(bestShiftCorrelation(v, 0, 33, 20)).toBeCloseTo(1, 12);
    expect(bestShiftCorrelation(v, 0, 26, 20)).toBeLessThan(0.99);
  });

  it('counts only shifts that stay inside the series', () => {
    const v = wave.slice(0, 40);
    // b + s + len ≤ 40 holds only for s = −3: one shift, the same as pearson at 17.
    expect(bestShiftCorrelation(v, 0, 20, 20)).toBe(pearson(v, 0, 17, 20));
    expect(bestShiftCorrelation(v, 0, 24, 20)).toBe(-1);
    expect(bestShiftCorrelation(v, 0, 1, 20)).toBe(Math.max(...[-1, 0, 1, 2, 3, 4].map((b) => pearson(v, 0, b, 20))));
  });
});

describe('chooseAutoLoop', () => {
  const cand = (bars: number, score: number, startSec = 0): LoopSuggestion => ({ startSec, endSec: startSec + bars * BAR, bars, score });

  it.each<[string, LoopSuggestion[], LoopSuggestion | null]>([
    ['the longest within 0.07 of the best', [cand(8, 0.93), cand(4, 0.95), cand(2, 0.99)], cand(8, 0.93)],
    ['a shorter loop when the longer is further off', [cand(8, 0.9), cand(4, 0.95), cand(2, 0.98)], cand(4, 0.95)],
    ['the first recorded among equal scores', [cand(4, 0.8, 1), cand(4, 0.8, 2), cand(2, 0.8, 3)], cand(4, 0.8, 1)],
    ['nothing at 0.35 or below', [cand(8, 0.35), cand(2, 0.3)], null],
    ['a score just above 0.35', [cand(2, 0.36)], cand(2, 0.36)],
    ['nothing without candidates', [], null],
  ])('picks %s', (_what, candidates, expected) => {
    expect(chooseAutoLoop(candidates, AUTO_LOOP_BARS)).toEqual(expected);
  });

  it('prefers the bar counts in the order given', () => {
    expect(chooseAutoLoop([cand(8, 0.9), cand(2, 0.9)], [2, 8])).toEqual(cand(2, 0.9));
  });
});

describe('findAutoLoop', () => {
  it('finds the repeating 4-bar phrase after a non-repeating intro', () => {
    const hits = [...intro(3), ...phrase(3), ...phrase(11)].sort((a, b) => a.time - b.time);
    const take = renderGroove(hits, { duration: 19.3, noise: 0.003, channels: 2 });
    const found = findAutoLoop(take, BPM)!;
    expect([4, 8]).toContain(found.bars);
    // The phrase's first hit is found at the start of its frame; the loop starts 5 ms before.
    expect(Math.abs(found.startSec - (3 - 0.005))).toBeLessThan(0.01);
    expect(found.endSec).toBeCloseTo(found.startSec + found.bars * BAR, 9);
    expect(found.score).toBeGreaterThan(0.9);
  });

  it('scores a take of exactly 8 bars against itself when nothing follows the loop', () => {
    const take = renderGroove(rockBeat(BPM, 8), { duration: 16 });
    const found = findAutoLoop(take, BPM, {}, [8])!;
    expect(found).toMatchObject({ startSec: 0, endSec: 16, bars: 8 });
    const { flux, fluxHopSec } = detectOnsets(take);
    const sm = smoothFlux(flux);
    const k = Math.floor(16 / fluxHopSec);
    const b1 = Math.floor(BAR / fluxHopSec);
    const half = Math.floor(k / 2);
    expect(found.score).toBe(Math.max(bestShiftCorrelation(sm, 0, b1, k - b1), bestShiftCorrelation(sm, 0, half, half)));
    expect(found.score).toBeGreaterThan(0.35);
  });

  it('allows a loop that runs a little past the end of the take, and the cut stops there', () => {
    const take = renderGroove(rockBeat(BPM, 4, { hats: 16 }), { duration: 8 - 0.005 });
    const found = findAutoLoop(take, BPM, {}, [4])!;
    expect(found).toMatchObject({ startSec: 0, endSec: 8, bars: 4 });
    expect(found.endSec).toBeGreaterThan(take.length / take.sampleRate);
    expect(cutLoop(take, found.startSec, found.endSec).length).toBe(take.length);
  });

  it('tries no loop that runs more than 0.08 of a bar past the end', () => {
    const take = renderGroove(rockBeat(BPM, 4), { duration: 8 - 0.09 * BAR });
    expect(findAutoLoop(take, BPM, {}, [4])).toBeNull();
  });

  it('gives no suggestion for silence, a tempo that is not positive, or a single bar without a follower', () => {
    expect(findAutoLoop(createAudioBuffer(2, 44100 * 10, 44100), BPM)).toBeNull();
    const take = renderGroove(rockBeat(BPM, 4), { duration: 8 });
    expect(findAutoLoop(take, 0)).toBeNull();
    expect(findAutoLoop(take, NaN)).toBeNull();
    // One bar that fills the take has nothing after it to compare with.
    const oneBar = renderGroove(rockBeat(BPM, 1), { duration: 2 });
    expect(findAutoLoop(oneBar, BPM, {}, [1])).toBeNull();
  });
});
