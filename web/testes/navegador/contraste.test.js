// The desktop's contrast and motion settings: under high contrast the edges
// of controls and tracks and the marks of a state reach 3:1, under forced
// colours every state can still be told apart, and reduced motion stops the
// page's movement. Measured from the pixels of screenshots, as a person sees
// the page: the same place is shot in two looks and the pixels that differ
// by 3:1 or more are counted.
import { describe, expect, it } from 'vitest';
import {
  FOTOS, comFotos, gravar, irParaAjustar, usarNavegador,
} from './comum.js';
import { perimetro2px, pixelsContrastantes, recorte } from './pixels.js';

const abrir = usarNavegador();

/** How many pixels round `alvo` change by 3:1 when `virar` (applied twice, it undoes itself) runs on it. */
async function mudados(pagina, alvo, [virar, arg]) {
  await alvo.scrollIntoViewIfNeeded();
  const caixa = await alvo.boundingBox();
  const antes = await recorte(pagina, caixa, 3);
  await alvo.evaluate(virar, arg);
  const depois = await recorte(pagina, caixa, 3);
  await alvo.evaluate(virar, arg);
  return { n: pixelsContrastantes(antes, depois), caixa };
}

// Changes of look, each with its argument; run in the page.
const semBorda = [(e) => { e.style.borderColor = e.style.borderColor ? '' : 'transparent'; }];
const sumir = [(e) => { e.style.visibility = e.style.visibility ? '' : 'hidden'; }];
const semMarca = [(e) => { e.style.display = e.style.display ? '' : 'none'; }];
const alternar = (atributo) => [(e, a) => e.setAttribute(a, e.getAttribute(a) === 'true' ? 'false' : 'true'), atributo];
const alternarClasse = (classe) => [(e, c) => e.classList.toggle(c), classe];
const marcarOpcao = [(e) => e.closest('.opcao').classList.toggle('ligada')];
// a 1 px line round a box: the least an edge must draw
const perimetro1px = (c) => 2 * (c.width + c.height);

/** The adjust screen with a preview (so "see how it looks" is disabled), three photos. */
async function ajustar(p) {
  await comFotos(p);
  await irParaAjustar(p);
  await p.pagina.locator('.opcao[data-campo="riscos"]').waitFor();
}

/** The save screen running, its bar a little filled. */
async function barraVazia(p) {
  await gravar(p);
  await p.emitir('restaurando', { feitos: 0, total: 3, atual: FOTOS[0], etapa: 'borda', fracao: 0.3 });
  await expect.poll(() => p.pagina.locator('.bar-fill').evaluate((e) => e.style.width)).toMatch(/^[1-9]\d?%$/);
  await p.pagina.waitForTimeout(450);
  return p.pagina.locator('.bar');
}

describe('high contrast', () => {
  it.each(['claro', 'escuro'])('edges of controls and tracks and the marks of a state reach 3:1, %s theme', async (tema) => {
    const p = await abrir({ armazenado: { tema }, instalados: ['rostos'] });
    await p.pagina.emulateMedia({ contrast: 'more', colorScheme: tema === 'escuro' ? 'dark' : 'light' });
    await ajustar(p);
    const fracos = [];
    const medir = async (nome, alvo, virar, precisa) => {
      const { n, caixa } = await mudados(p.pagina, alvo, virar);
      const minimo = Math.round(precisa(caixa));
      if (n < minimo) fracos.push(`${nome}: ${n} of ${minimo} pixels at 3:1`);
    };
    const desligada = p.pagina.locator('.opcao[data-campo="riscos"]');
    await medir('edge of an option', desligada, semBorda, (c) => 0.75 * perimetro1px(c));
    // a small box with round corners: half its outline
    await medir('edge of an empty box', desligada.locator('.opcao-caixa'), semBorda, (c) => 0.5 * perimetro1px(c));
    // an edit makes "see how it looks" act: an outline button as it is used
    await p.pagina.locator('.opcao[data-campo="recortar_borda"]').click();
    await medir('edge of an outline button', p.pagina.locator('[data-acao="ver"]:not([aria-disabled])'), semBorda,
      (c) => 0.75 * perimetro1px(c));
    await medir('a ticked box against an empty one', p.pagina.locator('.opcao[data-campo="recortar_borda"] .opcao-caixa'),
      marcarOpcao, (c) => 0.5 * c.width * c.height);
    await medir('the pressed upscale factor', p.pagina.locator('.seg.tres button[data-fator="1"]'), alternar('aria-checked'),
      (c) => 0.75 * perimetro2px(c));
    await medir('the shown filmstrip photo', p.pagina.locator('.tira-foto[data-indice="0"]'), alternarClasse('mostrada'),
      (c) => 0.75 * perimetro2px(c));
    // the empty part of the save bar: its track must show where the bar ends
    const barra = await barraVazia(p);
    const vazia = await barra.evaluate((e) => {
      const b = e.getBoundingClientRect();
      const f = e.querySelector('.bar-fill').getBoundingClientRect();
      return { x: f.right + 4, y: b.y, width: b.right - f.right - 4, height: b.height };
    });
    const antes = await recorte(p.pagina, vazia, 2);
    await barra.evaluate(sumir[0]);
    const depois = await recorte(p.pagina, vazia, 2);
    const n = pixelsContrastantes(antes, depois);
    if (n < 0.75 * 2 * vazia.width) fracos.push(`empty part of the progress bar: ${n} of ${Math.round(1.5 * vazia.width)} pixels at 3:1`);
    expect(fracos).toEqual([]);
    await p.fotografar(`contraste-mais-salvar-${tema}`);
    await p.duble(() => window.__duble.rejeitar('restaurar', { codigo: 'cancelado', mensagem: '', ferramenta: null }));
  });
});

