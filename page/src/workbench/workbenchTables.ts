// The workbench's fixed tables and the small pure rules behind its controls:
// grid and detection choices, the stats tiles, the Source tempo field, the
// file-drop filter and the header's texts.
import { round, type GrooveAnalysis } from '../../engine';
import { deviationColor, heatColor } from '../ui/colors';
import { SOURCE_BPM_MAX, SOURCE_BPM_MIN } from './editState';

export interface GridDivision {
  div: number;
  label: string;
}

export const GRID_DIVISIONS: readonly GridDivision[] = [
  { div: 2, label: '8th' },
  { div: 3, label: '8T' },
  { div: 4, label: '16th' },
  { div: 8, label: '32nd' },
];

export interface DetectMode {
  layered: boolean;
  label: string;
  tooltip: string;
}

export const DETECT_MODES: readonly DetectMode[] = [
  { layered: true, label: 'Layered', tooltip: 'one hit can strike kick + hat together (how drummers actually play)' },
  { layered: false, label: 'Single', tooltip: 'one voice per hit — the loudest band wins' },
];

export type GainKey = 'kick' | 'snare' | 'hat';

export const DETECT_VOICE_COLORS: ReadonlyArray<{ key: GainKey; color: string }> = [
  { key: 'kick', color: heatColor(0.05) },
  { key: 'snare', color: heatColor(0.42) },
  { key: 'hat', color: heatColor(0.95) },
];

/** Tooltip of a balance slider, e.g. "kick balance ×1.00 — higher hears more kicks". */
export function gainTooltip(key: GainKey, gain: number): string {
  return `${key} balance ×${gain.toFixed(2)} — higher hears more ${key}s`;
}

export interface StatTile {
  k: string;
  v: string;
  c: string;
}

const GOLD = '#E0A43B';
/** One decimal, rounded the page's way (halves up). */
const oneDecimal = (x: number) => (round(x * 10) / 10).toFixed(1);
const clamp01 = (x: number) => Math.min(1, Math.max(0, x));

/** The six stats tiles of the shown analysis. */
export function statTiles(analysis: GrooveAnalysis, sourceBpm: number, gridDiv: number): StatTile[] {
  const stepsPerBar = gridDiv * 4;
  const { swingPct, meanDevMs, tightnessMs } = analysis;
  return [
    { k: 'BPM', v: String(round(sourceBpm)), c: GOLD },
    { k: 'Hits', v: String(analysis.onsets.length), c: GOLD },
    { k: 'Swing', v: `${oneDecimal(swingPct)}%`, c: heatColor(clamp01((swingPct - 50) / 17)) },
    { k: meanDevMs <= 0 ? 'Push' : 'Drag', v: `${oneDecimal(Math.abs(meanDevMs))}ms`, c: deviationColor(meanDevMs) },
    { k: 'Tightness', v: `±${oneDecimal(tightnessMs)}ms`, c: heatColor(Math.min(1, tightnessMs / 25)) },
    { k: 'Bars', v: `${analysis.steps / stepsPerBar} × ${stepsPerBar}`, c: GOLD },
  ];
}

/**
 * What a text typed into the Source field does to the tempo: "none" (empty
 * or 0: back to 120), a tempo within 40..220, or "ignore" for anything else,
 * so a half-typed or out-of-range number never reaches the analysis.
 */
export function parseSourceTempo(text: string): { kind: 'none' } | { kind: 'bpm'; bpm: number } | { kind: 'ignore' } {
  const t = text.trim();
  if (t === '') return { kind: 'none' };
  const n = Number(t);
  if (!Number.isFinite(n)) return { kind: 'ignore' };
  if (n === 0) return { kind: 'none' };
  if (n < SOURCE_BPM_MIN || n > SOURCE_BPM_MAX) return { kind: 'ignore' };
  return { kind: 'bpm', bpm: n };
}

/** "BPM", then " (estimated)" and " · local file" as they apply. */
export function sourceTempoLabel(estimated: boolean, hasName: boolean): string {
  return `BPM${estimated ? ' (estimated)' : ''}${hasName ? ' · local file' : ''}`;
}

export function sourceBadge(loadedName: string | null): string {
  return loadedName !== null && loadedName.startsWith('DAW capture') ? 'DAW Capture' : 'Loop';
}

export function decodeErrorText(name: string): string {
  return `Couldn't decode "${name}" — is it an audio file?`;
}

/** A dropped file the program would not read; the reason is a phrase such as "it is a folder". */
export function readRefusedText(name: string, reason: string): string {
  return `Couldn't open "${name}" — ${reason}.`;
}

export const DROP_REFUSED_TEXT = 'Drop an audio file (wav, aiff, mp3, m4a, flac…).';
export const FILE_ACCEPT = 'audio/*,.wav,.aif,.aiff,.mp3,.m4a,.flac,.ogg';
const AUDIO_NAME = /\.(wav|aif|aiff|mp3|m4a|flac|ogg)$/i;

/** The first file that is audio by its media type or its name, or null. */
export function firstAudioFile<F extends { name: string; type: string }>(files: ArrayLike<F>): F | null {
  for (let i = 0; i < files.length; i++) {
    const f = files[i];
    if (f.type.startsWith('audio/') || AUDIO_NAME.test(f.name)) return f;
  }
  return null;
}

/** A drag of files from outside the page; the page's own export drag carries "downloadurl". */
export function isFileDragTypes(types: ArrayLike<string> | null | undefined): boolean {
  if (!types) return false;
  const list = Array.from(types);
  return list.includes('Files') && !list.some((t) => t.toLowerCase() === 'downloadurl');
}

export const PANEL_HINTS = {
  transients:
    'detected hits · click a hit to re-assign its voice · drag ↑↓ to set velocity · click empty space to set where playback starts (double-click resets)',
  midiOutTail: ' · click selects (shift adds, drag empty = lasso) · drag moves selection · delete key removes · double-click empty adds',
  pocket: 'each hit vs. the grid — drag a dot ↑↓ to reshape its timing (up pushes, down drags)',
  velocity: 'dynamics per hit, 1–127',
  grooveDna: (stepsPerBar: number) => `velocity heat folded into one bar of ${stepsPerBar} steps · click a step to mute it`,
} as const;
