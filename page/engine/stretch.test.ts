import { describe, expect, it } from 'vitest';
import { createAudioBuffer, type AudioLike } from './buffer';
import { soundTouchStretch, transientStretch } from './stretch';

const R = 44100;
const HOP = 176; // level hop at 44.1 kHz
const PRE = 132; // pre-roll before each strong onset
const X = 441; // crossfade
const FI = 88; // fade-in
const FO = 882; // fade-out
const ramp = (x: number) => 0.5 - 0.5 * Math.cos(Math.PI * x);

function bufferOf(channels: Float32Array[], rate = R): AudioLike {
  const b = createAudioBuffer(channels.length, channels[0].length, rate);
  channels.forEach((c, i) => b.getChannelData(i).set(c));
  return b;
}

/** A deterministic noise burst of 8 ms that ends at exactly zero. */
function burst(seed: number): Float32Array {
  const len = 353;
  const out = new Float32Array(len);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < len; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    const noise = ((x >>> 0) / 0xffffffff) * 2 - 1;
    out[i] = 0.6 * noise * (1 - i / len) ** 2;
  }
  return out;
}

/**
 * Drum-like hits on frame starts, every 22,000 samples (~0.5 s), the same in
 * both channels, so the mid signal holds only the hits. Under them the left
 * channel carries a slow ramp that encodes the source position and the right
 * a constant 0.25, so in hit-free stretches of the output right / 0.25 is
 * the gain applied and left / right tells where the sample was read from.
 */
const SPACING = 125 * HOP;
function codedHits(
  hitCount: number,
  length = hitCount * SPACING,
  hitAt = (i: number) => i * SPACING,
  under: (n: number) => number = () => 0,
  hitGain: (i: number) => number = () => 1,
) {
  const left = new Float32Array(length);
  const right = new Float32Array(length);
  for (let n = 0; n < length; n++) left[n] = right[n] = under(n);
  const hits: number[] = [];
  for (let i = 0; i < hitCount; i++) {
    const t = hitAt(i);
    hits.push(t);
    const b = burst(1234 + i);
    for (let j = 0; j < b.length && t + j < length; j++) {
      left[t + j] += b[j] * hitGain(i);
      right[t + j] += b[j] * hitGain(i);
    }
  }
  for (let n = 0; n < length; n++) {
    left[n] += 0.1 + (0.3 * n) / length;
    right[n] += 0.25;
  }
  return { buffer: bufferOf([left, right]), hits, length };
}

const gainAt = (out: AudioLike, i: number) => out.getChannelData(1)[i] / 0.25;
const sourceAt = (out: AudioLike, i: number, length: number) =>
  (((out.getChannelData(0)[i] / out.getChannelData(1)[i]) * 0.25 - 0.1) / 0.3) * length;
/** The read position from left − right alone; right only where the gain is 1. */
const sourceAtFullGain = (out: AudioLike, i: number, length: number) =>
  ((out.getChannelData(0)[i] - out.getChannelData(1)[i] + 0.15) / 0.3) * length;

/**
 * Read positions of out[from, to), and the splice point of the first jump
 * back: the crossfade reads from there on, and plain playback resumes one
 * crossfade length after it.
 */
function readPositions(out: AudioLike, from: number, to: number, at: (i: number) => number) {
  const pos: number[] = [];
  for (let i = from; i < to; i++) pos.push(at(i));
  const firstBack = pos.findIndex((p, k) => k > 0 && p < pos[k - 1] - 1);
  let resume = firstBack;
  while (resume >= 0 && resume + 1 < pos.length && Math.abs(pos[resume + 1] - pos[resume] - 1) > 0.01) resume++;
  const splice = firstBack < 0 ? Number.NaN : pos[resume + 1] - 1 - X;
  return { pos, splice };
}

/** A pad whose partials all repeat every hop, so its level never ripples. */
function steadyPad(seconds: number): AudioLike {
  const n = Math.round(seconds * R);
  const left = new Float32Array(n);
  const right = new Float32Array(n);
  for (let i = 0; i < n; i++) {
    const ph = (2 * Math.PI * (i % HOP)) / HOP;
    left[i] = 0.2 * Math.cos(ph) + 0.15 * Math.cos(2 * ph + 0.3) + 0.1 * Math.cos(3 * ph + 1);
    right[i] = 0.2 * Math.cos(ph + 0.2) + 0.15 * Math.cos(2 * ph) + 0.1 * Math.cos(3 * ph + 0.5);
  }
  return bufferOf([left, right]);
}

/** First sample that jumps by more than `step` from the one before: a hit, not a fade. */
function firstJump(data: Float32Array, from: number, to: number, step = 0.05): number {
  for (let i = Math.max(1, from); i < Math.min(to, data.length); i++) if (Math.abs(data[i] - data[i - 1]) > step) return i;
  return -1;
}

