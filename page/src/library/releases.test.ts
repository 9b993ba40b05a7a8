import { describe, expect, it } from 'vitest';
import {
  DEFERRED_RELEASES,
  LIBRARY_GENRE,
  MAX_RELEASE_ASSETS,
  PREFERRED_RELEASES,
  RELEASE_LIST_LIMIT,
  RELEASE_TITLE_EXCLUSION,
  readOpenRelease,
  releaseRank,
  selectReleases,
} from './releases';

describe('title filter', () => {
  it.each([
    ['Midnight MIDI Pack', true],
    ['midi', true],
    ['Grooves (MIDI)', true],
    ['MIDI-Ready Beats', true],
    ['Midiland Grooves', false],
    ['Pyramidic Beats', false],
    ['Drum sAMPLE lIBRARY Deluxe', true],
    ['The SAMPLE LIBRARY', true],
    ['Sample Libraries', false],
    ['Unlocked Grooves', true],
    ['Multitrack Drum Sessions', true],
    ['Maschine Expansion', true],
    ['Beat Starter Ableton Pack', true],
    ['Rock Pro Tools Session', true],
    ['Analog Synth Presets', true],
    ['Strings Soundbank', true],
    ['Pocket Funk', false],
    ['', false],
  ])('%j hidden: %s', (title, hidden) => {
    expect(RELEASE_TITLE_EXCLUSION.test(title)).toBe(hidden);
    // The pattern holds no state between tests.
    expect(RELEASE_TITLE_EXCLUSION.test(title)).toBe(hidden);
  });
});

const rel = (slug: string, extra: Record<string, unknown> = {}) => ({ id: slug, slug, title: slug, genre: LIBRARY_GENRE, ...extra });

describe('release list', () => {
  it('ranks preferred first in their order, others in service order, deferred last', () => {
    const reply = [rel('b'), rel(DEFERRED_RELEASES[1]), rel(PREFERRED_RELEASES[2]), rel('a'), rel(DEFERRED_RELEASES[0]), rel(PREFERRED_RELEASES[0]), rel('c')];
    expect(selectReleases(reply).map((r) => r.slug)).toEqual([PREFERRED_RELEASES[0], PREFERRED_RELEASES[2], 'b', 'a', 'c', DEFERRED_RELEASES[0], DEFERRED_RELEASES[1]]);
    expect(releaseRank({ slug: PREFERRED_RELEASES[4] })).toBe(4);
    expect(releaseRank({ slug: DEFERRED_RELEASES[1] })).toBe(100001);
    expect(releaseRank({})).toBe(5);
  });

  it('reads a bare list and a "releases" field alike, and filters genre and titles', () => {
    const list = [rel('x'), rel('y', { genre: 'Instruments' }), rel('z', { title: 'Funk MIDI' }), rel('w', { title: undefined })];
    expect(selectReleases(list).map((r) => r.slug)).toEqual(['x', 'w']);
    expect(selectReleases({ releases: list })).toEqual(selectReleases(list));
    expect(selectReleases({ total: 3 })).toEqual([]);
    expect(selectReleases([rel('y', { genre: 'Instruments' })])).toEqual([]);
  });

  it('takes no more entries than it asked for, cutting before it filters and ranks', () => {
    // A hidden pack first and a preferred pack past the limit: neither shows.
    const list = [rel('hidden', { genre: 'Instruments' }), ...Array.from({ length: 248 }, (_, i) => rel(`r${i + 1}`))];
    list.splice(230, 0, rel(PREFERRED_RELEASES[0]));
    const shown = selectReleases({ releases: list }).map((r) => r.slug);
    expect(shown).toHaveLength(RELEASE_LIST_LIMIT - 1);
    expect([shown[0], shown[shown.length - 1]]).toEqual(['r1', `r${RELEASE_LIST_LIMIT - 1}`]);
    expect(shown).not.toContain(PREFERRED_RELEASES[0]);
    expect(selectReleases(list.slice(1, 4), 2).map((r) => r.slug)).toEqual(['r1', 'r2']);
  });

  it.each([null, 'text', 42, [null, 7, 'x', { slug: 'no-id', genre: LIBRARY_GENRE }]])('survives a malformed reply %j', (reply) => {
    expect(selectReleases(reply)).toEqual([]);
  });
});

describe('release detail', () => {
  const summary = rel('pack');
  it('keeps only audio assets in reply order', () => {
    const open = readOpenRelease(
      {
        ...summary,
        assets: [
          { id: 1, type: 'audio', title: 'One', filename: 'one.wav', bpm: 96, waveform: { peaks: [0.5, 'x'], tone: [0.2] } },
          { id: 2, type: 'midi', filename: 'two.mid' },
          { id: 3, type: 'audio', filename: 'three.wav' },
        ],
      },
      summary,
    );
    expect(open.assets).toEqual([
      { id: 1, type: 'audio', title: 'One', filename: 'one.wav', bpm: 96, waveform: { peaks: [0.5, 0], tone: [0.2] } },
      { id: 3, type: 'audio', filename: 'three.wav' },
    ]);
  });

  it('keeps at most the bound of audio assets, the first in reply order', () => {
    // Every third entry is a MIDI file, which does not count.
    const assets = Array.from({ length: MAX_RELEASE_ASSETS * 2 }, (_, i) => ({ id: i, type: i % 3 === 2 ? 'midi' : 'audio', filename: `${i}.wav` }));
    const kept = readOpenRelease({ ...summary, assets }, summary).assets;
    expect(kept).toHaveLength(MAX_RELEASE_ASSETS);
    expect(kept.every((a) => a.type === 'audio')).toBe(true);
    expect(kept[kept.length - 1].id).toBe(Math.floor(((MAX_RELEASE_ASSETS - 1) * 3) / 2));
    expect(readOpenRelease({ ...summary, assets: assets.slice(0, 5) }, summary, 2).assets.map((a) => a.id)).toEqual([0, 1]);
  });

  it.each([{ error: 'no release' }, [], null, { assets: 'none' }])('refuses a reply without assets: %j', (reply) => {
    expect(() => readOpenRelease(reply, summary)).toThrow();
  });
});
