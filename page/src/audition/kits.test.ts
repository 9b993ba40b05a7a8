import { describe, expect, it } from 'vitest';
import {
  CATALOG_ROW_LIMIT,
  DEFAULT_KIT,
  KIT_PACKS,
  builtinKitSampleUrl,
  catalogCountText,
  catalogMatches,
  kitAddresses,
  kitCacheKey,
  oneShotAudioUrl,
  parseCatalog,
  parseCustomKit,
  randomKit,
  type OneShotSample,
} from './kits';

const PACK = KIT_PACKS[1].slug;
const shot = (voice: OneShotSample['voice'], label: string, pack: string, free: boolean, slug = PACK): OneShotSample => ({
  slug, voice, file: `${label}.wav`, label, pack, free,
});
const session = (voice: 'kick' | 'snare' | 'hat') => builtinKitSampleUrl('session', voice);

describe('kit addresses and cache keys', () => {
  const catalog = [
    shot('kick', 'Paid Kick', 'P', false),
    shot('kick', 'Free Kick', 'P', true),
    shot('snare', 'Only Paid Snare', 'P', false),
    shot('hat', 'Other Pack Hat', 'Q', true, 'someone-else'),
  ];

  it('plays a pack\'s first free sample per voice and the session sample where it has none', () => {
    expect(kitAddresses(PACK, catalog, {})).toEqual({
      kick: 'corvelapi/plugin/oneshots/audio/' + PACK + '/kick/Free%20Kick.wav',
      snare: session('snare'),
      hat: session('hat'),
    });
    expect(kitCacheKey(PACK, kitAddresses(PACK, catalog, {}))).toBe(PACK);
  });

  it('plays the custom picks and the session samples for voices without one', () => {
    const custom = { snare: { url: 'corvelapi/x/snare.wav', label: 'S' } };
    const addresses = kitAddresses('custom', catalog, custom);
    expect(addresses).toEqual({ kick: session('kick'), snare: 'corvelapi/x/snare.wav', hat: session('hat') });
    expect(kitCacheKey('custom', addresses)).toBe(`custom:${session('kick')}|corvelapi/x/snare.wav|${session('hat')}`);
  });

  it('encodes only the file name of a one-shot address', () => {
    expect(oneShotAudioUrl({ slug: 'a-b', voice: 'hat', file: 'hat #1/ø.wav' })).toBe(
      'corvelapi/plugin/oneshots/audio/a-b/hat/hat%20%231%2F%C3%B8.wav',
    );
  });
});

describe('randomKit', () => {
  const seq = (...xs: number[]) => () => xs.shift() ?? 0;

  it('draws one catalogue entry per voice and leaves a voice without entries empty', () => {
    const catalog = [shot('kick', 'K1', 'Pa', true), shot('kick', 'K2', 'Pb', false), shot('hat', 'H1', 'Pc', true)];
    expect(randomKit(catalog, seq(0.9, 0.1))).toEqual({
      kick: { url: oneShotAudioUrl(catalog[1]), label: 'K2 — Pb', free: false },
      hat: { url: oneShotAudioUrl(catalog[2]), label: 'H1 — Pc', free: true },
    });
  });

  it('uses the built-in kits with an empty catalogue, labelled with kit and voice', () => {
    expect(randomKit([], seq(0, 0.99, 0.5))).toEqual({
      kick: { url: builtinKitSampleUrl('session', 'kick'), label: 'Session Kit kick' },
      snare: { url: builtinKitSampleUrl('indie', 'snare'), label: 'Indie Rock Kit snare' },
      hat: { url: builtinKitSampleUrl('funk', 'hat'), label: 'Funk Kit hat' },
    });
  });
});

describe('catalogue browser', () => {
  it('lists 300 of 412 kicks and says so under the list', () => {
    const catalog = Array.from({ length: 412 }, (_, i) => shot('kick', `Kick ${i}`, 'Pack', false)).concat([shot('hat', 'Hat', 'Pack', true)]);
    const view = catalogMatches(catalog, 'kick', '');
    expect([view.rows.length, view.total]).toEqual([CATALOG_ROW_LIMIT, 412]);
    expect(catalogCountText(view.total, 'kick')).toBe('412 kicks · showing first 300, search to narrow');
    expect(catalogCountText(300, 'hat')).toBe('300 hats');
  });

  it('orders free entries first, then by pack and label, and searches label and pack', () => {
    const catalog = [
      shot('snare', 'Crack', 'Zeta', false),
      shot('snare', 'Brush', 'Alpha', false),
      shot('snare', 'Rim', 'Zeta', true),
      shot('snare', 'Ace', 'Zeta', true),
      shot('kick', 'Crack Kick', 'Alpha', true),
    ];
    const labels = (q: string) => catalogMatches(catalog, 'snare', q).rows.map((r) => r.label);
    expect(labels('')).toEqual(['Ace', 'Rim', 'Brush', 'Crack']);
    expect(labels('  ZETA ')).toEqual(['Ace', 'Rim', 'Crack']);
    expect(labels('crack zeta')).toEqual(['Crack']);
    expect(labels('nope')).toEqual([]);
  });
});

describe('stored and served records', () => {
  it.each([
    ['a good kit', { kick: { url: 'u', label: 'L', free: true } }, { kick: { url: 'u', label: 'L', free: true } }],
    ['entries without an address are dropped', { kick: { label: 'L' }, hat: 'x', snare: { url: 's' } }, { snare: { url: 's', label: 's' } }],
    ['not a record', 'custom', {}],
    ['nothing', null, {}],
  ])('custom kit: %s', (_, stored, kit) => {
    expect(parseCustomKit(stored)).toEqual(kit);
  });

  it('reads a catalogue answer, treating anything malformed as empty', () => {
    const good = { slug: 's', voice: 'kick', file: 'f', label: 'l', pack: 'p', free: 1 };
    expect(parseCatalog({ samples: [good, { ...good, voice: 'tom' }, null] })).toEqual([{ ...good, free: false }]);
    expect(parseCatalog({})).toEqual([]);
    expect(parseCatalog([good])).toEqual([]);
  });

  it('defaults to the first pack', () => {
    expect(DEFAULT_KIT).toBe(KIT_PACKS[0].slug);
  });
});