describe('forced colours', () => {
  it('ticks only on ticked boxes; the pressed choice, the shown photo, a disabled button and the bar stand out', async () => {
    const p = await abrir({ instalados: ['rostos'] });
    await p.pagina.emulateMedia({ forcedColors: 'active' });
    await ajustar(p);
    const pagina = p.pagina;
    const vistos = {};
    const medir = async (nome, alvo, virar) => {
      vistos[nome] = (await mudados(pagina, alvo, virar)).n;
      return (await alvo.boundingBox());
    };
    await medir('tick of an empty box', pagina.locator('.opcao[data-campo="riscos"] .opcao-caixa svg'), semMarca);
    await medir('tick of a ticked box', pagina.locator('.opcao[data-campo="recortar_borda"] .opcao-caixa svg'), semMarca);
    const seg = await medir('pressed upscale factor', pagina.locator('.seg.tres button[data-fator="1"]'), alternar('aria-checked'));
    const tira = await medir('shown filmstrip photo', pagina.locator('.tira-foto[data-indice="0"]'), alternarClasse('mostrada'));
    // "see how it looks" is disabled while the preview is up to date
    expect(await pagina.locator('[data-acao="ver"]').getAttribute('aria-disabled')).toBe('true');
    await medir('disabled "see how it looks"', pagina.locator('[data-acao="ver"]'), alternar('aria-disabled'));
    await p.fotografar('cores-forcadas-ajustar');
    const barra = await barraVazia(p);
    const caixaBarra = await medir('progress bar', barra, sumir);
    await p.fotografar('cores-forcadas-salvar');
    expect(vistos['tick of an empty box']).toBe(0);
    expect(vistos['tick of a ticked box']).toBeGreaterThanOrEqual(20);
    expect(vistos['pressed upscale factor']).toBeGreaterThanOrEqual(Math.round(0.75 * perimetro2px(seg)));
    expect(vistos['shown filmstrip photo']).toBeGreaterThanOrEqual(Math.round(0.75 * perimetro2px(tira)));
    expect(vistos['disabled "see how it looks"']).toBeGreaterThanOrEqual(40);
    expect(vistos['progress bar']).toBeGreaterThanOrEqual(Math.round(0.75 * perimetro1px(caixaBarra)));
    await p.duble(() => window.__duble.rejeitar('restaurar', { codigo: 'cancelado', mensagem: '', ferramenta: null }));
  });
});

describe('reduced motion', () => {
  it('the loader does not turn; screens do not slide in, colours do not fade', async () => {
    const p = await abrir();
    await p.pagina.emulateMedia({ reducedMotion: 'reduce' });
    await comFotos(p);
    await irParaAjustar(p, { previa: false });
    const movimento = (seletor) => p.pagina.locator(seletor).first().evaluate((e) => {
      const cs = getComputedStyle(e);
      const s = (t) => Math.max(...t.split(',').map((v) => parseFloat(v) * (v.trim().endsWith('ms') ? 1 : 1000)));
      return { animacao: cs.animationName === 'none' ? 0 : s(cs.animationDuration) * Number(cs.animationIterationCount.replace('infinite', '1e9')), transicao: s(cs.transitionDuration) };
    });
    const vistos = {
      loader: await movimento('.girando'),
      screen: await movimento('.screen'),
      button: await movimento('.btn'),
    };
    for (const [nome, v] of Object.entries(vistos)) {
      expect.soft(v.animacao, `${nome} animation`).toBeLessThanOrEqual(1);
      expect.soft(v.transicao, `${nome} transition`).toBe(0);
    }
  });
});
