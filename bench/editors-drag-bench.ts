// Editor drags on a 60 s take of about 400 hits, in Debian's chromium with
// real mouse input: the workbench and its editors in a production build, as
// users get them, every edit going through the edit model. For each gesture
// it prints the time per pointer move and the frame intervals seen while the
// drag ran and how often the export was published (at most once a frame and
// once more at the end), each beside its floor (a move has one display frame: CPU per
// move at most 8 ms, frame p95 at most 16.7 ms), with the load average. The
// work at a drag's release (the file built once, an audio render) is printed
// apart from the moves. The note drag's floor is the rescale of every Pocket
// dot that its moves force (bench/drag-floor.js), with no edit behind it.
import { build, preview } from 'vite';
import react from '@vitejs/plugin-react';
import { chromium, type Page } from 'playwright-core';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer as createNetServer } from 'node:net';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { median, quantile } from './stats';

const root = fileURLToPath(new URL('..', import.meta.url));
const traceDir = mkdtempSync(join(tmpdir(), 'kestrin-editors-trace-'));
const MOVES = 90;
// --profile: an unminified build, and per gesture where the main thread's time went.
const profile = process.argv.includes('--profile');
// What a gesture may take to keep up with a 60 Hz display.
const CPU_FLOOR_MS = 8;
const P95_FLOOR_MS = 16.7;
// Frame times come in whole vsync periods give or take timer jitter.
const FRAME_SLACK_MS = 0.2;

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

async function boxOf(page: Page, selector: string): Promise<Box> {
  const box = await (await page.waitForSelector(selector, { state: 'attached' })).boundingBox();
  if (!box) throw new Error(`${selector} has no box`);
  return box;
}

interface TraceEvent {
  name: string;
  ph: string;
  pid: number;
  tid: number;
  ts: number;
  dur?: number;
  tdur?: number;
  args?: { name?: string; data?: { nodeId?: number } };
}

const RELEASE_MARK = 'kestrin-bench-release';

function readTrace(tracePath: string): TraceEvent[] {
  return (JSON.parse(readFileSync(tracePath, 'utf8')) as { traceEvents: TraceEvent[] }).traceEvents;
}

/**
 * CPU milliseconds the page's main thread spent in tasks, before the release
 * mark (the moves) and from it on (the release): wall-clock times swell on a
 * busy machine, this does not.
 */
function mainThreadCpuMs(events: TraceEvent[]): { moves: number; release: number } {
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  if (!main) return { moves: NaN, release: NaN };
  const mark = events.find((e) => e.name === RELEASE_MARK)?.ts ?? Infinity;
  let moves = 0;
  let release = 0;
  for (const e of events)
    if (e.ph === 'X' && e.name === 'RunTask' && e.pid === main.pid && e.tid === main.tid) {
      if (e.ts < mark) moves += e.tdur ?? 0;
      else release += e.tdur ?? 0;
    }
  return { moves: moves / 1000, release: release / 1000 };
}

/** Main-thread CPU by trace event name (nested events count in their parents too). */
function cpuByEvent(events: TraceEvent[]): [string, number][] {
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const sums = new Map<string, number>();
  for (const e of events)
    if (main && e.ph === 'X' && e.pid === main.pid && e.tid === main.tid && e.name !== 'RunTask') sums.set(e.name, (sums.get(e.name) ?? 0) + (e.tdur ?? 0) / 1000);
  return [...sums].sort((a, b) => b[1] - a[1]).slice(0, 10);
}

interface ProfileNode {
  id: number;
  callFrame: { functionName: string; url: string; lineNumber: number };
}

