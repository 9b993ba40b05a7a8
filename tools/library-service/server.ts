// A local stand-in for the maker's library service, for development and
// tests. It answers the paths the page and the native proxy use, from a
// catalogue made of our own sounds, and can be told to fail or to be slow.
//
//   npx tsx tools/library-service/server.ts [--port 8787] [--host 127.0.0.1]
//        [--status CODE] [--delay MS] [--break] [--bare-list] [--edited-first] [--empty] [--flood N]
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { fileURLToPath } from 'node:url';
import { encodePng } from '../../scripts/content/png.ts';
import { seedFrom } from '../../scripts/content/prng.ts';
import { LIBRARY_GENRE, ONE_SHOTS, RELEASES, STARTERS, loopWav, oneShotWav, renderLoop, waveformOf, type ReleaseDef } from './catalogue.ts';
import { MAX_FLOOD, findFloodRelease, floodRelease, isFloodSlug } from './flood.ts';

export { LIBRARY_GENRE };

/** How every answer is bent, for tests of the callers' failure handling. */
export interface ServiceMode {
  /** Answer this HTTP status with a JSON error body instead of the content (0: off). */
  status: number;
  /** Wait this long before answering, ms. */
  delayMs: number;
  /** Send the headers and half the body, then drop the connection. */
  breakOff: boolean;
  /** Answer the release list as a bare list instead of an object with "releases". */
  bareList: boolean;
  /** Put the starter loop that has edits first in the starter list. */
  editedFirst: boolean;
  /** Answer every list (releases, starter loops, one-shots) empty, with a success status. */
  empty: boolean;
  /** Append this many generated packs to the release list and ignore its limit (0: off). */
  flood: number;
}

export interface LibraryServiceOptions extends Partial<ServiceMode> {
  host?: string;
  /** 0 picks a free port. */
  port?: number;
}

export interface LibraryService {
  /** Base address with a closing "/", e.g. http://127.0.0.1:8787/ */
  readonly url: string;
  readonly port: number;
  readonly server: Server;
  mode: ServiceMode;
  close(): Promise<void>;
}

const DEFAULT_MODE: ServiceMode = { status: 0, delayMs: 0, breakOff: false, bareList: false, editedFirst: false, empty: false, flood: 0 };
const MAX_DELAY_MS = 120_000;

class HttpError extends Error {
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

interface Answer {
  type: string;
  body: Uint8Array;
}

const json = (value: unknown): Answer => ({ type: 'application/json; charset=utf-8', body: new TextEncoder().encode(JSON.stringify(value)) });
const wav = (body: Uint8Array): Answer => ({ type: 'audio/wav', body });

function decodeSegment(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    throw new HttpError(400, 'malformed percent-encoding');
  }
}

function releaseSummary(r: ReleaseDef, base: string) {
  return {
    id: r.id,
    slug: r.slug,
    title: r.title,
    ...(r.artist ? { artist: r.artist } : {}),
    genre: r.genre,
    ...(r.artwork ? { artworkUrlSm: `${base}artwork/${r.slug}.png?width=160` } : {}),
  };
}

function releaseDetail(r: ReleaseDef, base: string) {
  return {
    ...releaseSummary(r, base),
    assets: r.assets.map((a) => ({
      id: a.id,
      type: a.type,
      ...(a.title !== undefined ? { title: a.title } : {}),
      filename: a.filename,
      ...(a.bpm !== undefined ? { bpm: a.bpm } : {}),
      ...(a.groove ? { waveform: waveformOf(renderLoop(a.groove)) } : {}),
    })),
  };
}

/** A square cover: a diagonal blend between two colours picked from the slug. */
function artworkPng(slug: string, size: number): Uint8Array {
  const h = seedFrom(slug);
  const hue = (shift: number) => [0, 8, 16].map((s) => 60 + (((h >>> (s + shift)) & 0xff) % 160));
  const a = hue(0);
  const b = hue(3);
  const px = new Uint8Array(size * size * 4);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const t = (x + y) / (2 * size - 2 || 1);
      const o = (y * size + x) * 4;
      for (let c = 0; c < 3; c++) px[o + c] = Math.round(a[c] + (b[c] - a[c]) * t);
      px[o + 3] = 255;
    }
  }
  return encodePng(size, size, px);
}

type ContentMode = Pick<ServiceMode, 'bareList' | 'editedFirst' | 'empty' | 'flood'>;
const PLAIN: ContentMode = { bareList: false, editedFirst: false, empty: false, flood: 0 };

