// The maker's packs that the page names by slug: the drum packs of the kit
// menu and the release order of the library grid. The local library service
// builds its catalogue from the same slugs.

export interface KitPack {
  readonly slug: string;
  readonly label: string;
}

/** Drum packs of the one-shot catalogue offered in the kit menu; the first is the default kit. */
export const KIT_PACKS: readonly KitPack[] = Object.freeze([
  { slug: 'ostwen-session-drums', label: 'Session Drums' },
  { slug: 'ostwen-pocket-funk', label: 'Pocket Funk' },
  { slug: 'ostwen-brushwork', label: 'Brushwork' },
  { slug: 'ostwen-big-room-rock', label: 'Big Room Rock' },
  { slug: 'ostwen-dry-cuts', label: 'Dry Cuts' },
]);

/** Releases shown first in the library grid, in this order. */
export const PREFERRED_RELEASES: readonly string[] = Object.freeze([
  'ostwen-session-drums',
  'ostwen-pocket-funk',
  'ostwen-brushwork',
  'ostwen-big-room-rock',
  'ostwen-dry-cuts',
]);

/** Releases shown last in the library grid, in this order. */
export const DEFERRED_RELEASES: readonly string[] = Object.freeze(['ostwen-warm-ups', 'ostwen-odds-and-ends']);
