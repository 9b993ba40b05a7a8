// Cold figures: fresh Node processes running bench/engine-cold.child.ts.
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { median } from './stats';

const child = fileURLToPath(new URL('./engine-cold.child.ts', import.meta.url));

export interface ColdResult {
  variant: string;
  installMs: number;
  rehearsalMs: number;
  first: number;
  second: number;
  floor: number;
}

/** `runs` fresh processes of one case; the median of each figure. */
export function coldRuns(what: 'loop' | 'take' | 'capture', mode: 'rehearsed' | 'kernels' | 'own', runs: number): ColdResult & { firsts: number[] } {
  const results: ColdResult[] = [];
  for (let r = 0; r < runs; r++) {
    const out = spawnSync(process.execPath, ['--import', 'tsx', child, what, mode], { encoding: 'utf8' });
    if (out.status !== 0) throw new Error(`cold run failed: ${out.stderr}`);
    results.push(JSON.parse(out.stdout.trim().split('\n').pop() ?? '{}') as ColdResult);
  }
  const m = (key: keyof Omit<ColdResult, 'variant'>) => median(results.map((x) => x[key]));
  return {
    variant: results[0].variant,
    installMs: m('installMs'),
    rehearsalMs: m('rehearsalMs'),
    first: m('first'),
    second: m('second'),
    floor: m('floor'),
    firsts: results.map((x) => x.first),
  };
}

/** One line of cold figures. */
export function coldLine(label: string, c: ReturnType<typeof coldRuns>): string {
  const setUp = c.installMs > 0 ? `; start-up: kernels ${c.installMs.toFixed(1)} ms${c.rehearsalMs > 0 ? `, rehearsal ${c.rehearsalMs.toFixed(1)} ms` : ''}` : '';
  return (
    `  ${label.padEnd(36)} first ${c.first.toFixed(1)} ms (runs ${c.firsts.map((x) => x.toFixed(0)).join(', ')}), second ${c.second.toFixed(1)} ms` +
    `  | floor ${c.floor.toFixed(2)} ms${setUp}`
  );
}
