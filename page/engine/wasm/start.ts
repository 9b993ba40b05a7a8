// Loading the analysis kernels: the SIMD build where the engine validates
// it, else the scalar build, else none (the engine's TypeScript loops run).

import { installKernels } from '../kernelSlot';
import { WasmKernels } from './wasmKernels';

/** Both builds of the kernels. */
export interface KernelBinaries {
  simd: Uint8Array<ArrayBuffer>;
  scalar: Uint8Array<ArrayBuffer>;
}

/** Result space touched at start-up: the envelopes of a 60 s take at 48 kHz with its overview. */
const PREPARED_BYTES = 8 * (5 * 11_300 + 2 * 720);

/** The build this engine runs, or null where WebAssembly is missing or refuses both. */
export function chooseBuild(binaries: KernelBinaries): { variant: 'simd' | 'scalar'; bytes: Uint8Array<ArrayBuffer> } | null {
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.validate !== 'function') return null;
  try {
    if (WebAssembly.validate(binaries.simd)) return { variant: 'simd', bytes: binaries.simd };
    if (WebAssembly.validate(binaries.scalar)) return { variant: 'scalar', bytes: binaries.scalar };
  } catch {
    // an engine that throws here runs no kernels
  }
  return null;
}

/** Compiles and installs the kernels at once (Node, workers); returns them, or null when none run here. */
export function installKernelsNow(binaries: KernelBinaries, variant?: 'simd' | 'scalar'): WasmKernels | null {
  const build = variant ? { variant, bytes: binaries[variant] } : chooseBuild(binaries);
  if (!build) return null;
  const kernels = new WasmKernels(new WebAssembly.Instance(new WebAssembly.Module(build.bytes)), build.variant);
  kernels.prepare(PREPARED_BYTES);
  installKernels(kernels);
  return kernels;
}

/**
 * Compiles and installs the kernels in the background (a page's main thread
 * may not compile large modules at once). Resolves with the build that
 * runs, or null when none does; never rejects.
 */
export async function installKernelsLater(binaries: KernelBinaries): Promise<WasmKernels | null> {
  const build = chooseBuild(binaries);
  if (!build) return null;
  try {
    const module = await WebAssembly.compile(build.bytes);
    const instance = await WebAssembly.instantiate(module);
    const kernels = new WasmKernels(instance, build.variant);
    kernels.prepare(PREPARED_BYTES);
    installKernels(kernels);
    return kernels;
  } catch (err) {
    console.warn('analysis kernels unavailable, the engine runs its own loops:', err);
    return null;
  }
}

/** Base64 text to bytes. */
export function bytesOfBase64(text: string): Uint8Array<ArrayBuffer> {
  const raw = atob(text);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out;
}