function topSelf(p: { nodes: ProfileNode[]; samples: number[]; timeDeltas: number[] }, moves: number): string[] {
  const byId = new Map(p.nodes.map((n) => [n.id, n]));
  const self = new Map<string, number>();
  p.samples.forEach((id, i) => {
    const f = byId.get(id)!.callFrame;
    const key = `${f.functionName || '(anonymous)'} ${f.url.replace(/^.*\//, '')}:${f.lineNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + (p.timeDeltas[i] ?? 0) / 1000);
  });
  return [...self]
    .filter(([k]) => !k.startsWith('(idle)') && !k.startsWith('(program)'))
    .sort((a, b) => b[1] - a[1])
    .slice(0, 14)
    .map(([k, ms]) => `    ${(ms / moves).toFixed(2).padStart(6)} ms/move  ${k}`);
}

interface ProfileTreeNode extends ProfileNode {
  children?: number[];
}

/** Inclusive time of the page's own named functions (the bundled libraries' minified names are left out). */
function topTotal(p: { nodes: ProfileTreeNode[]; samples: number[]; timeDeltas: number[] }, moves: number): string[] {
  const parent = new Map<number, number>();
  for (const n of p.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const byId = new Map(p.nodes.map((n) => [n.id, n]));
  const total = new Map<string, number>();
  p.samples.forEach((id, i) => {
    const seen = new Set<string>();
    for (let at: number | undefined = id; at !== undefined; at = parent.get(at)) {
      const f = byId.get(at)!.callFrame;
      if (f.functionName.length < 4 || f.functionName.startsWith('(')) continue;
      const key = `${f.functionName} ${f.url.replace(/^.*\//, '')}:${f.lineNumber + 1}`;
      if (seen.has(key)) continue;
      seen.add(key);
      total.set(key, (total.get(key) ?? 0) + (p.timeDeltas[i] ?? 0) / 1000);
    }
  });
  return [...total]
    .sort((a, b) => b[1] - a[1])
    .slice(0, 14)
    .map(([k, ms]) => `    ${(ms / moves).toFixed(2).padStart(6)} ms/move with callees  ${k}`);
}

/** Paint time by the element whose layer was painted, most first. */
async function paintsByElement(page: Page, events: TraceEvent[], moves: number): Promise<string[]> {
  const by = new Map<number, number>();
  for (const e of events) if (e.ph === 'X' && e.name === 'Paint') by.set(e.args?.data?.nodeId ?? 0, (by.get(e.args?.data?.nodeId ?? 0) ?? 0) + (e.tdur ?? 0) / 1000);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('DOM.getDocument', { depth: -1 });
  const out: string[] = [];
  for (const [id, ms] of [...by].sort((a, b) => b[1] - a[1]).slice(0, 6)) {
    const d = id ? await cdp.send('DOM.describeNode', { backendNodeId: id }).catch(() => null) : null;
    const what = d ? `${d.node.nodeName} ${(d.node.attributes ?? []).join(' ').slice(0, 70)}` : String(id);
    out.push(`    ${(ms / moves).toFixed(2).padStart(6)} ms/move painting ${what}`);
  }
  await cdp.detach();
  return out;
}

/** Runs a gesture while counting animation frames; prints its figures. */
async function measure(page: Page, name: string, gesture: () => Promise<number>, floorOfAbove = false): Promise<void> {
  const tracePath = join(traceDir, 'trace.json');
  await page.context().browser()!.startTracing(page, { path: tracePath, categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink.user_timing'] });
  // Plain text, so the bundler's helpers never reach the page.
  await page.evaluate(`(() => {
    window.__frames = [];
    window.__framesOn = true;
    window.__exports = 0;
    const tick = (t) => {
      window.__frames.push(t);
      if (window.__framesOn) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  })()`);
  const cdp = profile ? await page.context().newCDPSession(page) : null;
  if (cdp) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
  }
  const t0 = performance.now();
  const moves = await gesture();
  const wall = performance.now() - t0;
  const jsProfile = cdp ? (await cdp.send('Profiler.stop')).profile : null;
  await page.context().browser()!.stopTracing();
  const events = readTrace(tracePath);
  const cpu = mainThreadCpuMs(events);
  const { frames, exports } = (await page.evaluate(`(async () => {
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    window.__framesOn = false;
    return { frames: window.__frames, exports: window.__exports };
  })()`)) as { frames: number[]; exports: number };
  const gaps = frames.slice(1).map((t, i) => t - frames[i]);
  const fmt = (x: number) => x.toFixed(1).padStart(6);
  const cpuPerMove = cpu.moves / moves;
  const p95 = quantile(gaps, 0.95);
  const mark = (ok: boolean) => (ok ? 'ok  ' : 'OVER');
  if (floorOfAbove) {
    console.log(`${name.padEnd(30)} ${String(moves).padStart(3)} frames main thread CPU ${fmt(cpuPerMove)} ms/frame  (load ${loadavg()[0].toFixed(2)})`);
    return;
  }
  console.log(
    `${name.padEnd(30)} ${String(moves).padStart(3)} moves ${fmt(wall / moves)} ms/move, ` +
      `main thread CPU ${fmt(cpuPerMove)} ms/move (floor ${CPU_FLOOR_MS}) ${mark(cpuPerMove <= CPU_FLOOR_MS)}  ` +
      `frames ${String(gaps.length).padStart(4)}  median ${fmt(median(gaps))}  p95 ${fmt(p95)} ms (floor ${P95_FLOOR_MS}) ${mark(p95 <= P95_FLOOR_MS + FRAME_SLACK_MS)}  ` +
      `max ${fmt(Math.max(...gaps))} ms  over 50 ms: ${gaps.filter((g) => g > 50).length}  ` +
      `exports ${exports} (at most one a frame and the end: ${exports <= frames.length + 1 ? 'ok' : 'TOO MANY'})  ` +
      `release ${cpu.release.toFixed(1)} ms  (load ${loadavg()[0].toFixed(2)})`,
  );
  if (jsProfile) {
    console.log('  trace events, ms/move: ' + cpuByEvent(events).map(([n, ms]) => `${n} ${(ms / moves).toFixed(2)}`).join(', '));
    console.log(topSelf(jsProfile as never, moves).join('\n'));
    console.log(topTotal(jsProfile as never, moves).join('\n'));
    console.log((await paintsByElement(page, events, moves)).join('\n'));
  }
}

/** Marks the end of the moves: what runs from here on is the release's. */
async function release(page: Page): Promise<void> {
  await page.evaluate(`performance.mark('${RELEASE_MARK}')`);
  await page.mouse.up();
}

async function dragVertical(page: Page, x: number, y: number, span: number): Promise<number> {
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let i = 1; i <= MOVES; i++) await page.mouse.move(x, y - span * Math.sin((i / MOVES) * Math.PI * 2));
  await release(page);
  return MOVES;
}

async function dragHorizontal(page: Page, x: number, y: number, span: number, dy = 0): Promise<number> {
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let i = 1; i <= MOVES; i++) await page.mouse.move(x + span * Math.sin((i / MOVES) * Math.PI), y + (dy * i) / MOVES);
  await release(page);
  return MOVES;
}