function peak(b: AudioLike, from = 0, to = b.length): number {
  let p = 0;
  for (let c = 0; c < b.numberOfChannels; c++) {
    const d = b.getChannelData(c);
    for (let i = from; i < to; i++) p = Math.max(p, Math.abs(d[i]));
  }
  return p;
}

const both = [
  ['transientStretch', transientStretch],
  ['soundTouchStretch', soundTouchStretch],
] as const;

describe('stretch output shape', () => {
  const mono = bufferOf([codedHits(2).buffer.getChannelData(0)]);
  const long = codedHits(2).buffer; // 44,000 frames

  describe.each(both)('%s', (_name, stretch) => {
    it.each([
      ['ratio 2 halves', long, 2, undefined, undefined, 22000],
      ['ratio 0.5 doubles', long, 0.5, undefined, undefined, 88000],
      ['ratio 0.8', long, 0.8, undefined, undefined, 55000],
      ['a region only', long, 1.25, 1000, 11000, 8000],
      ['2.5 frames round up', long, 2, 100, 105, 3],
      ['an empty region gives one frame', long, 2, 500, 500, 1],
      ['end before start is empty', long, 0.5, 900, 10, 1],
      ['a region past the end is cut to the buffer', long, 2, 43000, 99999, 500],
      ['a ratio above 2 is clamped to 2', long, 4, undefined, undefined, 22000],
      ['a ratio below 0.5 is clamped to 0.5', long, 0.1, undefined, undefined, 88000],
      ['a ratio that is not a number means 1', long, Number.NaN, undefined, undefined, 44000],
      ['a ratio of 0 means 1', long, 0, undefined, undefined, 44000],
      ['a one-frame buffer', bufferOf([new Float32Array([0.5])]), 2, undefined, undefined, 1],
    ])('%s', (_case, buffer, ratio, start, end, frames) => {
      const out = stretch(buffer, ratio, start, end);
      expect([out.numberOfChannels, out.length, out.sampleRate]).toEqual([2, frames, R]);
    });

    it('turns a mono buffer into two identical channels', () => {
      const out = stretch(mono, 0.5);
      const [l, r] = [out.getChannelData(0), out.getChannelData(1)];
      expect(l.findIndex((v, i) => v !== r[i])).toBe(-1);
      expect(peak(out)).toBeGreaterThan(0.1);
    });
  });
});

