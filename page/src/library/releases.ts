// The library's release list and asset list: what the service sends, which
// releases the grid shows and in what order. No DOM here, so the local library
// service shares the same filter.
import { DEFERRED_RELEASES, PREFERRED_RELEASES } from '../content/library.ts';

export { DEFERRED_RELEASES, PREFERRED_RELEASES };

export interface Release {
  id: number | string;
  slug: string;
  title: string;
  artist?: string;
  genre: string;
  artworkUrlSm?: string;
}

export interface AssetWaveform {
  peaks: number[];
  tone?: number[];
}

export interface ReleaseAsset {
  id: number | string;
  type: string;
  title?: string;
  filename: string;
  bpm?: number;
  waveform?: AssetWaveform;
}

export interface OpenRelease extends Release {
  /** Only the audio assets, in the reply's order. */
  assets: ReleaseAsset[];
}

/** The only genre the grid shows. */
export const LIBRARY_GENRE = 'Loops and Samples';

/**
 * Titles that are not loop packs: "midi" as a word of its own, formats and
 * bundles that hold no usable loops, and two lines of our own catalogue
 * (synth presets and instrument sound banks) that hold no drum loops either.
 */
export const RELEASE_TITLE_EXCLUSION =
  /\bmidi\b|locked|multitrack|maschine|ableton pack|pro tools session|sample library|presets|soundbank/i;

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isId = (v: unknown): v is number | string => (typeof v === 'number' && Number.isFinite(v)) || (typeof v === 'string' && v !== '');
const optString = (v: unknown) => (typeof v === 'string' ? v : undefined);

/** Position in the preferred list; others after it in service order; deferred last. */
export function releaseRank(release: { slug?: unknown }): number {
  const slug = typeof release.slug === 'string' ? release.slug : '';
  const preferred = PREFERRED_RELEASES.indexOf(slug);
  if (preferred >= 0) return preferred;
  const deferred = DEFERRED_RELEASES.indexOf(slug);
  if (deferred >= 0) return 100000 + deferred;
  return PREFERRED_RELEASES.length;
}

/** True when a release belongs in the grid. */
export function isShownRelease(release: { genre?: unknown; title?: unknown }): boolean {
  const title = typeof release.title === 'string' ? release.title : '';
  return release.genre === LIBRARY_GENRE && !RELEASE_TITLE_EXCLUSION.test(title);
}

function toRelease(entry: unknown): Release | null {
  if (!isRecord(entry) || !isId(entry.id)) return null;
  return {
    id: entry.id,
    slug: optString(entry.slug) ?? '',
    title: optString(entry.title) ?? '',
    ...(optString(entry.artist) ? { artist: entry.artist as string } : {}),
    genre: optString(entry.genre) ?? '',
    ...(optString(entry.artworkUrlSm) ? { artworkUrlSm: entry.artworkUrlSm as string } : {}),
  };
}

/**
 * The grid's releases from a parsed list reply: a bare list or an object
 * with "releases" (nothing when missing), filtered, then ranked with the
 * service's order kept among equals. Entries without an id cannot be opened
 * and are dropped.
 */
export function selectReleases(reply: unknown): Release[] {
  const list = Array.isArray(reply) ? reply : isRecord(reply) && Array.isArray(reply.releases) ? reply.releases : [];
  return list
    .map(toRelease)
    .filter((r): r is Release => r !== null && isShownRelease(r))
    .map((release, order) => ({ release, order, rank: releaseRank(release) }))
    .sort((a, b) => a.rank - b.rank || a.order - b.order)
    .map((x) => x.release);
}

function toWaveform(v: unknown): AssetWaveform | undefined {
  if (!isRecord(v) || !Array.isArray(v.peaks)) return undefined;
  const numbers = (list: unknown[]) => list.map((x) => (typeof x === 'number' && Number.isFinite(x) ? x : 0));
  return { peaks: numbers(v.peaks), ...(Array.isArray(v.tone) ? { tone: numbers(v.tone) } : {}) };
}

function toAsset(entry: unknown): ReleaseAsset | null {
  if (!isRecord(entry) || entry.type !== 'audio' || !isId(entry.id)) return null;
  const waveform = toWaveform(entry.waveform);
  return {
    id: entry.id,
    type: 'audio',
    ...(optString(entry.title) ? { title: entry.title as string } : {}),
    filename: optString(entry.filename) ?? '',
    ...(typeof entry.bpm === 'number' && Number.isFinite(entry.bpm) ? { bpm: entry.bpm } : {}),
    ...(waveform ? { waveform } : {}),
  };
}

/** The release with its audio assets from a parsed release reply; throws when the reply has no asset list. */
export function readOpenRelease(reply: unknown, fallback: Release): OpenRelease {
  if (!isRecord(reply) || !Array.isArray(reply.assets)) throw new Error('release reply without assets');
  const summary = toRelease(reply) ?? fallback;
  return { ...fallback, ...summary, assets: reply.assets.map(toAsset).filter((a): a is ReleaseAsset => a !== null) };
}

/** The name an asset is shown and loaded under: its title, else its file name. */
export function assetName(asset: ReleaseAsset): string {
  return asset.title || asset.filename;
}
