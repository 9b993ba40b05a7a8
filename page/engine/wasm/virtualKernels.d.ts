// Both builds of the analysis kernels as base64 text, made by the build's
// kernel plugin (vitePlugin.mjs).
declare module 'virtual:kestrin-kernels' {
  export const simd: string;
  export const scalar: string;
}
