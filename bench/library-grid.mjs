// The library tab against a service that answers far more releases than the
// page asked for, in Debian's chromium: the time from the list's answer (its
// last byte) to the first frame that shows the grid, from a tile click to the
// frame that shows the pack, and from "← All packs" back to the grid. The
// local library service floods its list with generated packs (--flood) and
// the page reaches it the way the native proxy forwards "corvelapi/".
// Prints medians and spreads with the load average; asserts nothing about
// speed. --profile adds the top self-time functions of one grid load.
//
// Usage: node bench/library-grid.mjs [--runs N] [--sizes 10000,200000] [--delay MS] [--profile] [--no-artwork]
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { loadavg, tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { tsImport } from 'tsx/esm/api';
import { openChromium, root } from './chromium.mjs';

const args = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const runs = Number(opt('--runs', 3));
const sizes = opt('--sizes', '10000,200000').split(',').map(Number);
const profile = args.includes('--profile');
// Leaves the artwork out of the list, to tell its cost from the rest.
const noArtwork = args.includes('--no-artwork');
// Holds the list's answer back this long, so that it arrives after the page's
// own start-up work (the first starter loop's analysis) has finished.
const answerDelay = Number(opt('--delay', 0));

// In the page before its scripts: the base address the native side hands
// over, and the first frame that shows the grid's tiles.
const INIT = (base) => {
  window.__JUCE__ = { initialisationData: { libraryBase: [base] } };
  window.__bench = { gridAt: null };
  const seen = () => {
    if (window.__bench.gridAt !== null) return;
    if (document.querySelector('[data-testid="library-grid"] > button')) {
      // The first frame after the tiles are in the document.
      window.__bench.gridAt = -1;
      requestAnimationFrame(() => setTimeout(() => (window.__bench.gridAt = performance.now()), 0));
    }
  };
  new MutationObserver(seen).observe(document, { childList: true, subtree: true });
};

const stat = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return s.length === 1 ? `${s[0].toFixed(0)} ms` : `median ${q(0.5).toFixed(0)} ms (min ${s[0].toFixed(0)}, max ${s[s.length - 1].toFixed(0)})`;
};
const load = () => loadavg().map((x) => x.toFixed(2)).join(' ');

