import { describe, expect, it } from 'vitest';
import type { GrooveAnalysis } from '../../engine';
import { deviationColor, heatColor } from '../ui/colors';
import { firstAudioFile, isFileDragTypes, parseSourceTempo, sourceBadge, sourceTempoLabel, statTiles } from './workbenchTables';

const analysis = (over: Partial<GrooveAnalysis>) =>
  ({ onsets: [{}, {}, {}], steps: 24, swingPct: 58.5, meanDevMs: -3.24, tightnessMs: 12.25, ...over }) as GrooveAnalysis;

describe('stats tiles', () => {
  it('reads the shown analysis with its colours', () => {
    expect(statTiles(analysis({}), 97.5, 3)).toEqual([
      { k: 'BPM', v: '98', c: '#E0A43B' },
      { k: 'Hits', v: '3', c: '#E0A43B' },
      { k: 'Swing', v: '58.5%', c: heatColor(0.5) },
      { k: 'Push', v: '3.2ms', c: deviationColor(-3.24) },
      { k: 'Tightness', v: '±12.3ms', c: heatColor(12.25 / 25) },
      { k: 'Bars', v: '2 × 12', c: '#E0A43B' },
    ]);
  });

  it.each([
    [0.05, 'Drag', '0.1ms'],
    [0, 'Push', '0.0ms'],
    [-0.04, 'Push', '0.0ms'],
  ])('mean deviation %s reads %s %s', (meanDevMs, k, v) => {
    expect(statTiles(analysis({ meanDevMs }), 120, 4)[3]).toMatchObject({ k, v });
  });
});

describe('source tempo field', () => {
  it.each([
    ['', { kind: 'none' }],
    ['0', { kind: 'none' }],
    ['96', { kind: 'bpm', bpm: 96 }],
    ['40', { kind: 'bpm', bpm: 40 }],
    ['220', { kind: 'bpm', bpm: 220 }],
    ['12', { kind: 'ignore' }],
    ['900', { kind: 'ignore' }],
    ['-80', { kind: 'ignore' }],
    ['1e400', { kind: 'ignore' }],
  ])('%j', (typed, outcome) => {
    expect(parseSourceTempo(typed)).toEqual(outcome);
  });

  it('labels and badge', () => {
    expect(sourceTempoLabel(true, true)).toBe('BPM (estimated) · local file');
    expect(sourceTempoLabel(false, false)).toBe('BPM');
    expect([sourceBadge(null), sourceBadge('DAW capture 3 · auto-loop 4 bars'), sourceBadge('daw capture')]).toEqual(['Loop', 'DAW Capture', 'Loop']);
  });
});

describe('file drops', () => {
  it('take the first file that is audio by type or by name in any case', () => {
    const f = (name: string, type = '') => ({ name, type });
    expect(firstAudioFile([f('a.pdf', 'application/pdf'), f('B.AIFF'), f('c.wav')])?.name).toBe('B.AIFF');
    expect(firstAudioFile([f('track', 'audio/x-flac')])?.name).toBe('track');
    expect(firstAudioFile([f('a.pdf', 'application/pdf'), f('wav')])).toBeNull();
  });

  it('count only drags of files that are not the page\'s own export', () => {
    expect(isFileDragTypes(['Files'])).toBe(true);
    expect(isFileDragTypes(['Files', 'DownloadURL'])).toBe(false);
    expect(isFileDragTypes(['text/plain'])).toBe(false);
    expect(isFileDragTypes(undefined)).toBe(false);
  });
});
