// Browser test runner: serves the repository with Vite, opens the harness page
// in headless Chromium and runs every tests/browser/**/*.browser.ts module in
// it. Each named function a module exports is one test. Prints one line per
// test, then "N passed, N failed"; exits non-zero on any failure.
//
// Usage: node tests/browser/run.mjs [filter ...]  (filters match file paths)
// Tests drive real mouse and keyboard input through window.__pageInput
// (see userInput.ts).
//
// Tests that open the real page (page/plugin.html) in a frame use
// tests/browser/page-harness.ts; the server below prepares the page for it.
// The harness page is 1280 x 800 px, and tests can save screenshots of it
// (saveScreenshot in page-harness.ts) into KESTRIN_SHOTS_DIR, by default a
// folder "kestrin-shots" under the system's temporary folder.
//
// The local library service (tools/library-service) runs beside the server
// for the whole run; the server forwards "/__library/..." to it, so tests
// reach it from the page's own origin (see libraryService.ts).
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { request as httpRequest } from 'node:http';
import { createServer as createNetServer } from 'node:net';
import { tmpdir } from 'node:os';
import { extname, join, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { analysisKernels } from '../../page/engine/wasm/vitePlugin.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const root = fileURLToPath(new URL('../..', import.meta.url));
const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
const MODULE_TIMEOUT_MS = 120_000;
const VIEWPORT = { width: 1280, height: 800 };
const SHOTS_DIR = process.env.KESTRIN_SHOTS_DIR || join(tmpdir(), 'kestrin-shots');

// The real page, opened in a frame by a test, hands its window to the test
// before any of its own scripts run, so the test can put a fake native
// backend and its own resource routes in place (see page-harness.ts).
const PAGE_HOOK = `<script>try{if(window.parent!==window&&window.parent.__kestrinPageInit)window.parent.__kestrinPageInit(window)}catch(e){console.error('page harness hook failed:',e)}</script>`;
const pageHarnessHook = {
  name: 'kestrin-page-harness-hook',
  transformIndexHtml: {
    order: 'pre',
    handler(html, ctx) {
      if (!ctx.path.endsWith('/page/plugin.html')) return html;
      return html.replace(/<head>/i, `<head>${PAGE_HOOK}`);
    },
  },
};
const RUN_TIMEOUT_MS = 10 * 60_000;

// The built page, as the program ships it: "/__built/..." serves a production
// build of the page (into a temporary folder; begun with the run when a
// selected test file opens it, else on the first request),
// with the harness hook added to plugin.html like on the development page.
// Tests open it with openPage({ built: true }).
function builtPage(outDir) {
  let built = null;
  // A separate process: the development server in this one has set
  // NODE_ENV, which a build here would follow and so bundle React's
  // development build.
  const build = () =>
    new Promise((resolve, reject) => {
      const child = spawn(process.execPath, [join(root, 'node_modules/vite/bin/vite.js'), 'build', '--logLevel', 'error', '--outDir', outDir, '--emptyOutDir'], {
        cwd: root,
        env: { ...process.env, NODE_ENV: 'production' },
        stdio: ['ignore', 'inherit', 'inherit'],
      });
      child.once('error', reject);
      child.once('exit', (code) => (code === 0 ? resolve() : reject(new Error(`page build exited with ${code}`))));
    });
  const start = () => {
    built ??= build();
    return built;
  };
  // A failed build shows in the tests that open the built page.
  const plugin = {
    name: 'kestrin-built-page',
    configureServer(server) {
      server.middlewares.use('/__built', (req, res) => {
        start()
          .then(() => {
            const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
            const file = join(outDir, path.replace(/^\/+/, ''));
            if (!file.startsWith(outDir + sep) || !existsSync(file)) {
              res.writeHead(404);
              res.end();
              return;
            }
            let body = readFileSync(file);
            if (path === '/plugin.html') body = Buffer.from(String(body).replace(/<head>/i, `<head>${PAGE_HOOK}`));
            const type = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wav': 'audio/wav', '.svg': 'image/svg+xml', '.png': 'image/png' }[extname(file)];
            res.writeHead(200, type ? { 'Content-Type': type } : {});
            res.end(body);
          })
          .catch((err) => {
            console.log(`  [built page] ${err?.message ?? err}`);
            res.writeHead(500);
            res.end();
          });
      });
    },
  };
  return {
    plugin,
    start: () => void start().catch(() => {}),
  };
}

/** Starts the local library service on a free port; resolves with its address and a stop function. */
function startLibraryService() {
  const child = spawn(process.execPath, ['--import', 'tsx', join(root, 'tools/library-service/server.ts'), '--port', '0'], {
    cwd: root,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const stop = () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
  };
  const url = new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /listening on (\S+)/.exec(out);
      if (m) resolve(m[1]);
    });
    child.once('exit', (code) => reject(new Error(`library service exited with ${code}`)));
  });
  return { url, stop };
}