/** The page as the program carries it: built into a folder of its own and served from there. */
async function serveBuiltPage() {
  const { build } = await import('vite');
  const outDir = mkdtempSync(join(tmpdir(), 'kestrin-bench-page-'));
  await build({ configFile: join(root, 'vite.config.ts'), logLevel: 'error', build: { outDir, emptyOutDir: true } });
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.wav': 'audio/wav' };
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    try {
      const body = readFileSync(join(outDir, path === '/' ? 'plugin.html' : path));
      res.writeHead(200, { 'Content-Type': types[extname(path)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { port: server.address().port, close: () => (server.close(), rmSync(outDir, { recursive: true, force: true })) };
}

const { startLibraryService } = await tsImport('../tools/library-service/server.ts', import.meta.url);
const service = await startLibraryService({ port: 0 });
const base = service.url.replace(/\/$/, '');
const server = await serveBuiltPage();
const port = server.port;
const browser = await openChromium();

async function openLibrary(flood) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.addInitScript(INIT, base);
  await page.route(/^https:\/\/fonts\./, (route) => route.abort());
  // The native proxy: the service's answer with status 200, the list with the limit it adds.
  await page.route(/\/corvelapi\//, async (route) => {
    const u = new URL(route.request().url());
    const rest = u.pathname.replace(/^.*?\/corvelapi\//, '');
    const query = new URLSearchParams(u.search);
    if (rest === 'releases' && u.search === '') query.set('limit', '200');
    if (rest.startsWith('releases')) query.set('_flood', String(flood));
    const res = await fetch(`${base}/${rest}?${query}`);
    let body = Buffer.from(await res.arrayBuffer());
    if (noArtwork && rest.startsWith('releases')) body = Buffer.from(body.toString().replace(/,?"artworkUrlSm":"[^"]*"/g, ''));
    if (rest === 'releases' && answerDelay > 0) await new Promise((r) => setTimeout(r, answerDelay));
    await route.fulfill({ status: 200, body, contentType: 'application/json' });
  });
  return page;
}

try {
  console.log(`library grid in chromium, ${runs} runs per size; load average ${load()}`);
  for (const flood of sizes) {
    const listBytes = (await (await fetch(`${base}/releases?_flood=${flood}`)).arrayBuffer()).byteLength;
    const figures = { grid: [], tiles: 0, click: [], clickFrame: [], back: [] };
    for (let run = 0; run < runs; run++) {
      const page = await openLibrary(flood);
      let cdp = null;
      if (profile && run === 0) {
        cdp = await browser.context.newCDPSession(page);
        await cdp.send('Profiler.enable');
        await cdp.send('Profiler.setSamplingInterval', { interval: 500 });
        await cdp.send('Profiler.start');
      }
      await page.goto(`http://127.0.0.1:${port}/plugin.html?tab=corvel&tour=0`);
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await page.waitForFunction(() => window.__bench.gridAt > 0 || document.body.innerText.includes("Couldn't"), null, { timeout: 600_000, polling: 100 });
      if (errors.length > 0 || !(await page.evaluate(() => window.__bench.gridAt > 0))) throw new Error(`no grid: ${errors.join(' | ')}`);
      // The answer's last byte, as the page's resource timing saw it.
      const { gridAt, answerAt } = await page.evaluate(() => ({
        gridAt: window.__bench.gridAt,
        answerAt: performance.getEntriesByType('resource').find((e) => e.name.endsWith('/corvelapi/releases'))?.responseEnd ?? NaN,
      }));
      figures.grid.push(gridAt - answerAt);
      figures.tiles = await page.evaluate(() => document.querySelectorAll('[data-testid="library-grid"] > button').length);
      if (cdp) {
        const { profile: p } = await cdp.send('Profiler.stop');
        printProfile(p);
        await cdp.detach();
      }
      // A click on the last tile the grid shows, until its pack's rows show.
      const click = await page.evaluate(async () => {
        const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(() => r(performance.now()), 0)));
        const tiles = document.querySelectorAll('[data-testid="library-grid"] > button');
        await frame();
        const t0 = performance.now();
        tiles[tiles.length - 1].click();
        const first = await frame();
        while (!document.querySelector('[data-asset]')) await new Promise((r) => setTimeout(r, 5));
        const shown = await frame();
        const back = [...document.querySelectorAll('button')].find((b) => b.textContent.includes('All packs'));
        const t1 = performance.now();
        back.click();
        while (!document.querySelector('[data-testid="library-grid"] > button')) await new Promise((r) => setTimeout(r, 5));
        const grid = await frame();
        return { first: first - t0, shown: shown - t0, back: grid - t1 };
      }, null);
      figures.clickFrame.push(click.first);
      figures.click.push(click.shown);
      figures.back.push(click.back);
      await page.close();
    }
    const how = [noArtwork ? 'artwork left out' : '', answerDelay > 0 ? `answered after ${answerDelay} ms` : ''].filter(Boolean).join(', ');
    console.log(`\n${flood + 20} releases answered (${(listBytes / 1e6).toFixed(1)} MB${how ? `, ${how}` : ''}), ${figures.tiles} tiles shown; load average ${load()}`);
    console.log(`  answer → grid shown           ${stat(figures.grid)}   (target ≤ 1000 ms)`);
    console.log(`  tile click → next frame       ${stat(figures.clickFrame)}`);
    console.log(`  tile click → pack shown       ${stat(figures.click)}`);
    console.log(`  "← All packs" → grid shown    ${stat(figures.back)}`);
  }
} finally {
  await browser.close();
  server.close();
  await service.close();
}

function printProfile(p) {
  const self = new Map();
  const byId = new Map(p.nodes.map((n) => [n.id, n]));
  const dt = new Map();
  for (let i = 0; i < p.samples.length; i++) dt.set(p.samples[i], (dt.get(p.samples[i]) ?? 0) + (p.timeDeltas[i] ?? 0));
  for (const [id, us] of dt) {
    const f = byId.get(id).callFrame;
    const where = f.url ? `${f.url.replace(/^.*\/(node_modules\/\.vite\/deps|page\/src|src)\//, '')}:${f.lineNumber + 1}` : '';
    const key = `${f.functionName || '(anonymous)'} ${where}`;
    self.set(key, (self.get(key) ?? 0) + us / 1000);
  }
  const total = [...self.values()].reduce((a, b) => a + b, 0);
  console.log(`  profile of the first grid load (${total.toFixed(0)} ms sampled), top self time:`);
  for (const [k, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 12)) console.log(`    ${ms.toFixed(0).padStart(7)} ms  ${k}`);
}
