// Runs the unit tests, then the browser tests against the built page, and
// ends with one summary line; the exit status is non-zero when any failed.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const vitest = join(web, 'node_modules', 'vitest', 'vitest.mjs');
const etapas = [
  ['unidade', [vitest, 'run']],
  ['navegador', [vitest, 'run', '-c', 'vitest.navegador.config.js']],
];

if (!existsSync(join(web, 'dist', 'index.html'))) {
  console.error('web: dist/index.html não existe; rode "npm run build" antes');
  console.log('web: FALHOU (sem build)');
  process.exit(1);
}

const falhas = [];
for (const [nome, args] of etapas) {
  const r = spawnSync(process.execPath, args, { cwd: web, stdio: 'inherit' });
  if (r.status !== 0) falhas.push(nome);
}
if (falhas.length) {
  console.log(`web: FALHOU (${falhas.join(', ')})`);
  process.exit(1);
}
console.log('web: PASSOU (unidade e navegador)');
