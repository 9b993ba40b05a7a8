import { defineConfig } from 'vitest/config';
import { analysisKernels } from './page/engine/wasm/vitePlugin.mjs';

export default defineConfig({
  plugins: [analysisKernels()],
  test: {
    setupFiles: ['page/engine/wasm/vitest.setup.ts'],
    include: ['page/**/*.test.ts', 'page/**/*.test.tsx', 'tests/page/**/*.test.ts', 'tests/scripts/**/*.test.ts', 'scripts/**/*.test.ts', 'tools/**/*.test.ts'],
    environment: 'node',
    // Engine cases on whole takes need seconds on a busy two-core machine; a
    // stuck test still ends, but load alone never fails one.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
