// Audition kits: which sample each voice plays, the stored kit choices, the
// random kit and the one-shot catalogue's search.
import type { Voice } from '../../engine';
import {
  BUILTIN_KITS,
  FALLBACK_KIT,
  KIT_PACKS,
  builtinKitSampleUrl,
  type BuiltinKitId,
  type KitPack,
  type KitVoiceName,
} from '../content';
import { STORAGE_KEYS, readStored, readStoredJson, writeStored, writeStoredJson } from '../storage';

export { BUILTIN_KITS, FALLBACK_KIT, KIT_PACKS, builtinKitSampleUrl, type KitPack, type KitVoiceName };

/** The kit voice each groove voice plays. */
export const KIT_VOICES: Readonly<Record<Voice, KitVoiceName>> = Object.freeze({ low: 'kick', mid: 'snare', high: 'hat' });
export const KIT_VOICE_NAMES: readonly KitVoiceName[] = Object.freeze(['kick', 'snare', 'hat']);

export const DEFAULT_KIT = KIT_PACKS[0].slug;
export const CUSTOM_KIT = 'custom';

/** One chosen sample of the custom kit. */
export interface KitChoice {
  url: string;
  label: string;
  /** The catalogue's flag; absent for built-in samples. */
  free?: boolean;
}

export type CustomKit = Partial<Record<KitVoiceName, KitChoice>>;
export type SavedKits = Record<string, CustomKit>;

/** One entry of the library's one-shot catalogue. */
export interface OneShotSample {
  slug: string;
  voice: KitVoiceName;
  file: string;
  label: string;
  pack: string;
  free: boolean;
}

/** A library path through the native proxy, relative to the page. */
export const corvelApiUrl = (path: string) => `corvelapi${path}`;
export const ONESHOT_CATALOG_URL = corvelApiUrl('/plugin/oneshots');

export function oneShotAudioUrl(sample: Pick<OneShotSample, 'slug' | 'voice' | 'file'>): string {
  return corvelApiUrl(`/plugin/oneshots/audio/${sample.slug}/${sample.voice}/${encodeURIComponent(sample.file)}`);
}

export const isKitId = (id: unknown): id is string =>
  id === CUSTOM_KIT || KIT_PACKS.some((p) => p.slug === id);

// --- stored choices -------------------------------------------------------

export function readKitId(): string {
  const stored = readStored(STORAGE_KEYS.kit);
  return isKitId(stored) ? stored : DEFAULT_KIT;
}

const isRecord = (x: unknown): x is Record<string, unknown> => typeof x === 'object' && x !== null && !Array.isArray(x);

/**
 * A custom kit from stored or loaded JSON. Only entries with a text address
 * are kept, so a corrupt store gives fewer picks (the session samples fill
 * in), never a crash.
 */
export function parseCustomKit(value: unknown): CustomKit {
  const kit: CustomKit = {};
  if (!isRecord(value)) return kit;
  for (const voice of KIT_VOICE_NAMES) {
    const e = value[voice];
    if (!isRecord(e) || typeof e.url !== 'string') continue;
    const choice: KitChoice = { url: e.url, label: typeof e.label === 'string' ? e.label : e.url };
    if (typeof e.free === 'boolean') choice.free = e.free;
    kit[voice] = choice;
  }
  return kit;
}

export function parseSavedKits(value: unknown): SavedKits {
  const kits: SavedKits = {};
  if (!isRecord(value)) return kits;
  for (const [name, kit] of Object.entries(value)) if (isRecord(kit)) kits[name] = parseCustomKit(kit);
  return kits;
}

export const readCustomKit = () => parseCustomKit(readStoredJson(STORAGE_KEYS.customKit));
export const readSavedKits = () => parseSavedKits(readStoredJson(STORAGE_KEYS.customKits));

export function writeKitChoice(kitId: string, customKit: CustomKit): void {
  writeStored(STORAGE_KEYS.kit, kitId);
  writeStoredJson(STORAGE_KEYS.customKit, customKit);
}

export const writeSavedKits = (kits: SavedKits) => writeStoredJson(STORAGE_KEYS.customKits, kits);

