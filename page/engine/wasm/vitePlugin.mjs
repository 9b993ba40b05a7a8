// Vite plugin: the module "virtual:kestrin-kernels" holds both builds of the
// analysis kernels as base64 text, so they travel inside the page's one
// script (the program's resource table has no room for more files).
import { compileKernels, KERNEL_SOURCE } from './compile.mjs';

const ID = 'virtual:kestrin-kernels';
const RESOLVED = `\0${ID}`;

export function analysisKernels() {
  return {
    name: 'kestrin-analysis-kernels',
    resolveId(source) {
      return source === ID ? RESOLVED : null;
    },
    load(id) {
      if (id !== RESOLVED) return null;
      this.addWatchFile(KERNEL_SOURCE);
      const built = compileKernels();
      const text = (bytes) => JSON.stringify(Buffer.from(bytes).toString('base64'));
      return `export const simd = ${text(built.simd)};\nexport const scalar = ${text(built.scalar)};\n`;
    },
  };
}
