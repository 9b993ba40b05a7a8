import type { Plugin } from 'vite';
/** Serves "virtual:kestrin-kernels": both kernel builds as base64 text. */
export function analysisKernels(): Plugin;
