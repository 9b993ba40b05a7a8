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

/**
 * The releases the page asks for: the native proxy adds "limit=200" to the
 * bare list request. A service that sends more has its list cut here.
 */
export const RELEASE_LIST_LIMIT = 200;

/**
 * Most audio loops shown for one release. Real packs hold tens to a few
 * hundred loops; this stays far above them and keeps a hostile answer from
 * filling the page with rows.
 */
export const MAX_RELEASE_ASSETS = 1000;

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
 * with "releases" (nothing when missing), cut to the first `limit` entries
 * as the service should have sent them, filtered, then ranked with the
 * service's order kept among equals. Entries without an id cannot be opened
 * and are dropped.
 */
export function selectReleases(reply: unknown, limit = RELEASE_LIST_LIMIT): Release[] {
  const list = Array.isArray(reply) ? reply : isRecord(reply) && Array.isArray(reply.releases) ? reply.releases : [];
  return list
    .slice(0, limit)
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

/**
 * The release with its audio assets (the first `maxAssets` in the reply's
 * order) from a parsed release reply; throws when the reply has no asset list.
 */
export function readOpenRelease(reply: unknown, fallback: Release, maxAssets = MAX_RELEASE_ASSETS): OpenRelease {
  if (!isRecord(reply) || !Array.isArray(reply.assets)) throw new Error('release reply without assets');
  const summary = toRelease(reply) ?? fallback;
  const assets: ReleaseAsset[] = [];
  for (const entry of reply.assets) {
    if (assets.length >= maxAssets) break;
    const asset = toAsset(entry);
    if (asset !== null) assets.push(asset);
  }
  return { ...fallback, ...summary, assets };
}

/** The name an asset is shown and loaded under: its title, else its file name. */
export function assetName(asset: ReleaseAsset): string {
  return asset.title || asset.filename;
}
