// Shared by the chromium benchmarks: the repository served by Vite on a free
// local port, and Debian's chromium, headless, in a fresh profile.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = fileURLToPath(new URL('..', import.meta.url));

/** Serves the repository in production mode; `options` adds Vite settings. Resolves with the server and its port. */
export async function servePage(options = {}) {
  const { createServer } = await import('vite');
  const server = await createServer({
    root,
    configFile: false,
    mode: 'production',
    logLevel: 'error',
    appType: 'mpa',
    server: { host: '127.0.0.1', port: 0, hmr: false, watch: null },
    ...options,
  });
  await server.listen();
  return { server, port: server.httpServer.address().port };
}

/** Opens chromium in a profile of its own; close() ends it and removes the profile. */
export async function openChromium() {
  const { chromium } = await import('playwright-core');
  const profile = mkdtempSync(join(tmpdir(), 'kestrin-bench-'));
  const removeProfile = () => rmSync(profile, { recursive: true, force: true });
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking'],
      timeout: 120_000,
    });
  } catch (e) {
    removeProfile();
    throw e;
  }
  const close = async () => {
    try {
      await context.close();
    } finally {
      removeProfile();
    }
  };
  return { context, close };
}
