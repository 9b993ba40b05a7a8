import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { KIT_PACKS, DEFERRED_RELEASES, PREFERRED_RELEASES } from '../../page/src/content/library.ts';
import { soundFeatures } from '../../scripts/content/features.ts';
import { STARTER_GROOVES, starterStem } from '../../scripts/content/loops.ts';
import { decodeMonoWav } from '../../scripts/content/wav.ts';
import { RELEASE_TITLE_EXCLUSION as HIDDEN_TITLE } from '../../page/src/library/releases.ts';
import { RELEASES } from './catalogue.ts';
import { LIBRARY_GENRE, startLibraryService, type LibraryService } from './server.ts';

const here = dirname(fileURLToPath(import.meta.url));
let service: LibraryService;

beforeAll(async () => {
  service = await startLibraryService({ port: 0 });
});
afterAll(async () => {
  await service.close();
});

const get = (path: string, init?: RequestInit) => fetch(service.url + path, init);
async function getJson(path: string): Promise<any> {
  const res = await get(path);
  expect(res.status, path).toBe(200);
  expect(res.headers.get('content-type')).toMatch(/^application\/json/);
  return res.json();
}
async function getWav(path: string) {
  const res = await get(path);
  expect(res.status, path).toBe(200);
  expect(res.headers.get('content-type')).toBe('audio/wav');
  const bytes = new Uint8Array(await res.arrayBuffer());
  const { rate, samples } = decodeMonoWav(bytes);
  expect(rate).toBe(44100);
  return { bytes, samples, seconds: samples.length / rate };
}

describe('releases', () => {
  it('lists every release, honouring limit', async () => {
    const all = (await getJson('releases')).releases;
    expect(all.length).toBeGreaterThan(10);
    expect((await getJson('releases?limit=200')).releases).toEqual(all);
    expect((await getJson('releases?limit=4')).releases).toEqual(all.slice(0, 4));
    expect((await getJson('releases?limit=0')).releases).toEqual([]);
    expect((await getJson('releases?limit=lots')).releases).toEqual(all);
    for (const r of all) {
      expect(r).toMatchObject({ id: expect.any(Number), slug: expect.any(String), title: expect.any(String), genre: expect.any(String) });
    }
  });

  it('covers the title filter, another genre and the preferred and deferred packs', async () => {
    const all: Array<{ slug: string; title: string; genre: string }> = (await getJson('releases')).releases;
    const titles = all.map((r) => r.title);
    // Every alternative of the page's filter hides at least one title.
    const words = HIDDEN_TITLE.source.split('|').map((w) => new RegExp(w, 'i'));
    expect(words.length).toBeGreaterThanOrEqual(9);
    for (const word of words) expect(titles.some((t) => word.test(t)), String(word)).toBe(true);
    expect(titles.some((t) => /midi/i.test(t) && !HIDDEN_TITLE.test(t))).toBe(true);
    expect(titles.some((t) => /sample library/i.test(t) && !t.includes('Sample Library'))).toBe(true);
    expect(all.some((r) => r.genre !== LIBRARY_GENRE && !HIDDEN_TITLE.test(r.title))).toBe(true);
    const shown = all.filter((r) => r.genre === LIBRARY_GENRE && !HIDDEN_TITLE.test(r.title)).map((r) => r.slug);
    for (const slug of [...PREFERRED_RELEASES, ...DEFERRED_RELEASES]) expect(shown).toContain(slug);
    // Not already in the page's order, so its sorting shows.
    expect(shown.slice(0, 5)).not.toEqual([...PREFERRED_RELEASES]);
  });

  it('opens every release, with waveforms and previews for its loops', async () => {
    const all: Array<{ id: number; artworkUrlSm?: string }> = (await getJson('releases')).releases;
    let otherTypes = 0;
    let untitled = 0;
    for (const summary of all) {
      const detail = await getJson(`releases/${summary.id}`);
      expect(detail.id).toBe(summary.id);
      for (const asset of detail.assets) {
        if (asset.type !== 'audio') {
          otherTypes++;
          continue;
        }
        if (asset.title === undefined) untitled++;
        expect(asset.filename).toMatch(/\.wav$/);
        expect(asset.waveform.peaks).toHaveLength(200);
        expect(asset.waveform.tone).toHaveLength(200);
        expect(Math.max(...asset.waveform.peaks)).toBe(1);
        for (const v of [...asset.waveform.peaks, ...asset.waveform.tone]) expect(v >= 0 && v <= 1).toBe(true);
        const { seconds } = await getWav(`assets/${asset.id}/preview-audio`);
        if (asset.bpm !== undefined) {
          // Whole bars of four beats at the stated tempo.
          const bars = (seconds * asset.bpm) / 240;
          expect(Math.abs(bars - Math.round(bars))).toBeLessThan(1e-3);
        }
      }
    }
    expect(otherTypes).toBeGreaterThan(0);
    expect(untitled).toBeGreaterThan(0);
  }, 60_000);

  it('serves artwork at the width asked for', async () => {
    const withArt = (await getJson('releases')).releases.find((r: { artworkUrlSm?: string }) => r.artworkUrlSm);
    const url = new URL(withArt.artworkUrlSm);
    for (const [width, size] of [['160', 160], ['320', 320], ['5000', 512]] as const) {
      url.searchParams.set('width', width);
      const res = await fetch(url);
      expect(res.headers.get('content-type')).toBe('image/png');
      const png = new DataView(await res.arrayBuffer());
      expect(png.getUint32(16)).toBe(size);
    }
  });
});

