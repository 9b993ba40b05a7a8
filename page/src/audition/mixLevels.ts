// The audition mixer's levels: validated when read back from storage, written
// on every change, and shown as dB read-outs.
import { MIX_LEVEL_MAX, round, type MixLevels } from '../../engine';
import { STORAGE_KEYS, readStoredJson, writeStoredJson } from '../storage';

export { MIX_LEVEL_MAX, type MixLevels };

export type MixerChannel = keyof MixLevels;

/** The mixer's channels in display order. */
export const MIXER_CHANNELS: readonly { id: MixerChannel; label: string }[] = Object.freeze([
  { id: 'loop', label: 'LOOP' },
  { id: 'midi', label: 'MIDI' },
  { id: 'master', label: 'MASTER' },
]);

export const UNITY_MIX: Readonly<MixLevels> = Object.freeze({ loop: 1, midi: 1, master: 1 });

const isLevel = (x: unknown): x is number => typeof x === 'number' && Number.isFinite(x) && x >= 0 && x <= MIX_LEVEL_MAX;

/** The three levels of a stored value, or null unless all three are numbers from 0 to 1.5. */
export function parseMixLevels(value: unknown): MixLevels | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (!isLevel(v.loop) || !isLevel(v.midi) || !isLevel(v.master)) return null;
  return { loop: v.loop, midi: v.midi, master: v.master };
}

/** The stored levels, or unity for all three when nothing valid is stored. */
export function readMixLevels(): MixLevels {
  return parseMixLevels(readStoredJson(STORAGE_KEYS.mix)) ?? { ...UNITY_MIX };
}

export function writeMixLevels(levels: MixLevels): void {
  writeStoredJson(STORAGE_KEYS.mix, levels);
}

/** "−∞ dB" at or below 0.001, else the gain in dB with one decimal and "+" above 0. */
export function formatMixDb(level: number): string {
  if (!(level > 0.001)) return '−∞ dB';
  const db = round(20 * Math.log10(level) * 10) / 10;
  return `${db > 0 ? '+' : ''}${db.toFixed(1)} dB`;
}

/** The level of a fader pressed at x within its slot. */
export function faderLevelAt(x: number, left: number, width: number): number {
  if (!(width > 0)) return 0;
  const level = ((x - left) / width) * MIX_LEVEL_MAX;
  return Number.isFinite(level) ? Math.min(MIX_LEVEL_MAX, Math.max(0, level)) : 0;
}
