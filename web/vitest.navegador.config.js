import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';

// Browser tests: the built page in Debian's chromium, one browser per file;
// files run side by side when the machine has the cores for it.
export default defineConfig({
  test: {
    include: ['testes/navegador/**/*.test.js'],
    environment: 'node',
    testTimeout: 30000,
    hookTimeout: 60000,
    // a loaded machine can take a while to repaint; polls wait for it
    expect: { poll: { timeout: 8000, interval: 50 } },
    maxWorkers: Math.max(1, Math.min(4, availableParallelism() - 1)),
  },
});
