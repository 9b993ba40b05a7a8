// The part of scripts/run.sh that starts the local library service beside the
// app, run with a stand-in app: the service's whole process group must be
// gone however the app ends, and a taken port must stop the run with a clear
// message before anything starts.
import { describe, expect, it } from 'vitest';
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { connect, createServer, type AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const root = resolve(__dirname, '../..');

function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const srv = createServer();
    srv.once('error', fail);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address() as AddressInfo;
      srv.close(() => done(port));
    });
  });
}

function answers(port: number): Promise<boolean> {
  return new Promise((done) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      done(true);
    });
    socket.once('error', () => done(false));
  });
}

function groupAlive(pgid: number): boolean {
  try {
    process.kill(-pgid, 0);
    return true;
  } catch {
    return false;
  }
}

async function waitFor(cond: () => boolean, ms: number, what: string): Promise<void> {
  const end = Date.now() + ms;
  while (!cond()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/**
 * A stand-in app: asks the service for its releases, then exits with a code,
 * dies of a signal, or waits for SIGINT (and says it got it).
 */
function standIn(dir: string): string {
  const app = join(dir, 'app');
  writeFileSync(
    app,
    `#!/bin/bash
node -e "fetch(process.env.KESTRIN_LIBRARY_URL + 'releases').then(r => r.json()).then(j => console.log(j.releases.length))" > "${dir}/releases" 2>&1
case "$STANDIN" in
  exit) exit "$STANDIN_RC" ;;
  crash) kill -SEGV $$ ;;
  wait)
    trap 'echo INT > "${dir}/signal"; exit 0' INT
    echo ready > "${dir}/ready"
    while :; do sleep 0.05; done ;;
esac
`,
  );
  chmodSync(app, 0o755);
  return app;
}

function startRun(env: Record<string, string>) {
  const dir = mkdtempSync(join(tmpdir(), 'kestrin-run-'));
  const app = standIn(dir);
  const environment: NodeJS.ProcessEnv = { ...process.env, KESTRIN_APP: app, ...env };
  delete environment.KESTRIN_LIBRARY_URL;
  const child = spawn('bash', [join(root, 'scripts/run.sh'), '--no-build'], { cwd: root, env: environment, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (d) => (stdout += d));
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise<{ code: number | null; signal: NodeJS.Signals | null }>((done) =>
    child.once('exit', (code, signal) => done({ code, signal })),
  );
  const group = () => Number(/process group (\d+)/.exec(stdout)?.[1] ?? NaN);
  return { dir, child, exited, out: () => ({ stdout, stderr }), group };
}

describe.concurrent('run.sh and the local library service', () => {
  it.each([
    ['exits normally', { STANDIN: 'exit', STANDIN_RC: '0' }, 0],
    ['exits with a failure', { STANDIN: 'exit', STANDIN_RC: '3' }, 3],
    ['crashes', { STANDIN: 'crash', STANDIN_RC: '0' }, 128 + 11],
  ])('ends the service group when the app %s', async (_what, env, expected) => {
    const port = await freePort();
    const run = startRun({ ...env, KESTRIN_LIBRARY_PORT: String(port) });
    const { code } = await run.exited;
    const { stdout, stderr } = run.out();
    expect(code, stderr).toBe(expected);
    // The app found the service answering when it started.
    expect(Number(readFileSync(join(run.dir, 'releases'), 'utf8'))).toBeGreaterThan(0);
    const pgid = run.group();
    expect(pgid, stdout).toBeGreaterThan(1);
    expect(groupAlive(pgid)).toBe(false);
    expect(await answers(port)).toBe(false);
  }, 60_000);

  it.each(['SIGINT', 'SIGTERM'] as const)('on %s hands the app SIGINT once, then ends the service group', async (signal) => {
    const port = await freePort();
    const run = startRun({ STANDIN: 'wait', STANDIN_RC: '0', KESTRIN_LIBRARY_PORT: String(port) });
    await waitFor(() => existsSync(join(run.dir, 'ready')), 30_000, 'the stand-in app');
    const pgid = run.group();
    expect(groupAlive(pgid)).toBe(true);
    expect(await answers(port)).toBe(true);
    run.child.kill(signal);
    const { code } = await run.exited;
    expect(code, run.out().stderr).toBe(0);
    expect(readFileSync(join(run.dir, 'signal'), 'utf8').trim()).toBe('INT');
    expect(groupAlive(pgid)).toBe(false);
    expect(await answers(port)).toBe(false);
  }, 60_000);

  it('stops with a clear message when the port is taken, starting nothing', async () => {
    const squatter = createServer((s) => s.end());
    await new Promise<void>((done) => squatter.listen(0, '127.0.0.1', done));
    const port = (squatter.address() as AddressInfo).port;
    try {
      const run = startRun({ STANDIN: 'exit', STANDIN_RC: '0', KESTRIN_LIBRARY_PORT: String(port) });
      const { code } = await run.exited;
      expect(code).toBe(1);
      expect(run.out().stderr).toMatch(new RegExp(`port ${port} is already taken`));
      expect(existsSync(join(run.dir, 'releases'))).toBe(false);
    } finally {
      await new Promise((done) => squatter.close(done));
    }
  }, 30_000);
});
