import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';

const pageRoot = fileURLToPath(new URL('./page', import.meta.url));

// One script, one style sheet and every asset under assets/ with an
// eight-character content tag; the native resource table is generated from
// this output, so nothing may be inlined or split.
export default defineConfig({
  root: pageRoot,
  base: './',
  publicDir: false,
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    rollupOptions: {
      input: { plugin: `${pageRoot}/plugin.html` },
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        // The single style sheet is named after the page like its script.
        assetFileNames: (info) =>
          (info.names?.[0] ?? '').endsWith('.css') ? 'assets/plugin-[hash][extname]' : 'assets/[name]-[hash][extname]',
        codeSplitting: false,
      },
    },
  },
});
