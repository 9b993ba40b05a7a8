// The kernels for Node (tests, benchmarks): compiled from source on demand
// (cached), then installed at once.

import { compileKernel } from './compile.mjs';
import { installKernelsNow } from './start';
import type { WasmKernels } from './wasmKernels';

/**
 * Installs the kernels: the given build, else the SIMD build where this Node
 * validates it, else the scalar one. Throws when they cannot be built.
 */
export function installNodeKernels(variant?: 'simd' | 'scalar'): WasmKernels | null {
  const chosen = variant ?? (WebAssembly.validate(compileKernel('simd')) ? 'simd' : 'scalar');
  const bytes = compileKernel(chosen);
  return installKernelsNow({ simd: bytes, scalar: bytes }, chosen);
}
