// Keyboard, screen readers and layout: focus rings on every control, focus
// that stays put, progress that a screen reader can read, axe-core's checks,
// and no text spilling out of its box in any language.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import {
  FOTOS, comFotos, focoNoTopo, gravar, irParaAjustar, limpo, percorrerTelas, resultado, usarNavegador,
} from './comum.js';
import { perimetro2px, pixelsContrastantes, recorte } from './pixels.js';

const abrir = usarNavegador();
const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const LOTE = JSON.parse(readFileSync(join(dirname(fileURLToPath(import.meta.url)), '..', 'unidade', 'lote-sintetico.json'), 'utf8'));
const IDIOMAS = ['pt-BR', 'pt-PT', 'en', 'es', 'fr', 'de', 'it', 'ja', 'ar'];

// ---- Focus rings ----

/**
 * Tabs from the top of the page until the focus comes round again. For each
 * control: its ring (outline and shadow of the box a person sees: a control
 * drawn at opacity 0 is seen through the box around it) while focused and
 * after the focus leaves it, and how many pixels around that box change by
 * 3:1 or more between the two looks.
 */
async function aneisDaTela(pagina) {
  // Tab starts after the focused element: start from the top of the page.
  await focoNoTopo(pagina, 'data-anel');
  const vistos = [];
  for (let i = 0; i < 80; i++) {
    await pagina.keyboard.press('Tab');
    const v = await pagina.evaluate((n) => {
      const e = document.activeElement;
      if (!e || e === document.body) return null;
      if (e.hasAttribute('data-anel')) return { repetido: true };
      e.setAttribute('data-anel', String(n));
      const caixa = getComputedStyle(e).opacity === '0' ? e.parentElement : e;
      const cs = getComputedStyle(caixa);
      const r = caixa.getBoundingClientRect();
      return {
        nome: `${e.tagName.toLowerCase()}.${e.className} ${e.getAttribute('aria-label') ?? e.textContent.trim().slice(0, 30)}`,
        anel: [cs.outlineStyle, cs.outlineWidth, cs.outlineColor, cs.boxShadow].join(' | '),
        largura: parseFloat(cs.outlineWidth) * (cs.outlineStyle === 'none' ? 0 : 1),
        opaco: !/rgba\(.*, 0\)$/.test(cs.outlineColor),
        caixa: { x: r.x, y: r.y, width: r.width, height: r.height },
      };
    }, i);
    if (!v || v.repetido) break;
    // The same place focused and not: the focus leaves and comes back without scrolling.
    const com = await recorte(pagina, v.caixa);
    await pagina.evaluate(() => {
      window.__anel = document.activeElement;
      window.__anel.blur();
    });
    const sem = await recorte(pagina, v.caixa);
    await pagina.evaluate(() => window.__anel.focus({ preventScroll: true }));
    v.mudados = pixelsContrastantes(com, sem);
    vistos.push(v);
  }
  await pagina.evaluate(() => document.activeElement?.blur());
  const soltos = await pagina.evaluate(() => [...document.querySelectorAll('[data-anel]')]
    .sort((a, b) => Number(a.dataset.anel) - Number(b.dataset.anel))
    .map((e) => {
      const caixa = getComputedStyle(e).opacity === '0' ? e.parentElement : e;
      const cs = getComputedStyle(caixa);
      return [cs.outlineStyle, cs.outlineWidth, cs.outlineColor, cs.boxShadow].join(' | ');
    }));
  return vistos.map((v, i) => ({ ...v, solto: soltos[i] }));
}