const floorJs = readFileSync(join(root, 'bench/drag-floor.js'), 'utf8');

/** The note drag's floor: the Pocket's rescale alone, once a frame (bench/drag-floor.js). */
async function floor(page: Page, label: string): Promise<void> {
  await measure(
    page,
    label,
    async () => {
      await page.evaluate(`(${floorJs})(${MOVES})`);
      await page.waitForFunction('window.__floorDone === true');
      return MOVES;
    },
    true,
  );
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const srv = createNetServer();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const address = srv.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      srv.close(() => resolve(port));
    });
  });
}

async function main() {
  const outDir = mkdtempSync(join(tmpdir(), 'kestrin-editors-bench-'));
  console.log('building the gallery page');
  await build({
    root,
    configFile: false,
    logLevel: 'error',
    base: './',
    mode: 'production',
    plugins: [react()],
    build: { minify: !profile, outDir, emptyOutDir: true, rollupOptions: { input: join(root, 'tests/browser/editors-gallery.html') } },
  });
  const port = await freePort();
  const server = await preview({ root, configFile: false, logLevel: 'error', build: { outDir }, preview: { host: '127.0.0.1', port, strictPort: true } });
  const base = `http://127.0.0.1:${port}/`;
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu', '--disable-quic'] });
  try {
    const page = await browser.newPage({ viewport: { width: 1100, height: 1500 } });
    page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
    console.log('opening the page');
    await page.goto(`${base}tests/browser/editors-gallery.html?loop=take60`, { timeout: 120_000 });
    await page.waitForSelector('[data-editor=transients]', { timeout: 120_000 });
    const hits = await page.$$eval('[data-editor=transients] [data-hit]', (els) => els.length);
    const notes = await page.$$eval('[data-editor=midi-out] [data-note]', (els) => els.length);
    console.log(`60 s take at 100 BPM: ${hits} hits, ${notes} MIDI notes; ${MOVES} pointer moves per gesture`);
    console.log(`load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}; floors: ${CPU_FLOOR_MS} ms main-thread CPU per move, frame p95 ${P95_FLOOR_MS} ms`);

    // The floor: pointer moves over the stats tiles, where nothing reacts.
    const tiles = await boxOf(page, '[data-editor=transients]');
    await measure(page, 'baseline (moves, no reaction)', async () => {
      for (let i = 0; i <= MOVES; i++) await page.mouse.move(tiles.x + (tiles.width * i) / MOVES, tiles.y - 60);
      return MOVES;
    });

    const tr = await boxOf(page, '[data-editor=transients] [data-hit="200"] rect');
    await measure(page, 'Transients velocity drag', () => dragVertical(page, tr.x + tr.width / 2, tr.y + 80, 40));

    const tv = await boxOf(page, '[data-editor=transients]');
    await measure(page, 'Transients hover sweep', async () => {
      for (let i = 0; i <= MOVES; i++) await page.mouse.move(tv.x + (tv.width * i) / MOVES, tv.y + 60);
      return MOVES;
    });

    const dot = await boxOf(page, '[data-editor=pocket] [data-hit="200"]');
    await measure(page, 'Pocket nudge drag', () => dragVertical(page, dot.x + dot.width / 2, dot.y + dot.height / 2, 30));

    const note = await boxOf(page, '[data-editor=midi-out] [data-note="100"]');
    await measure(page, 'MIDI Out note drag', () => dragHorizontal(page, note.x + 1, note.y + note.height / 2, 60));

    // That drag's floor: the rescale its moves force on every dot.
    await floor(page, '  its floor: the rescale alone');

    const roll = await boxOf(page, '[data-editor=midi-out]');
    await measure(page, 'MIDI Out lasso', () => dragHorizontal(page, roll.x + 100, roll.y + 2, 500, 78));
    await page.mouse.click(roll.x + roll.width - 3, roll.y + 3);

    // With an audio export chosen, a groove edit also re-renders the 60 s WAV.
    await page.selectOption('select[aria-label="Export Map"]', 'wav-both');
    await page.waitForTimeout(3000);
    await measure(page, 'Pocket nudge, WAV export', () => dragVertical(page, dot.x + dot.width / 2, dot.y + dot.height / 2, 30));
    await page.selectOption('select[aria-label="Export Map"]', 'gm');

    await page.getByText('✂ Trim').click();
    const trim = await boxOf(page, '[data-role=trim-drawing]');
    await measure(page, 'Trim handle drag', () => dragHorizontal(page, trim.x + 2, trim.y + 30, 400));
  } finally {
    await browser.close();
    await server.close();
    rmSync(outDir, { recursive: true, force: true });
    rmSync(traceDir, { recursive: true, force: true });
  }
}

await main();
