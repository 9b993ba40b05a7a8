// A service that answers far more than it was asked: generated packs after
// the catalogue in the release list, whatever limit the caller asked for.
// For benchmarks and tests of how the page bounds what it takes.
import { LIBRARY_GENRE, RELEASES, type ReleaseDef } from './catalogue.ts';

/** Ids of generated packs start here, well clear of the catalogue's. */
export const FLOOD_FIRST_ID = 1_000_000;
/** Most generated packs a list may hold (about 100 bytes each). */
export const MAX_FLOOD = 1_000_000;

const floodSlug = (n: number) => `flood-pack-${n}`;
const DONORS = RELEASES.filter((r) => r.genre === LIBRARY_GENRE && r.assets.some((a) => a.type === 'audio'));

/** Generated pack n (1, 2, ...): titled "Flood Pack n", its loops borrowed from a catalogue pack. */
export function floodRelease(n: number): ReleaseDef {
  const donor = DONORS[n % DONORS.length];
  return {
    id: FLOOD_FIRST_ID + n,
    slug: floodSlug(n),
    title: `Flood Pack ${n}`,
    artist: 'Ostwen',
    genre: LIBRARY_GENRE,
    artwork: true,
    assets: donor.assets,
  };
}

/** The generated pack with this id, or undefined. */
export function findFloodRelease(id: string, count: number): ReleaseDef | undefined {
  if (!/^\d+$/.test(id)) return undefined;
  const n = Number(id) - FLOOD_FIRST_ID;
  return n >= 1 && n <= count ? floodRelease(n) : undefined;
}

/** True for the slug of a generated pack (any n: artwork outlives a change of mode). */
export const isFloodSlug = (slug: string) => /^flood-pack-[1-9]\d*$/.test(slug);
