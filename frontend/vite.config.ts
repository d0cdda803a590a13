// Builds the page into dist/: one HTML page, the script the page starts with, the chunks it
// loads on first use (the SQL editor and the formatter), one style sheet (fonts and images land
// beside them under assets/). The back end embeds dist/ into the binary.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  base: '/',
  oxc: { jsx: { runtime: 'automatic' } },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    // Keep fonts and images as files: the binary embeds them by path.
    assetsInlineLimit: 0,
    sourcemap: false,
    reportCompressedSize: false,
  },
  test: {
    environment: 'node',
    include: ['src/**/*.test.{ts,tsx}'],
  },
});
