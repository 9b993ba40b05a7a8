// The analysis and the capture path in the browsers users meet: Debian's
// chromium (a fresh browser for every run, so every run is a fresh page)
// and, with a build folder, the app's own WebKitGTK view (a fresh app
// window for every run; see bench/app/engine-bench.sh). For each: the first,
// second and warm analysis of a 16 s loop, and the capture path on a 60 s
// take with and without decodeAudioData, after the page's start-up
// ("rehearsed": kernels compiled and the path rehearsed, as the page does)
// and without it ("own": the engine's own loops, nothing prepared); each
// beside the plain-pass floor of the same page. Prints medians over the
// runs; asserts nothing about speed.
//
// Usage: node bench/engine-browsers.mjs [runs, default 5] [build folder for the app's view]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { analysisKernels } from '../page/engine/wasm/vitePlugin.mjs';
import { openChromium, root, servePage } from './chromium.mjs';

const runs = Number(process.argv[2] ?? 5);
const appBuild = process.argv[3];
const ALL_CASES = [
  ['loop', 'rehearsed'],
  ['loop', 'kernels'],
  ['loop', 'own'],
  ['capture', 'rehearsed'],
  ['capture', 'own'],
];
// KESTRIN_BENCH_CASES="loop:rehearsed capture:own" runs only those.
const only = process.env.KESTRIN_BENCH_CASES?.split(/\s+/).filter(Boolean);
const CASES = only ? ALL_CASES.filter(([w, m]) => only.includes(`${w}:${m}`)) : ALL_CASES;
const load = () => loadavg().map((x) => x.toFixed(1)).join(' ');
const med = (xs) => {
  const s = xs.filter((x) => typeof x === 'number').sort((a, b) => a - b);
  return s.length ? s[s.length >> 1] : NaN;
};
const f = (x) => (Number.isFinite(x) ? x.toFixed(1) : '-');

function report(results) {
  const r0 = results[0];
  const m = (k) => med(results.map((r) => r[k]));
  const firsts = results.map((r) => f(r.first)).join(', ');
  let text = `    first ${f(m('first'))} ms (runs ${firsts}), second ${f(m('second'))} ms, warm ${f(m('warm'))} ms  | floor ${m('floor').toFixed(2)} ms`;
  if (r0.decodeFirst !== undefined) {
    text +=
      `\n    decodeAudioData first ${f(m('decodeFirst'))} ms, warm ${f(m('decodeWarm'))} ms;` +
      ` with decoding: first ${f(m('withDecodeFirst'))} ms, warm ${f(m('withDecodeWarm'))} ms`;
  }
  if (r0.stagesWarm) {
    const names = ['estimateTempo', 'findAutoLoop', 'cutLoop', 'analyzeGroove'];
    text += `\n    warm stages: ${names.map((n, i) => `${n} ${f(med(results.map((r) => r.stagesWarm[i])))}`).join(', ')} ms`;
  }
  if (r0.sameAsOwnLoops !== undefined) text += `\n    analysis identical to the engine's own loops: ${results.every((r) => r.sameAsOwnLoops)}`;
  text += `\n    start-up ${f(m('startUpMs'))} ms (in the background); kernels: ${r0.variant} (SIMD validates: ${r0.simdValid}, scalar: ${r0.scalarValid})`;
  return text;
}

async function chromiumRuns() {
  const { server, port } = await servePage({
    define: { 'process.env.NODE_ENV': '"production"' },
    plugins: [analysisKernels()],
  });
  try {
    console.log('chromium (fresh browser each run)');
    for (const [what, mode] of CASES) {
      const results = [];
      for (let r = 0; r < runs; r++) {
        const browser = await openChromium();
        try {
          const page = await browser.context.newPage();
          await page.goto(`http://127.0.0.1:${port}/bench/engine-browsers.html`);
          results.push(await page.evaluate(async ([w, m]) => (await import('/bench/engine-browsers.page.ts')).run(w, m), [what, mode]));
        } finally {
          await browser.close();
        }
      }
      console.log(`  ${what === 'loop' ? 'analyzeGroove, 16 s loop' : 'capture path, 60 s take'}, ${mode}`);
      console.log(report(results));
    }
  } finally {
    await server.close();
  }
}

async function appRuns(build) {
  const { build: viteBuild } = await import('vite');
  const out = mkdtempSync(join(tmpdir(), 'kestrin-bench-app-'));
  try {
    await viteBuild({
      root,
      configFile: false,
      logLevel: 'error',
      plugins: [analysisKernels()],
      define: { 'process.env.NODE_ENV': '"production"' },
      build: {
        outDir: out,
        emptyOutDir: true,
        write: true,
        lib: { entry: join(root, 'bench/engine-browsers.page.ts'), formats: ['iife'], name: 'KestrinEngineBench', fileName: () => 'bench.js' },
      },
    });
    console.log("the app's own view (WebKitGTK; a fresh app window each run)");
    for (const [what, mode] of CASES) {
      const results = [];
      for (let r = 0; r < runs; r++) {
        const p = spawnSync('bash', [join(root, 'bench/app/engine-bench.sh'), build, join(out, 'bench.js'), what, mode], {
          encoding: 'utf8',
          timeout: 300_000,
        });
        const line = (p.stdout ?? '').split('\n').find((l) => l.startsWith('result '));
        if (!line) throw new Error(`app run failed:\n${p.stdout}\n${p.stderr}`);
        results.push(JSON.parse(line.slice(7)));
      }
      console.log(`  ${what === 'loop' ? 'analyzeGroove, 16 s loop' : 'capture path, 60 s take'}, ${mode}`);
      console.log(report(results));
      if (what === 'loop' && mode === 'rehearsed') console.log(`    (${results[0].userAgent})`);
    }
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
}

console.log(`load average at start: ${load()}`);
await chromiumRuns();
if (appBuild) await appRuns(appBuild);
console.log(`load average at end: ${load()}`);
