// The kernels for Node (tests, benchmarks): compiled from source on demand
// (cached), then installed at once.

import { compileKernels } from './compile.mjs';
import { installKernelsNow } from './start';
import type { WasmKernels } from './wasmKernels';

/** Installs the kernels, the given build or the one this Node validates; throws when they cannot be built. */
export function installNodeKernels(variant?: 'simd' | 'scalar'): WasmKernels | null {
  return installKernelsNow(compileKernels(), variant);
}
