import { defineConfig } from 'vitest/config';

// Browser tests: the built page in Debian's chromium, one browser per file.
export default defineConfig({
  test: {
    include: ['testes/navegador/**/*.test.js'],
    environment: 'node',
    testTimeout: 30000,
    hookTimeout: 60000,
    fileParallelism: false,
  },
});
