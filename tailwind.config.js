/** @type {import('tailwindcss').Config} */
export default {
  content: ['./page/plugin.html', './page/src/**/*.{ts,tsx}'],
  theme: {
    extend: {
      colors: {
        bg: 'rgb(var(--c-bg) / <alpha-value>)',
        panel: 'rgb(var(--c-panel) / <alpha-value>)',
        panel2: 'rgb(var(--c-panel2) / <alpha-value>)',
        text: 'var(--c-text)',
        muted: 'var(--c-muted)',
        faint: 'var(--c-faint)',
        hair: 'var(--c-hair)',
        gold: 'rgb(var(--c-gold) / <alpha-value>)',
        goldsoft: 'var(--c-goldsoft)',
        onaccent: 'var(--c-onaccent)',
      },
      fontFamily: {
        display: ['"Archivo Black"', 'system-ui', 'sans-serif'],
        body: ['Archivo', 'system-ui', 'sans-serif'],
        mono: ['"DM Mono"', 'ui-monospace', 'monospace'],
      },
      borderRadius: {
        sharp: '2px',
      },
    },
  },
  plugins: [],
  // The utilities' variable defaults go only on elements that use those
  // utilities, not on every element: each of the editors' hundreds of SVG
  // elements would otherwise carry some forty custom properties, and every
  // edit that moves them would pay for recomputing those.
  experimental: { optimizeUniversalDefaults: true },
};