/** The content for one route path (no leading "/"), or an HttpError. */
export function route(path: string, query: URLSearchParams, base: string, mode: ContentMode = PLAIN): Answer {
  const parts = path.split('/');
  if (path === '') {
    return json({
      service: 'Kestrin local library',
      paths: [
        'releases?limit=N',
        'releases/<id>',
        'assets/<id>/preview-audio',
        'plugin/starterloops',
        'plugin/starterloops/audio/<file>',
        'plugin/oneshots',
        'plugin/oneshots/audio/<slug>/<voice>/<file>',
        'artwork/<slug>.png?width=N',
      ],
    });
  }
  if (path === 'releases') {
    const all = mode.empty ? [] : RELEASES.map((r) => releaseSummary(r, base));
    for (let n = 1; n <= mode.flood; n++) all.push(releaseSummary(floodRelease(n), base));
    const raw = query.get('limit');
    const limit = raw !== null && /^\d+$/.test(raw) && mode.flood === 0 ? Number(raw) : all.length;
    return json(mode.bareList ? all.slice(0, limit) : { releases: all.slice(0, limit), total: all.length });
  }
  if (parts[0] === 'releases' && parts.length === 2) {
    const r = RELEASES.find((x) => String(x.id) === parts[1]) ?? findFloodRelease(parts[1], mode.flood);
    if (!r) throw new HttpError(404, `no release ${parts[1]}`);
    return json(releaseDetail(r, base));
  }
  if (parts[0] === 'assets' && parts.length === 3 && parts[2] === 'preview-audio') {
    const asset = RELEASES.flatMap((r) => r.assets).find((a) => String(a.id) === parts[1]);
    if (!asset) throw new HttpError(404, `no asset ${parts[1]}`);
    if (!asset.groove) throw new HttpError(404, `asset ${parts[1]} has no audio`);
    return wav(loopWav(asset.groove));
  }
  if (path === 'plugin/starterloops') {
    const ordered = mode.editedFirst ? [...STARTERS.filter((s) => s.edits), ...STARTERS.filter((s) => !s.edits)] : STARTERS;
    const loops = mode.empty ? [] : ordered;
    return json({ loops: loops.map((s) => ({ label: s.label, bpm: s.bpm, file: s.file, ...(s.edits ? { edits: s.edits } : {}) })) });
  }
  if (parts[0] === 'plugin' && parts[1] === 'starterloops' && parts[2] === 'audio' && parts.length === 4) {
    const file = decodeSegment(parts[3]);
    const starter = STARTERS.find((s) => s.file === file);
    if (!starter) throw new HttpError(404, `no starter loop ${file}`);
    return wav(loopWav(starter.groove));
  }
  if (path === 'plugin/oneshots') {
    return json({ samples: (mode.empty ? [] : ONE_SHOTS).map(({ slug, voice, file, label, pack, free }) => ({ slug, voice, file, label, pack, free })) });
  }
  if (parts[0] === 'plugin' && parts[1] === 'oneshots' && parts[2] === 'audio' && parts.length === 6) {
    const [slug, voice, file] = [decodeSegment(parts[3]), decodeSegment(parts[4]), decodeSegment(parts[5])];
    const shot = ONE_SHOTS.find((s) => s.slug === slug && s.voice === voice && s.file === file);
    if (!shot) throw new HttpError(404, `no one-shot ${slug}/${voice}/${file}`);
    return wav(oneShotWav(shot));
  }
  if (parts[0] === 'artwork' && parts.length === 2 && parts[1].endsWith('.png')) {
    const slug = decodeSegment(parts[1].slice(0, -4));
    if (!RELEASES.some((r) => r.slug === slug && r.artwork) && !isFloodSlug(slug)) throw new HttpError(404, `no artwork for ${slug}`);
    const width = Number(query.get('width'));
    const size = Number.isFinite(width) && width >= 16 ? Math.min(512, Math.floor(width)) : 160;
    return { type: 'image/png', body: artworkPng(slug, size) };
  }
  throw new HttpError(404, `unknown path ${path}`);
}

function parseMode(query: URLSearchParams, base: ServiceMode): ServiceMode {
  const mode = { ...base };
  const status = query.get('status') ?? query.get('_status');
  if (status !== null) mode.status = /^[1-5]\d\d$/.test(status) ? Number(status) : 0;
  const delay = query.get('delay') ?? query.get('_delay');
  if (delay !== null) mode.delayMs = /^\d+$/.test(delay) ? Math.min(MAX_DELAY_MS, Number(delay)) : 0;
  const flag = (name: string) => {
    const v = query.get(name) ?? query.get(`_${name}`);
    return v === null ? null : v === '1' || v === 'true';
  };
  mode.breakOff = flag('break') ?? mode.breakOff;
  mode.bareList = flag('bare') ?? mode.bareList;
  mode.editedFirst = flag('editedFirst') ?? mode.editedFirst;
  mode.empty = flag('empty') ?? mode.empty;
  const flood = query.get('flood') ?? query.get('_flood');
  if (flood !== null) mode.flood = /^\d+$/.test(flood) ? Math.min(MAX_FLOOD, Number(flood)) : 0;
  return mode;
}

function send(res: ServerResponse, status: number, answer: Answer, breakOff: boolean): void {
  res.writeHead(status, {
    'Content-Type': answer.type,
    'Content-Length': String(answer.body.length),
    'Access-Control-Allow-Origin': '*',
    'Cache-Control': 'no-store',
  });
  if (breakOff) {
    // Half the body, then the connection goes: the caller sees a cut-off answer.
    res.write(answer.body.subarray(0, Math.floor(answer.body.length / 2)), () => res.destroy());
    return;
  }
  res.end(answer.body);
}