/** Forwards "/__library/<path>" to the library service, status, headers and body as they come. */
function libraryProxy(serviceUrl) {
  return {
    name: 'kestrin-library-proxy',
    configureServer(server) {
      server.middlewares.use('/__library', (req, res) => {
        serviceUrl
          .then((base) => {
            const upstream = httpRequest(new URL(req.url.replace(/^\/+/, ''), base), { method: req.method, headers: { accept: '*/*' } }, (reply) => {
              res.writeHead(reply.statusCode ?? 502, reply.headers);
              reply.pipe(res);
            });
            upstream.on('error', () => {
              if (!res.headersSent) res.writeHead(502);
              res.end();
            });
            upstream.end();
          })
          .catch(() => {
            res.writeHead(502);
            res.end();
          });
      });
    },
  };
}

function findTests(dir) {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const p = join(dir, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== 'node_modules') out.push(...findTests(p));
    } else if (entry.name.endsWith('.browser.ts')) {
      out.push(p);
    }
  }
  return out.sort();
}

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createNetServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function withTimeout(work, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} timed out after ${ms} ms`)), ms);
  });
  return Promise.race([work, timeout]).finally(() => clearTimeout(timer));
}

function indent(text) {
  return String(text)
    .split('\n')
    .slice(0, 12)
    .map((l) => `      ${l}`)
    .join('\n');
}

async function main() {
  const filters = process.argv.slice(2);
  const files = findTests(here)
    .map((f) => relative(root, f).split(sep).join('/'))
    .filter((f) => filters.length === 0 || filters.some((x) => f.includes(x)));

  let passed = 0;
  let failed = 0;
  let server;
  let library;
  let context;
  const profile = mkdtempSync(join(tmpdir(), 'kestrin-chromium-'));
  const builtDir = mkdtempSync(join(tmpdir(), 'kestrin-built-page-'));
  const cleanup = async () => {
    try {
      await withTimeout(context?.close() ?? Promise.resolve(), 15_000, 'closing the browser');
    } catch {}
    try {
      await withTimeout(server?.close() ?? Promise.resolve(), 15_000, 'closing the server');
    } catch {}
    library?.stop();
    rmSync(profile, { recursive: true, force: true });
    rmSync(builtDir, { recursive: true, force: true });
  };

  const watchdog = setTimeout(() => {
    console.error(`browser tests: whole run timed out after ${RUN_TIMEOUT_MS} ms`);
    cleanup().finally(() => process.exit(2));
  }, RUN_TIMEOUT_MS);
  watchdog.unref();
  for (const sig of ['SIGINT', 'SIGTERM']) {
    process.once(sig, () => {
      cleanup().finally(() => process.exit(130));
    });
  }

  try {
    if (files.length > 0) {
      const { createServer } = await import('vite');
      const { chromium } = await import('playwright-core');
      const port = await freePort();
      const built = builtPage(builtDir);
      // Tests that open the built page get it sooner when its build starts now.
      if (files.some((f) => readFileSync(join(root, f), 'utf8').includes('built: true'))) built.start();
      library = startLibraryService();
      // A failed start shows in the tests that need the service, not here.
      library.url.catch((err) => console.log(`  [library service] ${err.message}`));
      server = await createServer({
        root,
        configFile: false,
        logLevel: 'error',
        clearScreen: false,
        appType: 'mpa',
        // The page's modules are transformed up front, so a test's first page opens as fast as the others.
        server: { host: '127.0.0.1', port, strictPort: true, hmr: false, watch: null, warmup: { clientFiles: ['./page/src/main.tsx'] } },
        // The page's own dependencies are bundled up front: discovering them when
        // a test first opens the page would re-bundle and break its imports.
        optimizeDeps: {
          entries: [...files, 'page/src/main.tsx'],
          include: ['react', 'react/jsx-runtime', 'react/jsx-dev-runtime', 'react-dom', 'react-dom/client'],
        },
        plugins: [pageHarnessHook, libraryProxy(library.url), built.plugin, analysisKernels()],
      });
      await server.listen();
      const base = `http://127.0.0.1:${port}`;

      context = await chromium.launchPersistentContext(profile, {
        executablePath: CHROMIUM,
        headless: true,
        args: CHROMIUM_ARGS,
        timeout: 60_000,
      });
      let page;
      const openHarness = async () => {
        // A page stuck in a test may not close cleanly; the browser drops it anyway.
        if (page) await withTimeout(page.close(), 10_000, 'closing a page').catch(() => {});
        page = await context.newPage();
        await page.setViewportSize(VIEWPORT);
        page.on('pageerror', (err) => console.log(`  [page error] ${err.message}`));
        // Real input for tests that drive the pointer or the keyboard: the
        // browser's own events, hit-tested and trusted like a user's.
        await page.exposeFunction('__pageInput', async (op, ...args) => {
          if (op === 'move') await page.mouse.move(args[0], args[1], { steps: args[2] ?? 1 });
          else if (op === 'down' || op === 'up') await page.mouse[op]({ clickCount: args[0] ?? 1 });
          else if (op === 'keyDown') await page.keyboard.down(args[0]);
          else if (op === 'keyUp') await page.keyboard.up(args[0]);
          else if (op === 'press' || op === 'type') await page.keyboard[op](args[0]);
          else throw new Error(`unknown input ${op}`);
        });
        if (process.env.KESTRIN_BROWSER_CONSOLE) {
          page.on('console', (m) => console.log(`  [console.${m.type()}] ${m.text()}`));
          page.on('response', (r) => r.status() >= 400 && console.log(`  [http ${r.status()}] ${r.url()}`));
        }
        await page.exposeFunction('__saveScreenshot', async (name) => {
          mkdirSync(SHOTS_DIR, { recursive: true });
          const path = join(SHOTS_DIR, `${String(name).replace(/[^\w.-]+/g, '_')}.png`);
          await page.screenshot({ path });
          console.log(`  [screenshot] ${path}`);
          return path;
        });
        await page.goto(`${base}/tests/browser/harness.html`, { timeout: 60_000 });
        await page.waitForFunction(() => window.__harnessReady === true, null, { timeout: 60_000 });
      };
      for (const file of files) {
        // Each module gets a fresh page, so no state leaks from one to the next.
        await openHarness();
        let results;
        try {
          results = await withTimeout(
            page.evaluate((path) => window.__runTestModule(path), `/${file}`),
            MODULE_TIMEOUT_MS,
            file,
          );
        } catch (err) {
          results = [{ name: '(run)', ok: false, ms: 0, error: err?.message ?? String(err) }];
        }
        for (const r of results) {
          const label = `${file} > ${r.name}`;
          if (r.ok) {
            passed++;
            console.log(`ok   ${label} (${Math.round(r.ms)} ms)`);
          } else {
            failed++;
            console.log(`FAIL ${label}\n${indent(r.error)}`);
          }
        }
      }
    }
  } catch (err) {
    failed++;
    console.log(`FAIL runner\n${indent(err?.stack ?? err)}`);
  } finally {
    await cleanup();
    clearTimeout(watchdog);
  }
  console.log(`${passed} passed, ${failed} failed`);
  // Exit outright: a handle left open by the server or browser must not keep the run alive.
  process.exit(failed > 0 ? 1 : 0);
}

await main();