describe('starter loops', () => {
  it('lists the built-in four first with the same audio as the program carries, then one with edits', async () => {
    const { loops } = await getJson('plugin/starterloops');
    expect(loops.slice(0, 4).map((l: { label: string; bpm: number }) => [l.label, l.bpm])).toEqual(STARTER_GROOVES.map((g) => [g.title, g.bpm]));
    expect(loops.some((l: { edits?: object }) => l.edits)).toBe(true);
    for (const [i, loop] of loops.entries()) {
      const { bytes, seconds } = await getWav(`plugin/starterloops/audio/${encodeURIComponent(loop.file)}`);
      expect(seconds).toBeGreaterThanOrEqual(5);
      expect(seconds).toBeLessThanOrEqual(12);
      if (i < 4) {
        const carried = readFileSync(join(here, '../../resources/starters', `${starterStem(STARTER_GROOVES[i])}.wav`));
        expect(Buffer.compare(Buffer.from(bytes), carried)).toBe(0);
      }
    }
  });
});

describe('one-shots', () => {
  it('has every voice of every kit-menu pack, and a pack whose hats are none of them free', async () => {
    const { samples } = await getJson('plugin/oneshots');
    for (const pack of KIT_PACKS) {
      for (const voice of ['kick', 'snare', 'hat']) {
        expect(samples.some((s: { slug: string; voice: string }) => s.slug === pack.slug && s.voice === voice), `${pack.slug} ${voice}`).toBe(true);
      }
    }
    const hatPacks = new Set(samples.filter((s: { voice: string }) => s.voice === 'hat').map((s: { slug: string }) => s.slug));
    const freeHatPacks = new Set(samples.filter((s: { voice: string; free: boolean }) => s.voice === 'hat' && s.free).map((s: { slug: string }) => s.slug));
    expect(hatPacks.size).toBeGreaterThan(freeHatPacks.size);
  });

  it('serves every sample under its encoded name, sounding like its voice', async () => {
    const { samples } = await getJson('plugin/oneshots');
    expect(samples.some((s: { file: string }) => encodeURIComponent(s.file) !== s.file)).toBe(true);
    for (const s of samples) {
      const { samples: audio, seconds } = await getWav(`plugin/oneshots/audio/${s.slug}/${s.voice}/${encodeURIComponent(s.file)}`);
      expect(seconds).toBeGreaterThan(0.5);
      const f = soundFeatures(audio);
      if (s.voice === 'kick') expect(f.below150, s.file).toBeGreaterThan(0.8);
      if (s.voice === 'snare') expect(f.above2k, s.file).toBeGreaterThan(0.2);
      if (s.voice === 'hat') expect(f.above6k, s.file).toBeGreaterThan(0.9);
    }
  }, 60_000);
});