export async function startLibraryService(options: LibraryServiceOptions = {}): Promise<LibraryService> {
  const host = options.host ?? '127.0.0.1';
  const service = {
    mode: {
      status: options.status ?? DEFAULT_MODE.status,
      delayMs: options.delayMs ?? DEFAULT_MODE.delayMs,
      breakOff: options.breakOff ?? DEFAULT_MODE.breakOff,
      bareList: options.bareList ?? DEFAULT_MODE.bareList,
      editedFirst: options.editedFirst ?? DEFAULT_MODE.editedFirst,
      empty: options.empty ?? DEFAULT_MODE.empty,
      flood: options.flood ?? DEFAULT_MODE.flood,
    },
  } as LibraryService & { url: string; port: number; server: Server };
  const timers = new Set<NodeJS.Timeout>();

  const handle = async (req: IncomingMessage, res: ServerResponse) => {
    const url = new URL(req.url ?? '/', 'http://localhost');
    const path = url.pathname.replace(/^\/+/, '');
    if (path === '_control') {
      // Sets the mode of every later answer; without parameters, back to normal.
      service.mode = [...url.searchParams.keys()].length === 0 ? { ...DEFAULT_MODE } : parseMode(url.searchParams, service.mode);
      send(res, 200, json(service.mode), false);
      return;
    }
    const mode = parseMode(
      new URLSearchParams([...url.searchParams].filter(([k]) => k.startsWith('_'))),
      service.mode,
    );
    if (mode.delayMs > 0) {
      await new Promise<void>((resolve) => {
        const t = setTimeout(() => {
          timers.delete(t);
          resolve();
        }, mode.delayMs);
        timers.add(t);
      });
      if (res.destroyed) return;
    }
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      send(res, 405, json({ error: 'only GET is served' }), false);
      return;
    }
    if (mode.status > 0) {
      send(res, mode.status, json({ error: `status ${mode.status} on request` }), mode.breakOff);
      return;
    }
    let answer: Answer;
    let status = 200;
    try {
      answer = route(path, url.searchParams, service.url, mode);
    } catch (err) {
      status = err instanceof HttpError ? err.status : 500;
      answer = json({ error: err instanceof Error ? err.message : String(err) });
    }
    send(res, status, req.method === 'HEAD' ? { ...answer, body: new Uint8Array(0) } : answer, mode.breakOff);
  };

  const server = createServer((req, res) => {
    handle(req, res).catch((err) => {
      if (!res.headersSent) send(res, 500, json({ error: String(err) }), false);
      else res.destroy();
    });
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port ?? 0, host, () => resolve());
  });
  const port = (server.address() as AddressInfo).port;
  const shownHost = host.includes(':') ? `[${host}]` : host;
  Object.assign(service, {
    url: `http://${shownHost}:${port}/`,
    port,
    server,
    close: () =>
      new Promise<void>((resolve) => {
        for (const t of timers) clearTimeout(t);
        timers.clear();
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  });
  return service;
}

function parseArgs(argv: string[]): LibraryServiceOptions {
  const opts: LibraryServiceOptions = { port: 8787 };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const value = () => {
      const v = argv[++i];
      if (v === undefined) throw new Error(`${arg} needs a value`);
      return v;
    };
    const int = (v: string) => {
      if (!/^\d+$/.test(v)) throw new Error(`${arg} needs a whole number, not "${v}"`);
      return Number(v);
    };
    if (arg === '--port') opts.port = int(value());
    else if (arg === '--host') opts.host = value();
    else if (arg === '--status') opts.status = int(value());
    else if (arg === '--delay') opts.delayMs = int(value());
    else if (arg === '--break') opts.breakOff = true;
    else if (arg === '--bare-list') opts.bareList = true;
    else if (arg === '--edited-first') opts.editedFirst = true;
    else if (arg === '--empty') opts.empty = true;
    else if (arg === '--flood') opts.flood = Math.min(MAX_FLOOD, int(value()));
    else if (arg === '--help' || arg === '-h') {
      console.log('usage: server.ts [--port 8787] [--host 127.0.0.1] [--status CODE] [--delay MS] [--break] [--bare-list] [--edited-first] [--empty] [--flood N]');
      process.exit(0);
    } else throw new Error(`unknown option ${arg}`);
  }
  return opts;
}

async function main(): Promise<void> {
  let opts: LibraryServiceOptions;
  try {
    opts = parseArgs(process.argv.slice(2));
  } catch (err) {
    console.error(`library service: ${(err as Error).message}`);
    process.exit(2);
  }
  const service = await startLibraryService(opts);
  console.log(`library service listening on ${service.url}`);
  const stop = () => {
    service.close().then(() => process.exit(0));
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  main().catch((err) => {
    console.error(`library service: ${err instanceof Error ? err.message : String(err)}`);
    process.exit(1);
  });
}
