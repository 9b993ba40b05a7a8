import { describe, expect, it } from 'vitest';
import { levelStripLayout } from './levelStrip';
import { recutLoadId, starterMenuLoadId, libraryLoadId, isStarterLoadId, RESTORE_LOAD_ID } from './loadIds';
import { fallbackLoop, loopLengthEnabled, loopReadout } from './loopLength';
import { readNativeStatus, sameNativeStatus } from './nativeStatus';
import { shellStatusText, STARTER_STATUS_TEXT } from './statusText';

describe('shellStatusText', () => {
  const idle = { shellBusy: false, capturing: false, lastLoadId: null, hostBpm: 0 };
  it.each([
    [{ ...idle, shellBusy: true, capturing: true, lastLoadId: -1 }, 'finding the loop…'],
    [{ ...idle, capturing: true, lastLoadId: -11, hostBpm: 120 }, 'listening to the track…'],
    [{ ...idle, lastLoadId: -21, hostBpm: 120 }, STARTER_STATUS_TEXT],
    [{ ...idle, lastLoadId: 3, hostBpm: 97.5 }, 'host tempo 98 BPM'],
    [{ ...idle, lastLoadId: RESTORE_LOAD_ID }, 'play the DAW so the host tempo comes through'],
    [idle, 'play the DAW so the host tempo comes through'],
  ])('%j reads %s', (inputs, text) => {
    expect(shellStatusText(inputs)).toBe(text);
  });
  it('starts the starter line as the product says', () => {
    expect(STARTER_STATUS_TEXT.startsWith('starter loop loaded — capture your track')).toBe(true);
  });
});

describe('load ids', () => {
  it('tell captures, re-cuts, starters, restores and library loops apart', () => {
    expect([recutLoadId(3, 'full'), recutLoadId(3, 2), recutLoadId(3, 4), recutLoadId(3, 8)]).toEqual([3.1, 3.02, 3.04, 3.08]);
    expect([starterMenuLoadId(1), starterMenuLoadId(2), libraryLoadId(1)]).toEqual([-11, -21, 1_000_001]);
    expect([-1, -11, 0, 1, RESTORE_LOAD_ID, null].map(isStarterLoadId)).toEqual([true, true, false, false, false, false]);
  });
});

describe('loop length', () => {
  it('enables 4 bars and not 8 at 120 BPM on an 8.03 s take', () => {
    expect([2, 4, 8, 'full'].map((c) => loopLengthEnabled(c as 2, 120, 8.03))).toEqual([true, true, false, true]);
    expect(loopLengthEnabled(4, 120, 7.95)).toBe(true);
    expect(loopLengthEnabled(4, 120, 7.94)).toBe(false);
  });
  it('describes a cut and the whole take', () => {
    expect(loopReadout({ kind: 'cut', startSec: 1.234, score: 0.875 }, 9)).toBe('cut @ 1.23s · seam crossfaded · 88% match');
    expect(loopReadout({ kind: 'full' }, 8.03)).toBe('untrimmed · 8.0s');
  });
  it('falls back from the suggestion start, only when the loop fits', () => {
    const s = { startSec: 0.5, endSec: 4.5, bars: 2, score: 0.9 };
    expect(fallbackLoop(4, 120, 8.53, s)).toEqual({ startSec: 0.5, endSec: 8.5, bars: 4, score: 0 });
    expect(fallbackLoop(4, 120, 8.47, s)).toEqual({ startSec: 0.5, endSec: 8.47, bars: 4, score: 0 });
    expect(fallbackLoop(4, 120, 8.4, s)).toBeNull();
    expect(fallbackLoop(2, 120, 4, null)).toEqual({ startSec: 0, endSec: 4, bars: 2, score: 0 });
  });
});

describe('levelStripLayout', () => {
  it('keeps at least 120 bar places and reddens the last two bars', () => {
    const { bars, dotX } = levelStripLayout([0, 0.5, 1]);
    expect(bars.map((b) => [b.x, b.width, b.height, b.fill, b.opacity])).toEqual([
      [0, 4.4, 1.5, '#E0A43B', 0.4],
      [5, 4.4, 15, '#F0574A', 0.95],
      [10, 4.4, 30, '#F0574A', 0.95],
    ]);
    expect(bars[2].y).toBe(3);
    expect(dotX).toBe(18);
  });
  it('thins bars past 120 peaks and keeps the dot inside', () => {
    const { bars, dotX } = levelStripLayout(new Array(160).fill(0.2));
    expect(bars[1].x).toBe(3.75);
    expect(bars[0].width).toBeCloseTo(3.15, 10);
    expect(dotX).toBe(596);
    expect(levelStripLayout([]).dotX).toBe(8);
  });
});

describe('readNativeStatus', () => {
  it('keeps a whole push and reads wrong kinds as idle values', () => {
    expect(readNativeStatus({ capturing: true, seconds: 2.5, hostBpm: 120, captureId: 2, peaks: [0.1, 'x'], previewPlaying: false })).toEqual({
      capturing: true,
      seconds: 2.5,
      hostBpm: 120,
      captureId: 2,
      peaks: [0.1, 0],
    });
    expect(readNativeStatus({ capturing: 'yes', seconds: null, hostBpm: NaN })).toEqual({ capturing: false, seconds: 0, hostBpm: 0, captureId: 0 });
    expect([null, 'text', [1], 3].map(readNativeStatus)).toEqual([null, null, null, null]);
  });
});

describe('sameNativeStatus', () => {
  const idle = { capturing: false, seconds: 0, hostBpm: 120, captureId: 3 };
  const rec = { capturing: true, seconds: 1.5, hostBpm: 120, captureId: 3, peaks: [0.1, 0.5] };
  it.each([
    ['an idle push that repeats the last', idle, { ...idle }, true],
    ['a capture push with equal peaks', rec, { ...rec, peaks: [0.1, 0.5] }, true],
    ['a new capture number', idle, { ...idle, captureId: 4 }, false],
    ['a new host tempo', idle, { ...idle, hostBpm: 121 }, false],
    ['more seconds', rec, { ...rec, seconds: 1.6 }, false],
    ['capture started', idle, { ...idle, capturing: true }, false],
    ['a changed peak', rec, { ...rec, peaks: [0.1, 0.6] }, false],
    ['one more peak', rec, { ...rec, peaks: [0.1, 0.5, 0.2] }, false],
    ['peaks gone', rec, { ...rec, peaks: undefined }, false],
  ])('%s', (_, a, b, same) => {
    expect(sameNativeStatus(a, b)).toBe(same);
    expect(sameNativeStatus(b, a)).toBe(same);
  });
});