describe('keyboard focus', () => {
  it.each(['claro', 'escuro'])('every control shows a ring when tabbed onto, %s theme', async (tema) => {
    // the short window has the settings card scrolling, where rings meet its edge
    const p = await abrir({ armazenado: { tema } }, { largura: 1024, altura: 560 });
    const sem_anel = [];
    const fracos = [];
    const contados = {};
    await percorrerTelas(p, async (tela) => {
      const aneis = await aneisDaTela(p.pagina);
      contados[tela] = aneis.length;
      for (const a of aneis) {
        if (a.anel === a.solto || a.largura < 2 || !a.opaco) sem_anel.push(`${tela}: ${a.nome} (${a.anel})`);
        // as many pixels as a 2 px line round the box, at 3:1 against the unfocused look
        // (a little less for rounded corners)
        const precisa = Math.round(0.75 * perimetro2px(a.caixa));
        if (a.mudados < precisa) fracos.push(`${tela}: ${a.nome}: ${a.mudados} of ${precisa} pixels at 3:1`);
      }
    });
    expect(sem_anel).toEqual([]);
    expect(fracos).toEqual([]);
    // the walk reached every control of each screen; inside the panel only the panel's own;
    // a radio group (upscale factor, format) is one stop
    expect(contados).toEqual({
      'fotos-vazia': 12, fotos: 15, ajustar: 25, painel: 3, 'painel-baixando': 1, 'painel-erro': 3,
      salvar: 13, 'salvar-gravando': 10, pronto: 13,
    });
  }, 90000);

  it('stays on the pressed control while a preview runs, and moves on when the control goes', async () => {
    const p = await abrir();
    await comFotos(p);
    await p.pagina.getByRole('button', { name: /Ver antes e depois/ }).focus();
    await p.pagina.keyboard.press('Enter');
    await p.esperarPendente('previa');
    const foco = () => p.pagina.evaluate(() => {
      const a = document.activeElement;
      return a === document.body ? 'body' : (a.dataset.acao ?? a.dataset.indice ?? a.getAttribute('aria-label') ?? a.textContent.trim());
    });
    // the new screen starts on the photo shown
    await expect.poll(foco).toBe('0');
    await p.duble(() => window.__duble.previaOk());
    await p.pagina.locator('.comparador').waitFor();

    // a filmstrip photo pressed from the keyboard keeps the focus while its preview runs
    await p.pagina.locator('.tira-foto[data-indice="1"]').focus();
    await p.pagina.keyboard.press('Enter');
    await p.esperarPendente('previa');
    expect(await foco()).toBe('1');
    await p.pagina.keyboard.press('Tab');
    expect(await foco()).toBe('2');
    await p.pagina.keyboard.press('Shift+Tab');
    await p.duble(() => window.__duble.previaOk({ foto: 1 }));
    await p.pagina.locator('.comparador').waitFor();
    expect(await foco()).toBe('1');

    // "see how it looks" keeps it too, and Tab goes on inside the settings card
    await p.pagina.locator('.opcao[data-campo="recortar_borda"]').click();
    const ver = p.pagina.locator('[data-acao="ver"]');
    await ver.focus();
    await p.pagina.keyboard.press('Enter');
    await p.esperarPendente('previa');
    expect(await foco()).toBe('ver');
    await p.duble(() => window.__duble.previaOk({ foto: 1 }));
    await p.pagina.locator('.comparador').waitFor();
    expect(await foco()).toBe('ver');
    await p.pagina.keyboard.press('Shift+Tab');
    expect(await p.pagina.evaluate(() => Boolean(document.activeElement.closest('.ajustes-pe')))).toBe(true);

    // "use for all" goes away when pressed: the focus goes to its neighbour
    await p.pagina.keyboard.press('Enter');
    await expect.poll(() => p.pagina.locator('.ajustes-pe .btn-ghost').count()).toBe(0);
    await expect.poll(foco).toBe('ver');

    // the start and stop buttons of the save hand the focus to each other
    await p.pagina.locator('.tela-ajustar .foot .btn-primary').click();
    const restaurar = p.pagina.getByRole('button', { name: /^Restaurar/ });
    await restaurar.focus();
    await p.pagina.keyboard.press('Enter');
    await p.esperarPendente('restaurar');
    await expect.poll(foco).toBe('Cancelar');
    await p.pagina.keyboard.press('Enter');
    await expect.poll(foco).toMatch(/^Restaurar/);
  });

  it('a photo taken off the list hands the focus to the rows that remain', async () => {
    const p = await abrir();
    await comFotos(p);
    await p.pagina.locator('.linha-foto .tirar').nth(1).focus();
    await p.pagina.keyboard.press('Enter');
    await expect.poll(() => p.pagina.locator('.linha-foto').count()).toBe(2);
    await expect.poll(() => p.pagina.evaluate(() => document.activeElement.className)).toBe('tirar');
  });
});

// ---- Screen readers ----

