import { afterAll, afterEach, beforeAll, expect } from 'vitest';
import { abrirAmbiente } from './ambiente.js';

/** One browser for the file; each test opens the page afresh and must leave no console error. */
export function usarNavegador() {
  const estado = { amb: null, aberta: null };
  beforeAll(async () => { estado.amb = await abrirAmbiente(); });
  afterAll(async () => { await estado.amb?.encerrar(); });
  afterEach(async () => {
    if (estado.aberta) {
      const erros = estado.aberta.erros;
      estado.aberta = null;
      expect(erros).toEqual([]);
    }
  });
  return async (...args) => {
    estado.aberta = await estado.amb.abrir(...args);
    return estado.aberta;
  };
}

export const FOTOS = [
  '/home/ana/Fotos/vovo-1952.jpg',
  '/home/ana/Fotos/casamento.tif',
  '/home/ana/Fotos/praia-1978.png',
];

/** Adds photos by dropping them on the photos screen and waits for the rows. */
export async function comFotos(p, caminhos = FOTOS) {
  await p.soltar(caminhos);
  await p.pagina.locator('.linha-foto').nth(caminhos.length - 1).waitFor();
}

/** Goes on to the adjust step and answers its first preview. */
export async function irParaAjustar(p, opcoes = {}) {
  await p.pagina.locator('.tela-fotos .foot .btn-primary').click();
  await p.esperarPendente('previa');
  if (opcoes.previa !== false) {
    await p.duble((op) => window.__duble.previaOk(op), opcoes.previa ?? {});
    await p.pagina.locator('.comparador').waitFor();
  }
}

/** Visible text without the isolation marks that the page's messages put around placeables. */
export const limpo = (t) => t.replace(/[\u2068\u2069]/g, '');
export const texto = async (locator) => limpo(await locator.innerText());

// The engine's message files are written separately; texts taken from them
// are checked once they exist.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const motorPtBr = (() => {
  try {
    return readFileSync(join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'locales', 'pt-BR', 'restauro.ftl'), 'utf8');
  } catch {
    return '';
  }
})();
export const MOTOR_PRONTO = /^rel-restauradas\s*=/m.test(motorPtBr);
