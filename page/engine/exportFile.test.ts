import { describe, expect, it } from 'vitest';
import { findDrumMap } from './drumMaps';
import {
  AUDIO_EXPORT_SUFFIXES,
  AUDIO_EXPORTS,
  buildExportFile,
  exportExtension,
  exportFileName,
  isAudioExport,
  type ExportInputs,
} from './exportFile';
import { buildAgrXml } from './grooveTemplate';
import { buildMidiFile } from './midi';
import type { GrooveAnalysis, Hit, Voice } from './types';

function hit(time: number, velocity: number, band: Voice): Hit {
  return {
    time, velocity, amp: velocity / 127, tilt: 0.5, band, voices: [band], vels: { [band]: velocity },
    gridIndex: 0, devMs: 0, devTicks: 0,
  };
}

function analysis(extra: Partial<GrooveAnalysis> = {}): GrooveAnalysis {
  return {
    onsets: [hit(0, 100, 'low'), hit(0.5, 90, 'mid'), hit(0.75, 60, 'high')],
    bpm: 120, gridDiv: 4, gridPhase: 0, stepSec: 0.125, steps: 16,
    swingPct: 50, meanDevMs: 0, tightnessMs: 0, flux: [], fluxHopSec: 256 / 44100,
    peaksHi: [], tone: [], duration: 2,
    ...extra,
  };
}

function inputs(extra: Partial<ExportInputs>): ExportInputs {
  return { mapId: 'gm', exportAnalysis: analysis(), audioExportBytes: null, loadedName: 'My Beat.wav', ...extra };
}

describe('export choices', () => {
  it('offers the three audio exports in menu order with their suffixes', () => {
    expect(AUDIO_EXPORTS.map((o) => [o.id, o.label, AUDIO_EXPORT_SUFFIXES[o.id]])).toEqual([
      ['wav-loop', 'Current Loop (.wav)', '-loop'],
      ['wav-midi', 'MIDI Loop (.wav)', '-midi-kit'],
      ['wav-both', 'MIDI + Current Loop (.wav)', '-loop-plus-midi'],
    ]);
  });

  it.each([
    ['gm', false, 'mid'],
    ['template', false, 'mid'],
    ['agr', false, 'agr'],
    ['wav-loop', true, 'wav'],
    ['wav-both', true, 'wav'],
  ])('%s: audio %s, extension %s', (mapId, audio, ext) => {
    expect(isAudioExport(mapId)).toBe(audio);
    expect(exportExtension(mapId)).toBe(ext);
  });
});

describe('exportFileName', () => {
  it.each([
    ['My Beat.wav', 'gm', 'my-beat-groove.mid'],
    ['My Beat.wav', 'bfd', 'my-beat-groove-bfd.mid'],
    ['My Beat.wav', 'agr', 'my-beat-groove.agr'],
    ['My Beat.wav', 'template', 'my-beat-groove-template.mid'],
    ['My Beat.wav', 'wav-loop', 'my-beat-loop.wav'],
    ['My Beat.wav', 'wav-midi', 'my-beat-midi-kit.wav'],
    ['My Beat.wav', 'wav-both', 'my-beat-loop-plus-midi.wav'],
    ['DAW capture 3 · auto-loop 4 bars', 'gm', 'daw-capture-3-auto-loop-4-bars-groove.mid'],
    ['Funk 92.5bpm', 'gm', 'funk-92-groove.mid'],
    ['beat.final.wav', 'gm', 'beat-final-groove.mid'],
    ['Beat.', 'gm', 'beat-groove.mid'],
    ['···', 'gm', '-groove.mid'],
    ['···.wav', 'agr', '-groove.agr'],
    ['.wav', 'wav-loop', '-loop.wav'],
    ['--Ünïcode__Take  (2)--.aif', 'kvz', 'n-code__take-2-groove-kvz.mid'],
    ['Snare 🥁 roll', 'ad2', 'snare-roll-groove-ad2.mid'],
    [null, 'gm', 'groove-groove.mid'],
    [undefined, 'wav-loop', 'groove-loop.wav'],
    ['', 'agr', 'groove-groove.agr'],
  ])('%j under %s gives %s', (name, mapId, fileName) => {
    expect(exportFileName(name, mapId)).toBe(fileName);
  });
});

describe('buildExportFile', () => {
  it('hands over the finished render for an audio export, and nothing before it', () => {
    const wav = new Uint8Array([82, 73, 70, 70]);
    expect(buildExportFile(inputs({ mapId: 'wav-both', audioExportBytes: wav }))).toEqual({ bytes: wav, mime: 'audio/wav' });
    expect(buildExportFile(inputs({ mapId: 'wav-loop', audioExportBytes: null }))).toBeNull();
  });

  it('has nothing to export without an analysis', () => {
    expect(buildExportFile(inputs({ exportAnalysis: null }))).toBeNull();
    expect(buildExportFile(inputs({ mapId: 'agr', exportAnalysis: undefined }))).toBeNull();
  });

  it.each(['gm', 'bfd', 'template'])('writes the %s map as a MIDI file named after the loop', (mapId) => {
    const file = buildExportFile(inputs({ mapId }));
    expect(file?.mime).toBe('audio/midi');
    expect(file?.bytes).toEqual(buildMidiFile(analysis(), { map: findDrumMap(mapId)!, name: 'My Beat.wav' }));
  });

  it('names the MIDI track "Groove" when no loop name is known', () => {
    const file = buildExportFile(inputs({ loadedName: null }));
    expect(file?.bytes).toEqual(buildMidiFile(analysis(), { map: findDrumMap('gm')!, name: 'Groove' }));
  });

  it('writes the agr choice as a UTF-8 groove template', () => {
    const file = buildExportFile(inputs({ mapId: 'agr', loadedName: 'Café loop' }));
    expect(file?.mime).toBe('application/xml');
    const text = new TextDecoder('utf-8', { fatal: true }).decode(file!.bytes);
    expect(text).toBe(buildAgrXml(analysis(), 'Café loop'));
    expect([...file!.bytes.slice(0, 5)]).toEqual([...'<?xml'].map((c) => c.charCodeAt(0))); // no byte-order mark
    expect(text).toContain('<Name Value="Café loop Groove" />');
    expect(buildExportFile(inputs({ mapId: 'agr', loadedName: null }))?.bytes).toEqual(
      new TextEncoder().encode(buildAgrXml(analysis(), 'Groove')),
    );
  });

  it.each([
    ['a choice that names no map', { mapId: 'nope' }],
    ['a MIDI export at tempo 0', { exportAnalysis: analysis({ bpm: 0 }) }],
    ['a groove template at a negative tempo', { mapId: 'agr', exportAnalysis: analysis({ bpm: -1 }) }],
  ])('has nothing to export for %s', (_, extra) => {
    expect(buildExportFile(inputs(extra))).toBeNull();
  });
});
