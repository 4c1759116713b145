import { defineConfig } from 'vite';
import preact from '@preact/preset-vite';

// Base address of the product site whose guide pages the page links to.
// Set ORMELLE_SITE when building a release; the default points nowhere real.
const site = (process.env.ORMELLE_SITE || 'https://ormelle.example').replace(/\/+$/, '');

export default defineConfig({
  plugins: [preact()],
  // The shell serves the build from its own URI scheme: relative addresses only.
  base: './',
  define: { __ORMELLE_SITE__: JSON.stringify(site) },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Fonts and the logo stay files of the build (no data URLs, no inline code).
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  server: { fs: { allow: ['..'] } },
  test: {
    include: ['testes/unidade/**/*.test.js'],
    environment: 'node',
  },
});
