// One cold measurement in a fresh process, for analysis-bench.ts and
// capture-bench.ts: the first and second run of the analysis (or of the
// capture path) on a benchmark input, then the plain-pass floor of the same
// process. Prints one line of JSON.
//
// Usage: node --import tsx bench/engine-cold.child.ts loop|take|capture rehearsed|kernels|own
//   rehearsed: kernels installed and the page's start-up rehearsal run first (what a page does)
//   kernels:   kernels installed, no rehearsal
//   own:       the engine's own TypeScript loops, no rehearsal (as before the kernels)
import { analyzeGroove } from '../page/engine/analysis';
import { installNodeKernels } from '../page/engine/wasm/nodeKernels';
import { REHEARSAL_SECONDS, REHEARSALS, rehearsalSignal, rehearse } from '../page/engine/wasm/warmUp';
import { capturePath } from './capturePath';
import { captureTake, loop16, take60 } from './inputs';
import { plainPassFloor } from './stats';

const [what, mode] = process.argv.slice(2);
const input = what === 'loop' ? loop16() : what === 'take' ? take60() : captureTake();
const bpm = what === 'loop' ? 120 : 96;

let variant = 'none';
let installMs = 0;
let rehearsalMs = 0;
if (mode !== 'own') {
  const t0 = performance.now();
  variant = installNodeKernels()?.variant ?? 'none';
  installMs = performance.now() - t0;
}
if (mode === 'rehearsed') {
  const t0 = performance.now();
  const signal = rehearsalSignal(44100, REHEARSAL_SECONDS);
  for (let i = 0; i < REHEARSALS; i++) rehearse(signal);
  rehearsalMs = performance.now() - t0;
}

const once = (): number => {
  if (what === 'capture') return capturePath(input).total;
  const t0 = performance.now();
  analyzeGroove(input, bpm, 4);
  return performance.now() - t0;
};
const first = once();
const second = once();
const floor = plainPassFloor(input);
console.log(JSON.stringify({ variant, installMs, rehearsalMs, first, second, floor }));
