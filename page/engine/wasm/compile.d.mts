export const KERNEL_SOURCE: string;
/** The WebAssembly bytes of one build of the kernels, compiled or from the cache. */
export function compileKernel(variant: 'simd' | 'scalar'): Uint8Array<ArrayBuffer>;
export function compileKernels(): { simd: Uint8Array<ArrayBuffer>; scalar: Uint8Array<ArrayBuffer> };
