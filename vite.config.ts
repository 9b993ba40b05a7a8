import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';
import { analysisKernels } from './page/engine/wasm/vitePlugin.mjs';

const pageRoot = fileURLToPath(new URL('./page', import.meta.url));

// The program carries exactly these files as resources: the page, its script,
// its style sheet, the logo, 18 one-shots and 4 starter loops.
const RESOURCE_FILES = 26;

/** Fails the build when its output is not the resource table's 26 files. */
function resourceTableGuard(): Plugin {
  return {
    name: 'kestrin-resource-table-guard',
    apply: 'build',
    enforce: 'post',
    generateBundle(_options, bundle) {
      const files = Object.keys(bundle).sort();
      if (files.length !== RESOURCE_FILES) {
        this.error(
          `the page build must produce exactly ${RESOURCE_FILES} files for the program's resource table, ` +
            `but it produces ${files.length}:\n  ${files.join('\n  ')}\n` +
            'Inline small icons as SVG in code, import no fonts or icon files, and do not split the script.',
        );
      }
    },
  };
}

// The web-font service is a build setting: KESTRIN_FONT_CSS_URL names the
// style sheet and KESTRIN_FONT_FILES_ORIGIN the host of its font files;
// KESTRIN_FONT_CSS_URL=none leaves the page on the system fonts.
const DEFAULT_FONT_CSS_ORIGIN = 'https://fonts.googleapis.com';
const DEFAULT_FONT_FILES_ORIGIN = 'https://fonts.gstatic.com';

function webFontAddress(): Plugin {
  const cssUrl = process.env.KESTRIN_FONT_CSS_URL;
  const filesOrigin = process.env.KESTRIN_FONT_FILES_ORIGIN;
  return {
    name: 'kestrin-web-font-address',
    transformIndexHtml(html) {
      if (!cssUrl && !filesOrigin) return html;
      const fontBlock = /\s*<link rel="preconnect" href="[^"]*" \/>\s*<link rel="preconnect" href="[^"]*" crossorigin \/>\s*(?:<!--[^]*?-->\s*)?<link\s+rel="stylesheet"\s+href="[^"]*"[^>]*\/>/;
      if (!fontBlock.test(html)) throw new Error('plugin.html: the web-font links are not where the build expects them');
      if (cssUrl === 'none') return html.replace(fontBlock, '');
      const sheet = cssUrl ?? '';
      return html.replace(fontBlock, (block) => {
        let out = block;
        if (sheet) {
          out = out.replace(/(<link\s+rel="stylesheet"\s+href=")[^"]*/, `$1${sheet}`);
          out = out.replace(`href="${DEFAULT_FONT_CSS_ORIGIN}"`, `href="${new URL(sheet).origin}"`);
        }
        if (filesOrigin) out = out.replace(`href="${DEFAULT_FONT_FILES_ORIGIN}"`, `href="${filesOrigin}"`);
        return out;
      });
    },
  };
}

// One script, one style sheet and every asset under assets/ with an
// eight-character content tag; the native resource table is generated from
// this output, so nothing may be inlined or split.
export default defineConfig({
  root: pageRoot,
  base: './',
  publicDir: false,
  plugins: [react(), webFontAddress(), analysisKernels(), resourceTableGuard()],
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