describe('transientStretch on a loop with hits every half second', () => {
  const { buffer, hits, length } = codedHits(8);

  it.each([0.5, 0.8, 1.25, 2])('starts every hit at its scaled time at ratio %d', (r) => {
    const out = transientStretch(buffer, r);
    expect(out.length).toBe(Math.round(length / r));
    for (const t of hits) {
      const scaled = Math.round(t / r);
      const found = firstJump(out.getChannelData(1), scaled - 2000, scaled + 2000);
      // Each slice starts a 3 ms pre-roll before its hit.
      expect(Math.abs(found - scaled)).toBeLessThanOrEqual(PRE);
    }
  });

  it('at ratio 2 cuts each slice to half with a 20 ms fade-out and a 2 ms fade-in', () => {
    const out = transientStretch(buffer, 2);
    const starts = [0, ...hits.slice(1).map((t) => Math.round((t - PRE) / 2)), out.length];
    for (let i = 0; i + 1 < starts.length; i++) {
      const o = starts[i];
      const J = starts[i + 1] - o;
      const isFirst = i === 0;
      for (let j = 0; j < J; j++) {
        if (j < (isFirst ? 400 : PRE + 400) && j >= (isFirst ? 0 : PRE)) continue; // the hit itself
        let g = 1;
        if (!isFirst && j < FI) g *= ramp(j / FI);
        if (j >= J - FO) g *= ramp((J - j) / FO);
        expect(gainAt(out, o + j)).toBeCloseTo(g, 5);
      }
      // Played straight through, from the slice's own start.
      const src = sourceAt(out, o + J - FO - 1, length);
      expect(src).toBeCloseTo((isFirst ? 0 : hits[i] - PRE) + J - FO - 1, 0);
    }
    // The first slice starts at full level.
    for (let c = 0; c < 2; c++) expect(out.getChannelData(c)[0]).toBe(buffer.getChannelData(c)[0]);
  });

  it('at ratio 0.5 plays each slice in full and fills the rest by short crossfaded jumps', () => {
    const out = transientStretch(buffer, 0.5);
    const starts = [0, ...hits.slice(1).map((t) => Math.round((t - PRE) / 0.5)), out.length];
    for (let i = 0; i + 1 < starts.length; i++) {
      const o = starts[i];
      const J = starts[i + 1] - o;
      const a = i === 0 ? 0 : hits[i] - PRE;
      const lim = i + 1 < hits.length ? hits[i + 1] : length;
      const isLast = i + 2 === starts.length;
      // The last slice reaches the region's end, so it keeps its full level.
      if (isLast) expect(gainAt(out, o + J - 1)).toBeCloseTo(1, 5);
      else expect(gainAt(out, o + J - 1)).toBeLessThan(1e-4);

      // Read positions over the hit-free part of the slice.
      const from = o + 600;
      const to = o + J - (isLast ? 0 : FO);
      const pos: number[] = [];
      for (let k = from; k < to; k++) pos.push(sourceAt(out, k, length));
      expect(Math.min(...pos)).toBeGreaterThan(a - 1);
      expect(Math.max(...pos)).toBeLessThan(lim);

      // Group the steps that are not plain playback into jumps.
      const jumps: { start: number; end: number; moved: number }[] = [];
      for (let k = 0; k + 1 < pos.length; k++) {
        const step = pos[k + 1] - pos[k];
        if (Math.abs(step - 1) < 0.1) continue;
        const last = jumps[jumps.length - 1];
        if (last && k - last.end <= 2) {
          last.end = k;
          last.moved += step - 1;
        } else {
          jumps.push({ start: k, end: k, moved: step - 1 });
        }
      }
      expect(jumps.length).toBeGreaterThan(3);
      for (const jump of jumps) {
        expect(jump.end - jump.start + 1).toBeLessThanOrEqual(X);
        expect(-jump.moved).toBeGreaterThan(X);
        expect(-jump.moved).toBeLessThanOrEqual(0.08 * R + 1);
        // Lands no earlier than 40 ms after the slice start.
        expect(pos[jump.end + 1]).toBeGreaterThanOrEqual(a + 0.04 * R - 1);
      }
      // The first part is the slice itself, played straight.
      expect(pos[0]).toBeCloseTo(a + 600, 0);
      expect(pos[jumps[0].start] - pos[0]).toBeCloseTo(jumps[0].start, 0);
      // The first jump: 80 ms back from 10 ms before the slice's readable
      // end, blended with a raised-cosine crossfade.
      const q = lim - X;
      for (let j = 0; j < X; j++) {
        const c = 0.5 + 0.5 * Math.cos((Math.PI * j) / X);
        const expected = q + j - (1 - c) * 0.08 * R;
        expect(Math.abs(sourceAt(out, o + (q - a) + j, length) - expected)).toBeLessThan(0.1);
      }
    }
  });

  it('never jumps back to within 40 ms of the slice start when hits come 100 ms apart', () => {
    const spacing = 25 * HOP;
    const { buffer: dense, hits: denseHits, length } = codedHits(12, 12 * spacing, (i) => i * spacing);
    const out = transientStretch(dense, 0.5);
    for (let i = 1; i + 1 < denseHits.length; i++) {
      const a = denseHits[i] - PRE;
      const o = 2 * a;
      const { splice } = readPositions(out, o + 600, o + 2 * spacing - FO, (k) => sourceAt(out, k, length));
      expect(splice).toBeCloseTo(a + 0.04 * R, 0);
    }
  });

  it.each([
    ['holds the splice 5 ms after a weak onset well behind the read point', 230, 230 * HOP + 221],
    ['ignores a weak onset within 20 ms of the read point', 243, 2 * SPACING - X - 0.08 * R],
  ])('%s', (_case, toneFrame, expectedSplice) => {
    // A soft tone enters inside the second slice: too soft to cut a slice,
    // loud enough to count as a weak onset.
    const toneAt = toneFrame * HOP;
    const tone = (n: number) =>
      n >= toneAt && n < 2 * SPACING ? 0.15 * Math.sin((2 * Math.PI * (n % HOP)) / HOP) : 0;
    const { buffer: toned, length } = codedHits(3, 3 * SPACING, undefined, tone);
    const out = transientStretch(toned, 0.5);
    expect(out.length).toBe(2 * length);
    const a = SPACING - PRE;
    const o = 2 * a;
    const { pos, splice } = readPositions(out, o + 600, o + 2 * SPACING - FO, (k) =>
      sourceAtFullGain(out, k, length),
    );
    // Straight through the tone's entry (no new slice there).
    expect(pos[toneAt + 10 - (a + 600)]).toBeCloseTo(toneAt + 10, 0);
    expect(splice).toBeCloseTo(expectedSplice, 0);
  });

  it('keeps a flam in one slice', () => {
    const at = [0, SPACING, SPACING + 4 * HOP, 2 * SPACING];
    const { buffer: flam } = codedHits(4, 3 * SPACING, (i) => at[i], undefined, (i) => (i === 2 ? 0.5 : 1));
    const out = transientStretch(flam, 0.5).getChannelData(1);
    const first = 2 * (SPACING - PRE) + PRE;
    expect(firstJump(out, first - 50, first + 50)).toBe(first);
    // The flam's second hit follows at its original distance, not twice it.
    expect(Math.abs(firstJump(out, first + 400, first + 2000) - (first + 4 * HOP))).toBeLessThanOrEqual(2);
  });

  it.each([
    // slice length, grain length, whether the six grains end before the slice
    [660, 131, true],
    [1408, 529, false],
  ])('repeats fading grains in a last slice of %i samples, too short to jump back', (sliceLength, Pg, silentTail) => {
    const t2 = 2 * SPACING;
    const { buffer: short } = codedHits(3, t2 - PRE + sliceLength);
    const out = transientStretch(short, 0.5);
    const a = t2 - PRE;
    const o = 2 * a;
    expect(out.length - o).toBe(2 * sliceLength);
    // Plays straight up to 10 ms before the end, then repeats the grain
    // before the read point six times with a Hann window and falling gain.
    const q = a + sliceLength - X;
    for (let c = 0; c < 2; c++) {
      const src = short.getChannelData(c);
      const dst = out.getChannelData(c);
      for (let j = FI; j < q - a; j++) expect(dst[o + j]).toBeCloseTo(src[a + j], 6);
      let gain = 0.6;
      for (let m = 0; m < 6; m++, gain *= 0.55) {
        for (let j = 0; j < Pg; j++) {
          const at = o + (q - a) + m * Pg + j;
          if (at >= out.length) break;
          const w = 0.5 - 0.5 * Math.cos((2 * Math.PI * j) / Pg);
          expect(dst[at]).toBeCloseTo(src[q - Pg + j] * w * gain, 6);
        }
      }
      const tail = o + (q - a) + 6 * Pg;
      expect(tail < out.length).toBe(silentTail);
      if (silentTail) expect(peak(out, tail, out.length)).toBe(0);
    }
  });
});

