// Compiles the analysis kernels (kernels.cpp) to WebAssembly with Debian's
// clang and wasm-ld, twice: with SIMD128 and without. Results are cached
// under .cache/kernels by a hash of the source, the flags and the compiler's
// version, so builds, tests and benchmarks compile once per change.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, realpathSync, renameSync, statSync, writeFileSync } from 'node:fs';
import { delimiter, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const root = fileURLToPath(new URL('../../..', import.meta.url));
export const KERNEL_SOURCE = join(here, 'kernels.cpp');

const COMMON_FLAGS = [
  '--target=wasm32',
  '-O3',
  // A fused multiply-add rounds once where the page's engine rounds twice.
  '-ffp-contract=off',
  '-ffreestanding',
  '-fno-exceptions',
  '-fno-rtti',
  '-nostdlib',
  '-mbulk-memory',
  '-Wall',
  '-Wextra',
  '-Werror',
  '-Wl,--no-entry',
  '-Wl,--strip-all',
  '-Wl,-z,stack-size=65536',
];
const VARIANT_FLAGS = { simd: ['-msimd128'], scalar: [] };

let compiler = null;

/** The compiler's path and an identity of its build (path, size, time), without running it. */
function findCompiler() {
  if (compiler) return compiler;
  const dirs = (process.env.PATH ?? '').split(delimiter).filter(Boolean);
  for (const name of [process.env.KESTRIN_CLANG, 'clang-14', 'clang']) {
    if (!name) continue;
    for (const dir of name.includes('/') ? [''] : dirs) {
      const path = dir ? join(dir, name) : name;
      try {
        const real = realpathSync(path);
        const info = statSync(real);
        if (!info.isFile()) continue;
        compiler = { name: path, version: `${real} ${info.size} ${info.mtimeMs}` };
        return compiler;
      } catch {
        // not here
      }
    }
  }
  throw new Error('the analysis kernels need clang and wasm-ld (Debian packages clang and lld): run scripts/setup.sh');
}

/** The WebAssembly bytes of one variant ('simd' or 'scalar'), compiled or from the cache. */
export function compileKernel(variant) {
  const flags = [...COMMON_FLAGS, ...VARIANT_FLAGS[variant]];
  const source = readFileSync(KERNEL_SOURCE);
  const compiler = findCompiler();
  const key = createHash('sha256').update(source).update(flags.join(' ')).update(compiler.version).digest('hex').slice(0, 20);
  const dir = join(root, '.cache', 'kernels');
  const file = join(dir, `${variant}-${key}.wasm`);
  if (existsSync(file)) return readFileSync(file);
  mkdirSync(dir, { recursive: true });
  const temp = `${file}.${process.pid}.tmp`;
  try {
    execFileSync(compiler.name, [...flags, KERNEL_SOURCE, '-o', temp], { stdio: ['ignore', 'ignore', 'pipe'] });
  } catch (err) {
    const detail = err.stderr ? String(err.stderr) : String(err);
    throw new Error(`compiling the analysis kernels failed:\n${detail}`);
  }
  renameSync(temp, file);
  return readFileSync(file);
}

/** Both variants. */
export function compileKernels() {
  return { simd: compileKernel('simd'), scalar: compileKernel('scalar') };
}

// `node page/engine/wasm/compile.mjs OUT_DIR` writes both variants there.
if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const out = process.argv[2];
  const built = compileKernels();
  if (out) {
    mkdirSync(out, { recursive: true });
    for (const [variant, bytes] of Object.entries(built)) writeFileSync(join(out, `kernels-${variant}.wasm`), bytes);
  }
  for (const [variant, bytes] of Object.entries(built)) console.log(`${variant}: ${bytes.length} bytes`);
}
