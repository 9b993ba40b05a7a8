// The package step of set-up, run with stand-in dpkg-query and apt-get first
// on PATH, so the fresh-machine path is exercised on a machine that has
// everything installed.
import { describe, expect, it } from 'vitest';
import { spawnSync } from 'node:child_process';
import { chmodSync, mkdtempSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const root = resolve(__dirname, '../..');
const wanted = readFileSync(join(root, 'scripts/apt-packages.txt'), 'utf8')
  .split('\n')
  .map((l) => l.replace(/#.*/, ''))
  .flatMap((l) => l.split(/\s+/))
  .filter(Boolean);

function standIns(opts: { installed: string[]; installFails?: boolean }) {
  const dir = mkdtempSync(join(tmpdir(), 'kestrin-setup-'));
  const log = join(dir, 'apt-get.log');
  const script = (name: string, body: string) => {
    writeFileSync(join(dir, name), `#!/bin/bash\n${body}\n`);
    chmodSync(join(dir, name), 0o755);
  };
  // Like the real one: lists what it knows, exits 1 when any name is unknown.
  const known = opts.installed.map((p) => `${p} install ok installed`).join('\\n');
  script('dpkg-query', `printf '${known}${known ? '\\n' : ''}'; [ $# -le ${opts.installed.length + 3} ] || echo "dpkg-query: no packages found matching x" >&2; exit 1`);
  script('apt-get', `echo "$*" >> '${log}'; ${opts.installFails ? '[ "$1" = install ] && { echo "E: Unable to locate package" >&2; exit 100; };' : ''} exit 0`);
  script('sudo', 'exec "$@"');
  const run = spawnSync('bash', [join(root, 'scripts/setup.sh'), '--packages-only'], {
    env: { ...process.env, PATH: `${dir}:${process.env.PATH}` },
    encoding: 'utf8',
  });
  const calls = existsSync(log) ? readFileSync(log, 'utf8').trim().split('\n') : [];
  return { run, calls };
}

describe('set-up package step', () => {
  it('installs every package when none is installed', () => {
    const { run, calls } = standIns({ installed: [] });
    expect(run.status, run.stderr).toBe(0);
    expect(calls[0]).toBe('update -qq');
    const install = calls[1].split(' ');
    expect(install.slice(0, 4)).toEqual(['install', '-y', '-qq', '--no-install-recommends']);
    expect(install.slice(4)).toEqual(wanted);
  });

  it('installs only what is missing, and nothing when all is there', () => {
    const some = standIns({ installed: wanted.slice(0, 5) });
    expect(some.run.status, some.run.stderr).toBe(0);
    expect(some.calls[1].split(' ').slice(4)).toEqual(wanted.slice(5));

    const all = standIns({ installed: wanted });
    expect(all.run.status, all.run.stderr).toBe(0);
    expect(all.calls).toEqual([]);
  });

  it('names the failing step instead of exiting silently', () => {
    const { run } = standIns({ installed: [], installFails: true });
    expect(run.status).not.toBe(0);
    expect(run.stderr).toMatch(/setup: step "apt-get install" failed/);
  });
});