describe('audio without strong attacks', () => {
  it.each([0.5, 2])('goes to soundTouchStretch at ratio %d', (r) => {
    const pad = steadyPad(2);
    const viaTransient = transientStretch(pad, r);
    const direct = soundTouchStretch(pad, r);
    expect(viaTransient.length).toBe(direct.length);
    for (let c = 0; c < 2; c++) {
      const x = viaTransient.getChannelData(c);
      const y = direct.getChannelData(c);
      expect(x.findIndex((v, i) => v !== y[i])).toBe(-1);
    }
  });

  it.each([0.5, 0.8, 1.25, 2])('soundTouchStretch keeps the pad going to its end at ratio %d', (r) => {
    const out = soundTouchStretch(steadyPad(2), r);
    // The whole region comes out: sound right up to the last 50 ms.
    expect(peak(out, out.length - Math.round(0.1 * R), out.length - Math.round(0.05 * R))).toBeGreaterThan(0.2);
    expect(peak(out)).toBeLessThan(1);
  });

  it('soundTouchStretch stretches a region shorter than its processing chunk', () => {
    const pad = steadyPad(1);
    const out = soundTouchStretch(pad, 1.25, 4410, 4410 + 8820);
    expect(out.length).toBe(7056);
    expect(peak(out, 1000, 6000)).toBeGreaterThan(0.2);
  });
});

describe('no stray samples', () => {
  const silence = bufferOf([new Float32Array(R), new Float32Array(R)]);
  const click = new Float32Array(R);
  click[20000] = 1;
  click[20001] = -0.8;
  const singleClick = bufferOf([click]);

  it.each([0.5, 0.8, 1.25, 2])('silence stays silent at ratio %d', (r) => {
    for (const [, stretch] of both) expect(peak(stretch(silence, r))).toBe(0);
  });

  it.each([0.5, 0.8, 1.25, 2])('a single click stays finite, in range and near its scaled time at ratio %d', (r) => {
    for (const [, stretch] of both) {
      const out = stretch(singleClick, r);
      for (let c = 0; c < 2; c++) {
        const d = out.getChannelData(c);
        expect(d.every((v) => Number.isFinite(v) && Math.abs(v) <= 1)).toBe(true);
      }
    }
    const out = transientStretch(singleClick, r).getChannelData(0);
    const at = firstJump(out, 0, out.length, 0.5);
    // The slice starts up to one hop plus the pre-roll before the click.
    expect(Math.abs(at - 20000 / r)).toBeLessThanOrEqual(PRE + HOP);
  });
});