describe('errors and test modes', () => {
  it.each([
    ['nothing/here', 404],
    ['releases/999', 404],
    ['assets/999/preview-audio', 404],
    ['plugin/starterloops/audio/missing.wav', 404],
    ['plugin/oneshots/audio/ostwen-dry-cuts/kick/%E0%A4%A', 400],
  ])('%s answers %i with a JSON error', async (path, status) => {
    const res = await get(path);
    expect(res.status).toBe(status);
    expect(typeof (await res.json()).error).toBe('string');
  });

  it('has no preview for an asset without audio', async () => {
    const midi = RELEASES.flatMap((r) => r.assets).find((a) => a.type !== 'audio')!;
    expect((await get(`assets/${midi.id}/preview-audio`)).status).toBe(404);
  });

  it('refuses anything but GET', async () => {
    expect((await get('releases', { method: 'POST' })).status).toBe(405);
  });

  it('answers a status, a delay or a cut-off body on request', async () => {
    const failed = await get('releases?_status=503');
    expect(failed.status).toBe(503);
    expect((await failed.json()).error).toContain('503');

    const t0 = Date.now();
    expect((await get('plugin/oneshots?_delay=300')).status).toBe(200);
    expect(Date.now() - t0).toBeGreaterThanOrEqual(290);

    const broken = await get('plugin/starterloops/audio/backbeat-rock-120.wav?_break=1');
    await expect(broken.arrayBuffer()).rejects.toThrow();
  });

  it('switches every later answer through the control path, and back', async () => {
    expect(await getJson('_control?status=500&delay=50')).toEqual({ status: 500, delayMs: 50, breakOff: false, bareList: false, editedFirst: false, empty: false, flood: 0 });
    expect((await get('releases')).status).toBe(500);
    expect((await get('plugin/starterloops')).status).toBe(500);
    await getJson('_control?status=0&delay=2000');
    await expect(get('releases', { signal: AbortSignal.timeout(200) })).rejects.toThrow();
    expect(await getJson('_control')).toEqual({ status: 0, delayMs: 0, breakOff: false, bareList: false, editedFirst: false, empty: false, flood: 0 });
    expect((await get('releases')).status).toBe(200);
  });

  it('answers a bare release list, the edited starter first, or empty lists, on request and through the control path', async () => {
    const { releases } = await getJson('releases');
    expect(await getJson('releases?_bare=1')).toEqual(releases);
    expect(await getJson('releases?limit=3&_bare=1')).toEqual(releases.slice(0, 3));

    const { loops } = await getJson('plugin/starterloops');
    expect(loops[0].edits).toBeUndefined();
    const edited = (await getJson('plugin/starterloops?_editedFirst=1')).loops;
    expect(edited[0].edits).toEqual(expect.any(Object));
    expect(new Set(edited.map((l: { file: string }) => l.file))).toEqual(new Set(loops.map((l: { file: string }) => l.file)));
    await getWav(`plugin/starterloops/audio/${encodeURIComponent(edited[0].file)}`);

    await getJson('_control?empty=1');
    expect(await getJson('releases')).toEqual({ releases: [], total: 0 });
    expect(await getJson('plugin/starterloops')).toEqual({ loops: [] });
    expect(await getJson('plugin/oneshots')).toEqual({ samples: [] });
    await getJson('_control?bare=1');
    expect(await getJson('releases')).toEqual([]);
    await getJson('_control');
    expect((await getJson('releases')).releases).toEqual(releases);
  });

  it('floods the release list with generated packs whatever the limit, each of which opens and has artwork', async () => {
    const { releases } = await getJson('releases');
    const flooded = (await getJson('releases?limit=5&_flood=300')).releases;
    expect(flooded.length).toBe(releases.length + 300);
    expect(flooded.slice(0, releases.length)).toEqual(releases);
    const last = flooded[flooded.length - 1];
    expect(last).toMatchObject({ title: 'Flood Pack 300', genre: LIBRARY_GENRE });
    expect((await getJson(`releases/${last.id}?_flood=300`)).assets.some((a: { type: string }) => a.type === 'audio')).toBe(true);
    expect((await get(`releases/${last.id}`)).status).toBe(404);
    const art = await get(new URL(last.artworkUrlSm).pathname.slice(1) + '?width=32');
    expect([art.status, art.headers.get('content-type')]).toEqual([200, 'image/png']);
  });
});

describe('command line', () => {
  it('starts on the port given, answers, and stops on SIGINT', async () => {
    const child = spawn(process.execPath, ['--import', 'tsx', join(here, 'server.ts'), '--port', '0', '--status', '418'], { stdio: ['ignore', 'pipe', 'pipe'] });
    try {
      const url = await new Promise<string>((resolve, reject) => {
        let out = '';
        child.stdout.on('data', (d) => {
          out += d;
          const m = /listening on (\S+)/.exec(out);
          if (m) resolve(m[1]);
        });
        child.once('exit', (code) => reject(new Error(`exited with ${code}`)));
      });
      expect(url).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/$/);
      expect((await fetch(`${url}releases`)).status).toBe(418);
    } finally {
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGINT');
      expect(await exited).toBe(0);
    }
  }, 20_000);

  it('rejects an unknown option', async () => {
    const child = spawn(process.execPath, ['--import', 'tsx', join(here, 'server.ts'), '--colour', 'blue'], { stdio: 'ignore' });
    expect(await new Promise((resolve) => child.once('exit', resolve))).toBe(2);
  }, 20_000);
});