// --- what a kit plays -----------------------------------------------------

export type KitAddresses = Record<KitVoiceName, string>;

/**
 * The sample address of each voice: for a pack, its first free catalogue
 * entry of that voice; for the custom kit, the chosen sample; otherwise the
 * session kit's sample.
 */
export function kitAddresses(kitId: string, catalog: readonly OneShotSample[], customKit: CustomKit): KitAddresses {
  const out = {} as KitAddresses;
  for (const voice of KIT_VOICE_NAMES) {
    let url: string | undefined;
    if (kitId === CUSTOM_KIT) {
      url = customKit[voice]?.url;
    } else {
      const entry = catalog.find((s) => s.slug === kitId && s.voice === voice && s.free === true);
      if (entry) url = oneShotAudioUrl(entry);
    }
    out[voice] = url ?? builtinKitSampleUrl(FALLBACK_KIT, voice);
  }
  return out;
}

/** The decoded-kit cache's key: the pack slug, or the custom kit's three addresses. */
export function kitCacheKey(kitId: string, addresses: KitAddresses): string {
  if (kitId !== CUSTOM_KIT) return kitId;
  return `custom:${addresses.kick}|${addresses.snare}|${addresses.hat}`;
}

/**
 * A random custom kit: one catalogue entry per voice, or with an empty
 * catalogue a built-in kit's sample per voice. `random` gives 0 ≤ x < 1.
 */
export function randomKit(catalog: readonly OneShotSample[], random: () => number): CustomKit {
  const kit: CustomKit = {};
  const pick = <T,>(list: readonly T[]) => list[Math.min(list.length - 1, Math.floor(random() * list.length))];
  for (const voice of KIT_VOICE_NAMES) {
    if (catalog.length > 0) {
      const entries = catalog.filter((s) => s.voice === voice);
      if (entries.length === 0) continue;
      const e = pick(entries);
      kit[voice] = { url: oneShotAudioUrl(e), label: `${e.label} — ${e.pack}`, free: e.free };
    } else {
      const b = pick(BUILTIN_KITS);
      kit[voice] = { url: builtinKitSampleUrl(b.id as BuiltinKitId, voice), label: `${b.label} ${voice}` };
    }
  }
  return kit;
}

// --- catalogue browser ----------------------------------------------------

export const CATALOG_ROW_LIMIT = 300;

export interface CatalogView {
  rows: OneShotSample[];
  total: number;
}

const collator = () => new Intl.Collator();

/** The entries of a voice matching the query, free ones first, then by pack and label; at most 300. */
export function catalogMatches(catalog: readonly OneShotSample[], voice: KitVoiceName, query: string): CatalogView {
  const q = query.trim().toLowerCase();
  const cmp = collator().compare;
  const matches = catalog.filter(
    (s) => s.voice === voice && (q === '' || `${s.label} ${s.pack}`.toLowerCase().includes(q)),
  );
  matches.sort((a, b) => Number(b.free === true) - Number(a.free === true) || cmp(a.pack, b.pack) || cmp(a.label, b.label));
  return { rows: matches.slice(0, CATALOG_ROW_LIMIT), total: matches.length };
}

/** The line under the list. */
export function catalogCountText(total: number, voice: KitVoiceName): string {
  const more = total > CATALOG_ROW_LIMIT ? ` · showing first ${CATALOG_ROW_LIMIT}, search to narrow` : '';
  return `${total} ${voice}s${more}`;
}

export const nothingMatchesText = (query: string) => `nothing matches "${query}"`;

/** Reads a catalogue answer: its samples, keeping only entries of the right shape. */
export function parseCatalog(json: unknown): OneShotSample[] {
  if (!isRecord(json) || !Array.isArray(json.samples)) return [];
  return json.samples.filter(
    (s): s is OneShotSample =>
      isRecord(s) &&
      typeof s.slug === 'string' &&
      (s.voice === 'kick' || s.voice === 'snare' || s.voice === 'hat') &&
      typeof s.file === 'string' &&
      typeof s.label === 'string' &&
      typeof s.pack === 'string',
  ).map((s) => ({ ...s, free: s.free === true }));
}