describe('progress for screen readers', () => {
  const barra = (p) => p.pagina.getByRole('progressbar');
  const valores = (p) => barra(p).evaluate((e) => ['aria-valuemin', 'aria-valuemax', 'aria-valuenow', 'aria-valuetext']
    .map((a) => e.getAttribute(a)));

  it('the save bar has its values and never goes back over a recorded batch; the stage is announced', async () => {
    const p = await abrir();
    await comFotos(p);
    await irParaAjustar(p);
    await gravar(p);
    expect(await barra(p).getAttribute('aria-label')).toBe('Progresso da restauração');
    expect(await valores(p)).toEqual(['0', '100', '0', 'Começando…']);
    const status = p.pagina.locator('.tela-salvar [role=status]');
    expect(await status.getAttribute('aria-live')).toBe('polite');

    await p.emitir('restaurando', { feitos: 1, total: 3, atual: FOTOS[1], etapa: 'cor', fracao: 0 });
    await expect.poll(async () => limpo(await status.innerText())).toBe('Corrigindo contraste e cor, 2 de 3');
    expect((await valores(p)).map(limpo)).toEqual(['0', '100', '50', 'Corrigindo contraste e cor · 2 de 3']);

    const vistos = [];
    for (const ev of LOTE.eventos) {
      await p.emitir('restaurando', ev);
      vistos.push(Number(await barra(p).getAttribute('aria-valuenow')));
    }
    const recuos = vistos.filter((v, i) => i > 0 && v < vistos[i - 1]);
    expect(recuos).toEqual([]);
    expect(vistos.at(-1)).toBe(100);
    await p.duble(() => window.__duble.rejeitar('restaurar', { codigo: 'cancelado', mensagem: '', ferramenta: null }));
  });

  it('a batch is announced at most once per photo while its bar and line show every stage; its result is always told', async () => {
    const p = await abrir();
    await comFotos(p);
    await irParaAjustar(p);
    await gravar(p);
    // every text the polite regions take, in order, as a screen reader is handed them
    await p.pagina.evaluate(() => {
      window.__ditos = [];
      const ver = () => {
        for (const r of document.querySelectorAll('[role=status]')) {
          const t = r.textContent.trim();
          if (t && !r.dataset.dito?.endsWith(t)) window.__ditos.push(t);
          r.dataset.dito = t;
        }
      };
      new MutationObserver(ver).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    const linhas = new Set();
    const etapas = new Set();
    for (const ev of LOTE.eventos) {
      await p.emitir('restaurando', ev);
      linhas.add(limpo(await p.pagina.locator('.linha-progresso').innerText()));
      etapas.add(`${ev.etapa} ${ev.atual} ${Math.min(ev.feitos + 1, ev.total)}`);
    }
    // the visible line changed with every stage of every photo
    expect(linhas.size).toBe(etapas.size);
    const total = LOTE.eventos[0].total;
    const durante = await p.pagina.evaluate(() => window.__ditos.map((t) => t.replace(/[\u2068\u2069]/g, '')));
    expect(durante.length).toBeGreaterThanOrEqual(1);
    expect(durante.length).toBeLessThanOrEqual(total);
    expect(durante[0]).toMatch(/ 1 de 3$/);

    // the focus is elsewhere on the page when the batch ends: the result is told by the root
    await p.pagina.locator('.modelo-acao').first().focus();
    await p.responder('restaurar', resultado(0));
    await p.pagina.locator('.tela-pronto').waitFor();
    await expect.poll(() => p.pagina.evaluate(() => window.__ditos.at(-1).replace(/[\u2068\u2069]/g, ''))).toBe('3 fotos restauradas');
  });

  it('the download bar has its values and the tool being downloaded is announced', async () => {
    const p = await abrir();
    await comFotos(p, [FOTOS[0]]);
    await irParaAjustar(p);
    await p.pagina.locator('.opcao[data-campo="riscos"]').click();
    await p.pagina.locator('.modal .btn-primary').click();
    await p.esperarPendente('baixar_modelos');
    const status = p.pagina.locator('.modal [role=status]');
    expect(limpo(await status.innerText())).toBe('Começando…');
    await p.emitir('baixando', { ferramenta: 'riscos', feitos: 104022408, total: 208044816 });
    await expect.poll(async () => limpo(await status.innerText())).toBe('Baixando Riscos, poeira e manchas');
    expect(await barra(p).getAttribute('aria-label')).toBe('Progresso do download');
    expect((await valores(p)).map(limpo)).toEqual(['0', '100', '50', 'Riscos, poeira e manchas: 99,2 MB de 198 MB']);
  });
});

// ---- axe-core ----

describe('axe-core', () => {
  const casos = [];
  for (const idioma of ['pt-BR', 'de', 'ar']) for (const tema of ['claro', 'escuro']) casos.push({ idioma, tema });
  it.each(casos)('no serious or critical violation: $idioma, $tema', async ({ idioma, tema }) => {
    const p = await abrir({ armazenado: { idioma, tema }, instalados: ['rostos'] });
    const achados = [];
    await percorrerTelas(p, async (tela) => {
      // Evaluated through the debugging channel: the page's policy allows no inline script.
      await p.pagina.evaluate(AXE);
      await p.pagina.evaluate(() => new Promise((ok) => { setTimeout(ok, 400); }));
      const violacoes = await p.pagina.evaluate(async () => {
        const r = await window.axe.run(document, { resultTypes: ['violations'] });
        return r.violations.map((v) => ({
          id: v.id, impact: v.impact, alvos: v.nodes.slice(0, 3).map((n) => `${n.target.join(' ')} ${n.failureSummary.split('\n')[1] ?? ''}`),
        }));
      });
      for (const v of violacoes) {
        if (['serious', 'critical'].includes(v.impact) || v.id === 'heading-order') achados.push({ tela, ...v });
      }
    });
    expect(achados).toEqual([]);
  }, 90000);
});

// ---- Layout in every language ----

/** Boxes that spill out of the card or pill that holds them, and texts that spill out of their box. */
function transbordos() {
  const fora = [];
  const r = (e) => e.getBoundingClientRect();
  const texto = (e) => {
    const intervalo = document.createRange();
    intervalo.selectNodeContents(e);
    return intervalo.getBoundingClientRect();
  };
  const dentro = (a, b) => a.left >= b.left - 0.5 && a.right <= b.right + 0.5 && a.top >= b.top - 0.5 && a.bottom <= b.bottom + 0.5;
  const nome = (e) => `${e.tagName.toLowerCase()}.${e.className} "${e.textContent.trim().slice(0, 40)}"`;
  const checar = (seletor, recipiente) => {
    for (const e of document.querySelectorAll(seletor)) {
      const caixa = r(e);
      if (caixa.width === 0) continue;
      const c = recipiente ? e.closest(recipiente) : null;
      if (c && !dentro(caixa, r(c))) fora.push(`${nome(e)} out of ${recipiente}`);
      if (!dentro(texto(e), caixa)) fora.push(`text of ${nome(e)} out of its box`);
    }
  };
  checar('.ajustes-pe .btn', '.ajustes');
  checar('.ajustes-pe', '.ajustes');
  checar('.ajustes-cab b', '.ajustes');
  checar('.marca-propria', '.tira-foto');
  // the badge may wrap between words, but no word may need breaking
  for (const e of document.querySelectorAll('.marca-propria')) {
    const antes = e.style.cssText;
    e.style.overflowWrap = 'normal';
    e.style.hyphens = 'manual';
    const caixa = r(e);
    const cs = getComputedStyle(e);
    const t = texto(e);
    if (t.left < caixa.left + parseFloat(cs.paddingLeft) - 0.5 || t.right > caixa.right - parseFloat(cs.paddingRight) + 0.5) {
      fora.push(`a word of ${nome(e)} is wider than its pill`);
    }
    e.style.cssText = antes;
  }
  checar('.selo', '.barra');
  checar('.comp-rotulo', '.comparador');
  checar('.seg button', '.seg');
  return fora;
}

describe('nothing spills out of its card or pill', () => {
  const casos = [];
  for (const idioma of IDIOMAS) for (const [largura, altura] of [[1024, 560], [1280, 800]]) casos.push({ idioma, largura, altura });
  it.each(casos)('$idioma at $largura x $altura', async ({ idioma, largura, altura }) => {
    const p = await abrir({ armazenado: { idioma }, instalados: ['rostos'] }, { largura, altura });
    await comFotos(p);
    await irParaAjustar(p);
    // own settings for the shown photo and a stale preview: both footer buttons and the badge show
    await p.pagina.locator('.opcao[data-campo="recortar_borda"]').click();
    await p.pagina.locator('.ajustes-pe .btn-ghost').waitFor();
    await p.pagina.locator('.marca-propria').waitFor();
    expect(await p.pagina.evaluate(transbordos)).toEqual([]);
    if (['de', 'ar'].includes(idioma)) {
      await p.pagina.locator('.ajustes').screenshot({ path: await p.artefato(`cartao-ajustes-${idioma}-${largura}x${altura}`), animations: 'disabled' });
    }
  });
});

// ---- Screenshots of the focus and of the settings card ----

describe('screenshots', () => {
  it.each(['de', 'ar'])('focus rings and the settings footer, %s', async (idioma) => {
    for (const tema of ['claro', 'escuro']) {
      const p = await abrir({ armazenado: { idioma, tema }, instalados: ['rostos'] }, { largura: 1024, altura: 560 });
      await p.pagina.keyboard.press('Tab');
      await p.pagina.locator('.escolha').first().focus();
      await p.pagina.keyboard.press('Tab');
      await p.pagina.keyboard.press('Shift+Tab');
      await p.fotografar(`foco-escolha-${idioma}-${tema}`);
      await comFotos(p);
      await irParaAjustar(p);
      await p.pagina.locator('.opcao[data-campo="recortar_borda"]').click();
      await p.pagina.locator('.ajustes-pe .btn-ghost').waitFor();
      await p.pagina.locator('[data-acao="ver"]').focus();
      await p.pagina.keyboard.press('Shift+Tab');
      await p.pagina.keyboard.press('Tab');
      await p.fotografar(`foco-rodape-ajustes-${idioma}-${tema}`);
      await p.pagina.locator('.tela-ajustar .foot .btn-primary').focus();
      await p.pagina.keyboard.press('Shift+Tab');
      await p.pagina.keyboard.press('Tab');
      await p.fotografar(`foco-botao-principal-${idioma}-${tema}`);
    }
  });
});
