import { describe, expect, it, vi } from 'vitest';
import { createAudioBuffer, type AudioLike } from '../../engine';
import { createKitLibrary } from './kitLibrary';
import { KIT_PACKS, ONESHOT_CATALOG_URL, builtinKitSampleUrl, oneShotAudioUrl } from './kits';
import { createOneShotPreview } from './oneShotPreview';

const PACK = KIT_PACKS[0].slug;
const entry = (voice: string, file: string, free = true) => ({ slug: PACK, voice, file, label: file, pack: 'P', free });

/** A fake server: JSON for the catalogue, the address itself as bytes for samples. */
function server(routes: Record<string, unknown>) {
  const calls: string[] = [];
  const fetch = vi.fn(async (url: string) => {
    calls.push(url);
    if (!(url in routes)) return new Response('', { status: 404 });
    const body = routes[url];
    if (body instanceof Error) throw body;
    return new Response(typeof body === 'string' ? body : JSON.stringify(body));
  });
  // Decoding gives a buffer of as many frames as the body has bytes; "bad" fails.
  const decode = vi.fn(async (bytes: ArrayBuffer): Promise<AudioLike> => {
    const text = new TextDecoder().decode(bytes);
    if (text === 'bad') throw new Error('undecodable');
    return createAudioBuffer(1, text.length, 44100);
  });
  return { calls, fetch, decode };
}

describe('the one-shot catalogue', () => {
  it('is fetched once, also by callers during the first load, and published', async () => {
    const s = server({ [ONESHOT_CATALOG_URL]: { samples: [entry('kick', 'k.wav')] } });
    const published = vi.fn();
    const lib = createKitLibrary({ ...s, onCatalog: published });
    const [a, b] = await Promise.all([lib.fetchOneShotCatalog(), lib.fetchOneShotCatalog()]);
    await lib.fetchOneShotCatalog();
    expect(a).toBe(b);
    expect(a.map((e) => e.file)).toEqual(['k.wav']);
    expect(s.calls).toEqual([ONESHOT_CATALOG_URL]);
    expect(published).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a network error', new Error('offline')],
    ['a 404', undefined],
    ['text that is not JSON', 'not json'],
    ['JSON without samples', { items: [] }],
  ])('is empty for the page life after %s', async (_, body) => {
    const s = server(body === undefined ? {} : { [ONESHOT_CATALOG_URL]: body });
    const lib = createKitLibrary(s);
    expect(await lib.fetchOneShotCatalog()).toEqual([]);
    expect(await lib.fetchOneShotCatalog()).toEqual([]);
    expect(s.calls.filter((c) => c === ONESHOT_CATALOG_URL).length).toBe(1);
  });
});

describe('loadKitBuffers', () => {
  const kickUrl = oneShotAudioUrl(entry('kick', 'k.wav') as never);

  it('decodes each voice once per kit, falling back to the session samples', async () => {
    const s = server({
      [ONESHOT_CATALOG_URL]: { samples: [entry('kick', 'k.wav'), entry('snare', 'paid.wav', false)] },
      [kickUrl]: 'kk',
      [builtinKitSampleUrl('session', 'snare')]: 'sss',
      [builtinKitSampleUrl('session', 'hat')]: 'hhhh',
    });
    const lib = createKitLibrary(s);
    const [kit, again] = await Promise.all([lib.loadKitBuffers(PACK, {}), lib.loadKitBuffers(PACK, {})]);
    expect(kit).toBe(again);
    expect([kit.low?.length, kit.mid?.length, kit.high?.length]).toEqual([2, 3, 4]);
    expect(s.decode).toHaveBeenCalledTimes(3);
  });

  it('leaves a voice that cannot be fetched or decoded silent, and caches the kit anyway', async () => {
    const s = server({ 'a.wav': 'bad', [builtinKitSampleUrl('session', 'hat')]: 'h' });
    const lib = createKitLibrary(s);
    const custom = { kick: { url: 'a.wav', label: 'A' }, snare: { url: 'missing.wav', label: 'M' } };
    const kit = await lib.loadKitBuffers('custom', custom);
    expect(Object.keys(kit)).toEqual(['high']);
    expect(await lib.loadKitBuffers('custom', { ...custom })).toBe(kit);
    // The custom kit needs no catalogue.
    expect(s.calls).not.toContain(ONESHOT_CATALOG_URL);
  });
});

describe('one-shot previews', () => {
  it('sends the sample once, marks it until it has played, and toggles the mark off', async () => {
    const s = server({ 'a.wav': 'x'.repeat(4410), 'b.wav': 'x'.repeat(441000) });
    const lib = createKitLibrary(s);
    const timers: [() => void, number][] = [];
    const sent: number[] = [];
    const marks: (string | null)[] = [];
    const preview = createOneShotPreview({
      load: lib.loadOneShot,
      sendShot: (b) => sent.push(b.length),
      onPreviewing: (u) => marks.push(u),
      setTimeout: (fn, ms) => timers.push([fn, ms]),
    });
    await preview.toggle('a.wav');
    await preview.toggle('a.wav');
    await preview.toggle('a.wav');
    await preview.toggle('b.wav');
    await preview.toggle('missing.wav');
    expect(sent).toEqual([4410, 4410, 441000]);
    expect(marks).toEqual(['a.wav', null, 'a.wav', 'b.wav']);
    expect(timers.map(([, ms]) => ms)).toEqual([160, 160, 4000]);
    // The first timer belongs to an older mark and leaves "b.wav" alone; the last clears it.
    timers[0][0]();
    timers[1][0]();
    expect(preview.previewing()).toBe('b.wav');
    timers[2][0]();
    expect(preview.previewing()).toBeNull();
    expect(s.decode).toHaveBeenCalledTimes(2);
  });
});
