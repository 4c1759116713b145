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

export function resultado(falhas = 1) {
  const itens = FOTOS.map((c) => ({
    original: c, sha256_original: 'a'.repeat(64), saida: `${c}.jpg`, antes: [1, 1], depois: [1, 1],
    passos: [], avisos: [], rostos: 0, erro: null,
  }));
  for (let i = 0; i < falhas; i++) {
    itens.push({ ...itens[0], original: `/home/ana/Fotos/rasgada-${i}.jpg`, saida: null, depois: null, erro: 'JPEG truncado' });
  }
  return {
    pasta: '/home/ana/Imagens/Fotos restauradas', relatorio: '/home/ana/Imagens/Fotos restauradas/r.html',
    restauradas: FOTOS.length, com_erro: falhas, itens,
  };
}

/**
 * Waits for a screen or panel reached by pressing a control that then went
 * away: the new part takes the focus once it has rendered, and a walk started before
 * that would see the hand-off land in the middle of it.
 */
export async function telaComFoco(p, seletor) {
  await p.pagina.locator(seletor).waitFor();
  await p.pagina.waitForFunction((s) => document.activeElement?.closest(s), seletor);
}

/**
 * Walks every screen of the flow and the model panel, calling `visitar(nome)`
 * at each. The shown photo gets settings of its own, so the settings card has
 * both footer buttons and the filmstrip a badge. With `previas`, the adjust
 * screen is also visited while a preview runs and after one failed for a
 * missing model.
 */
export async function percorrerTelas(p, visitar, { previas = false } = {}) {
  await visitar('fotos-vazia');
  await comFotos(p);
  // thumbnails come once their row is seen: in a short window the last is below
  await p.pagina.locator('.linha-foto').nth(2).scrollIntoViewIfNeeded();
  await p.pagina.locator('.linha-foto img').nth(2).waitFor();
  await visitar('fotos');
  await irParaAjustar(p, { previa: { avisos: ['Foto pequena: ampliada 2x em vez de 4x'] } });
  await p.pagina.locator('.opcao[data-campo="recortar_borda"]').click();
  await p.pagina.locator('.ajustes-pe .btn-ghost').waitFor();
  await visitar('ajustar');
  if (previas) {
    await p.pagina.locator('[data-acao="ver"]').click();
    await p.esperarPendente('previa');
    await visitar('ajustar-rodando');
    await p.rejeitar('previa', { codigo: 'falta_modelo', mensagem: 'O modelo de riscos não está instalado.', ferramenta: 'riscos' });
    await p.pagina.locator('.comparador-estado.erro').waitFor();
    await visitar('ajustar-erro');
  }
  await p.pagina.locator('.opcao[data-campo="riscos"]').click();
  await telaComFoco(p, '.modal');
  await visitar('painel');
  await p.pagina.locator('.modal .btn-primary').click();
  await p.esperarPendente('baixar_modelos');
  await p.emitir('baixando', { ferramenta: 'riscos', feitos: 70000000, total: 208044816 });
  await p.pagina.locator('.modal .modal-progresso').waitFor();
  await telaComFoco(p, '.modal');
  await visitar('painel-baixando');
  await p.rejeitar('baixar_modelos', 'sem conexão');
  await p.pagina.locator('.modal .erro-box').waitFor();
  // the cancel button that held the focus is gone: the download button takes it
  await telaComFoco(p, '.modal');
  await visitar('painel-erro');
  await p.pagina.locator('.modal .btn-ghost').click();
  await p.pagina.locator('.modal').waitFor({ state: 'detached' });
  await p.pagina.locator('.tela-ajustar .foot .btn-primary').click();
  await telaComFoco(p, '.tela-salvar');
  await visitar('salvar');
  await p.pagina.locator('.foot .btn-primary').click();
  await p.esperarPendente('restaurar');
  await p.emitir('restaurando', { feitos: 1, total: 3, atual: FOTOS[1], etapa: 'riscos', fracao: 0.4 });
  await visitar('salvar-gravando');
  await p.responder('restaurar', resultado());
  await telaComFoco(p, '.tela-pronto');
  await visitar('pronto');
}

/** From the adjust screen to the save screen, and starts the batch; it waits for the test to answer. */
export async function gravar(p) {
  await p.pagina.locator('.tela-ajustar .foot .btn-primary').click();
  await p.pagina.getByRole('button', { name: /^Restaurar/ }).click();
  await p.esperarPendente('restaurar');
}

/**
 * Puts the focus at the top of the page, before its first control, for a Tab
 * walk, once the effects that hand the focus on have run (one of them could
 * land in the middle of a walk started sooner); clears the attribute `marca`
 * that an earlier walk left on the controls.
 */
export async function focoNoTopo(pagina, marca) {
  await pagina.evaluate(() => new Promise((pronto) => {
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(pronto, 50)));
  }));
  await pagina.evaluate((m) => {
    for (const e of document.querySelectorAll(`[${m}]`)) e.removeAttribute(m);
    const topo = document.querySelector('.app');
    topo.tabIndex = -1;
    topo.focus();
    topo.removeAttribute('tabindex');
  }, marca);
}

/**
 * Runs in the page: resolves once `e` (the focused element when none is
 * given) has kept its box for two frames, true then; false when it still
 * moves after 60. The scroll that brings a focused control into view may be
 * animated over several frames.
 */
export async function ateParar(e) {
  const quadro = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const onde = () => {
    const r = (e ?? document.activeElement)?.getBoundingClientRect();
    return r ? `${r.left},${r.top},${r.width},${r.height}` : '';
  };
  let antes = onde();
  for (let i = 0; i < 60; i++) {
    await quadro();
    const agora = onde();
    if (agora === antes) return true;
    antes = agora;
  }
  return false;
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
