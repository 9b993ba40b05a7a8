// The one current export: which writer runs for the user's export choice, and
// the file name it leaves the page under.
import { findDrumMap } from './drumMaps';
import { buildAgrXml } from './grooveTemplate';
import { buildMidiFile } from './midi';
import type { GrooveAnalysis } from './types';

export type AudioExportId = 'wav-loop' | 'wav-midi' | 'wav-both';

export interface AudioExportOption {
  id: AudioExportId;
  label: string;
}

/** The audio export choices, in menu order. */
export const AUDIO_EXPORTS: readonly AudioExportOption[] = Object.freeze([
  Object.freeze({ id: 'wav-loop', label: 'Current Loop (.wav)' } as const),
  Object.freeze({ id: 'wav-midi', label: 'MIDI Loop (.wav)' } as const),
  Object.freeze({ id: 'wav-both', label: 'MIDI + Current Loop (.wav)' } as const),
]);

/** What each audio export adds to the file name's stem. */
export const AUDIO_EXPORT_SUFFIXES: Readonly<Record<AudioExportId, string>> = Object.freeze({
  'wav-loop': '-loop',
  'wav-midi': '-midi-kit',
  'wav-both': '-loop-plus-midi',
});

export type ExportMime = 'audio/midi' | 'application/xml' | 'audio/wav';

/** One export ready to leave the page. */
export interface ExportFile {
  bytes: Uint8Array;
  mime: ExportMime;
}

/** An export as it crosses the bridge; both fields "" when there is none. */
export interface ExportPayload {
  filename: string;
  /** Standard base64 (with padding) of the whole file. */
  base64: string;
}

/** What the current export is built from. */
export interface ExportInputs {
  /** A drum-map id or an audio-export id. */
  mapId: string;
  /** The feel-scaled analysis, or none while nothing is analysed. */
  exportAnalysis: GrooveAnalysis | null | undefined;
  /** The last finished audio render, or none. */
  audioExportBytes: Uint8Array | null | undefined;
  /** The loaded loop's display name, or none. */
  loadedName: string | null | undefined;
}

export function isAudioExport(mapId: string): boolean {
  return mapId.startsWith('wav-');
}

export function exportExtension(mapId: string): 'wav' | 'agr' | 'mid' {
  if (isAudioExport(mapId)) return 'wav';
  return mapId === 'agr' ? 'agr' : 'mid';
}

function fileNameSuffix(mapId: string): string {
  if (isAudioExport(mapId)) {
    return Object.hasOwn(AUDIO_EXPORT_SUFFIXES, mapId) ? AUDIO_EXPORT_SUFFIXES[mapId as AudioExportId] : '';
  }
  return mapId === 'gm' || mapId === 'agr' ? '-groove' : `-groove-${mapId}`;
}

/**
 * The export's file name: the display name without its final extension,
 * reduced to lower-case ASCII letters, digits, "_" and single "-", then the
 * choice's suffix and extension. An empty or missing name counts as "groove".
 */
export function exportFileName(loadedName: string | null | undefined, mapId: string): string {
  const stem = (loadedName || 'groove')
    .replace(/\.[^.]+$/, '')
    .replace(/[^A-Za-z0-9_-]+/g, '-')
    .replace(/-{2,}/g, '-')
    .replace(/^-+|-+$/g, '')
    .replace(/[A-Z]+/g, (letters) => letters.toLowerCase());
  return `${stem}${fileNameSuffix(mapId)}.${exportExtension(mapId)}`;
}

/**
 * The current export file, or null when there is none: an audio choice whose
 * render has not finished, no analysis, a choice that names no drum map, or
 * an analysis the writers cannot express (a tempo not above 0, say).
 */
export function buildExportFile(inputs: ExportInputs): ExportFile | null {
  const { mapId, exportAnalysis, audioExportBytes, loadedName } = inputs;
  if (isAudioExport(mapId)) return audioExportBytes ? { bytes: audioExportBytes, mime: 'audio/wav' } : null;
  if (!exportAnalysis) return null;
  const name = loadedName || 'Groove';
  try {
    if (mapId === 'agr') {
      return { bytes: new TextEncoder().encode(buildAgrXml(exportAnalysis, name)), mime: 'application/xml' };
    }
    const map = findDrumMap(mapId);
    if (!map) return null;
    return { bytes: buildMidiFile(exportAnalysis, { map, name }), mime: 'audio/midi' };
  } catch (err) {
    // The writers refuse analyses they cannot write with RangeError; that is "no export".
    if (err instanceof RangeError) return null;
    throw err;
  }
}
