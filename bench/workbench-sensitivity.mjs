// Time from a sensitivity change to the workbench's updated views on a 16 s
// stereo loop, in Debian's chromium: "commit" is the change handled and the
// views re-rendered (analysis included), "frame" adds the wait for the next
// display frame. Prints medians and spreads; asserts nothing about speed.
//
// Usage: node bench/workbench-sensitivity.mjs [runs]
import { rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openChromium, servePage } from './chromium.mjs';

const runs = Number(process.argv[2] ?? 25);
// React's production build, as the app carries it: the dependency bundler
// takes the mode from here, and keeps its bundles apart from the tests' ones.
process.env.NODE_ENV = 'production';
const cacheDir = join(tmpdir(), `kestrin-bench-vite-${process.pid}`);
const { server, port } = await servePage({ cacheDir });
const browser = await openChromium();
try {
  const page = await browser.context.newPage();
  await page.goto(`http://127.0.0.1:${port}/tests/browser/harness.html`);
  await page.waitForFunction(() => window.__harnessReady === true);
  const r = await page.evaluate(async (n) => (await import('/bench/workbench-sensitivity.page.ts')).run(n), runs);
  const stat = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
    return `median ${q(0.5).toFixed(1)} ms (p10 ${q(0.1).toFixed(1)}, p90 ${q(0.9).toFixed(1)}, max ${s[s.length - 1].toFixed(1)})`;
  };
  console.log(`sensitivity change on a ${r.seconds} s stereo loop, ${runs} changes, ${r.distinctHitCounts} distinct hit counts`);
  console.log(`  change → views committed  ${stat(r.commit)}`);
  console.log(`  change → next frame       ${stat(r.frame)}`);
  console.log(`  analyzeGroove alone       ${stat(r.analysis)}`);
  console.log(`  feel change → next frame  ${stat(r.feel)}  (no detection re-run)`);
} finally {
  await browser.close();
  await server.close();
  rmSync(cacheDir, { recursive: true, force: true });
}
