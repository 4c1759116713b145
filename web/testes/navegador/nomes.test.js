// What assistive technology reads: the names, descriptions and values in the
// accessibility tree that chromium builds from the page, on every screen and
// in several languages and both directions.
import { describe, expect, it } from 'vitest';
import {
  FOTOS, comFotos, irParaAjustar, percorrerTelas, resultado, usarNavegador,
} from './comum.js';

const abrir = usarNavegador();
const MARCAS = /[\u2068\u2069]/;
const texto = (v) => (v == null ? '' : String(v));

async function arvore(cdp) {
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  const porId = new Map(nodes.map((n) => [n.nodeId, n]));
  const vivos = nodes.filter((n) => !n.ignored);
  const papel = (n) => texto(n.role?.value);
  const nome = (n) => texto(n.name?.value);
  const descricao = (n) => texto(n.description?.value);
  const escondido = (n) => (n.ignoredReasons ?? []).some((r) => /^ariaHidden|^inert/.test(r.name));
  /** The text a screen reader reads out of a node: its texts in order, without hidden ones. */
  const leitura = (n) => {
    if (escondido(n)) return '';
    if (papel(n) === 'StaticText') return n.ignored ? '' : nome(n);
    return (n.childIds ?? []).map((c) => (porId.has(c) ? leitura(porId.get(c)) : '')).join('');
  };
  const focavel = (n) => (n.properties ?? []).some((q) => q.name === 'focusable' && q.value?.value);
  const acima = (n, p) => {
    for (let a = porId.get(n.parentId); a; a = porId.get(a.parentId)) if (papel(a) === p) return a;
    return null;
  };
  return { nodes, vivos, papel, nome, descricao, leitura, acima, focavel };
}

/** The name and description that chromium gives the element a selector finds, in document order. */
async function nomesDe(cdp, seletor) {
  const { root } = await cdp.send('DOM.getDocument', { depth: 0 });
  const { nodeIds } = await cdp.send('DOM.querySelectorAll', { nodeId: root.nodeId, selector: seletor });
  const r = [];
  for (const nodeId of nodeIds) {
    const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: false });
    // behind the model panel the page is inert: nothing of it is read
    if (!nodes[0].ignored) r.push({ nome: texto(nodes[0].name?.value), descricao: texto(nodes[0].description?.value) });
  }
  return r;
}

/**
 * Texts a screen reader would run together: two texts in a row of the same
 * control, list item, heading or live region that sit on one line and meet
 * letter to letter, with nothing between them ("1Your photos").
 */
function pegados() {
  const achados = [];
  const rendidos = (raiz) => {
    const r = [];
    const w = document.createTreeWalker(raiz, NodeFilter.SHOW_TEXT);
    for (let t = w.nextNode(); t; t = w.nextNode()) {
      if (t.parentElement.closest('[aria-hidden="true"]')) continue;
      const intervalo = document.createRange();
      intervalo.selectNodeContents(t);
      const caixas = [...intervalo.getClientRects()];
      if (caixas.length) r.push({ t: t.data, primeira: caixas[0], ultima: caixas.at(-1) });
    }
    return r;
  };
  const mesmaLinha = (a, b) => Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5 * Math.min(a.height, b.height);
  const seletor = 'li, [role=listitem], button, [role=checkbox], [role=radio], h1, h2, h3, [role=status], [role=alert]';
  for (const e of document.querySelectorAll(seletor)) {
    if (e.closest('[aria-hidden="true"]')) continue;
    const p = rendidos(e);
    for (let i = 1; i < p.length; i++) {
      const a = p[i - 1];
      const b = p[i];
      if (/[\p{L}\p{N}]$/u.test(a.t) && /^[\p{L}\p{N}]/u.test(b.t) && mesmaLinha(a.ultima, b.primeira)) {
        achados.push(`${e.tagName.toLowerCase()}.${e.className}: "${a.t}" + "${b.t}"`);
      }
    }
  }
  return achados;
}

/** What is wrong with the tree of one screen. */
async function problemas(p, cdp, tela) {
  const a = await arvore(cdp);
  const achados = [];
  const diz = (n) => `${tela}: ${a.papel(n)} "${a.nome(n)}"`;
  for (const n of a.nodes) {
    const lidos = [a.nome(n), a.descricao(n), texto(n.value?.value), ...(n.properties ?? []).map((q) => texto(q.value?.value))];
    if (lidos.some((t) => MARCAS.test(t))) achados.push(`${diz(n)} carries isolation marks: ${JSON.stringify(lidos.filter((t) => MARCAS.test(t)))}`);
  }
  for (const n of a.vivos) {
    // a title on a box that is no control gives it a stray name or description
    if (['generic', 'none'].includes(a.papel(n)) && !a.focavel(n) && (a.nome(n) || a.descricao(n))) {
      achados.push(`${diz(n)} has a stray name or description "${a.descricao(n)}"`);
    }
    if (a.papel(n) === 'radio' && !a.nome(a.acima(n, 'radiogroup') ?? {})) achados.push(`${diz(n)} is in no named radio group`);
  }
  for (const d of await p.pagina.evaluate(pegados)) achados.push(`${tela}: ${d}`);

  // the rail's steps: no number glued to the title
  const complementar = a.vivos.find((n) => a.papel(n) === 'complementary');
  const passos = a.vivos.filter((n) => a.papel(n) === 'listitem' && a.acima(n, 'complementary') === complementar).map(a.leitura);
  if (complementar && (passos.length !== 4 || passos.some((t) => /^\d|\d\p{L}/u.test(t) || !t))) {
    achados.push(`${tela}: steps read ${JSON.stringify(passos)}`);
  }

  // options: named by their title, described by the line under it
  const vistos = await p.pagina.evaluate(() => [...document.querySelectorAll('.opcao')].filter((e) => !e.closest('[inert]')).map((e) => ({
    nome: e.querySelector('b').textContent, descricao: e.querySelector('.opcao-desc').textContent,
  })));
  const nomes = await nomesDe(cdp, '.opcao');
  if (JSON.stringify(nomes) !== JSON.stringify(vistos)) achados.push(`${tela}: options read ${JSON.stringify(nomes)}, show ${JSON.stringify(vistos)}`);

  // the language menu's button: its name, and no description of a tooltip
  for (const idioma of await nomesDe(cdp, '.menu-idioma-botao')) {
    if (!idioma.nome || idioma.descricao) achados.push(`${tela}: the language button reads ${JSON.stringify(idioma)}`);
  }
  return { achados, a };
}

const IDIOMAS = ['pt-BR', 'en', 'ar', 'ja'];

describe('accessible names, descriptions and values', () => {
  it.each(IDIOMAS)('every screen in %s: no isolation marks, nothing run together, options named by their titles', async (idioma) => {
    const p = await abrir({ armazenado: { idioma }, instalados: ['rostos'] });
    const cdp = await p.pagina.context().newCDPSession(p.pagina);
    await cdp.send('Accessibility.enable');
    const achados = [];
    const grupos = {};
    // the label shown above each segmented control
    const rotulos = () => p.pagina.evaluate(() => [...document.querySelectorAll('.seg')]
      .map((g) => g.previousElementSibling.textContent));
    await percorrerTelas(p, async (tela) => {
      const r = await problemas(p, cdp, tela);
      achados.push(...r.achados);
      const radios = (g) => r.a.vivos.filter((n) => r.a.papel(n) === 'radio' && r.a.acima(n, 'radiogroup') === g).length;
      grupos[tela] = {
        lidos: r.a.vivos.filter((n) => r.a.papel(n) === 'radiogroup').map((g) => [r.a.nome(g), radios(g)]),
        vistos: await rotulos(),
      };
    }, { previas: true });
    expect(achados).toEqual([]);
    // the upscale factors and the output format are each a group named by the label shown above it
    expect(grupos.ajustar.lidos).toEqual([[grupos.ajustar.vistos[0], 3]]);
    expect(grupos.salvar.lidos).toEqual([[grupos.salvar.vistos[0], 2]]);
  }, 120000);
});

describe('isolation in what is shown', () => {
  it('a Latin name inside Arabic text is laid out as an isolated run', async () => {
    const p = await abrir({ armazenado: { idioma: 'ar' } });
    await comFotos(p, [FOTOS[0]]);
    await irParaAjustar(p);
    await p.pagina.locator('.tela-ajustar .foot .btn-primary').click();
    await p.pagina.locator('.tela-salvar .foot .btn-primary').click();
    await p.esperarPendente('restaurar');
    await p.responder('restaurar', { ...resultado(0), mudaram: ['/home/ana/q1.jpg', '/home/ana/q2.jpg'] });
    await p.pagina.locator('.tela-pronto').waitFor();
    const lead = await p.pagina.locator('.lead').evaluate((e) => ({
      texto: e.textContent,
      isolados: [...e.querySelectorAll('bdi')].map((b) => [b.textContent, getComputedStyle(b).unicodeBidi]),
    }));
    expect(lead.texto).not.toMatch(MARCAS);
    expect(lead.isolados).toEqual([['q1.jpg, q2.jpg', 'isolate']]);
  });
});

describe('segmented choices as radio groups', () => {
  // keys pressed on the upscale group, starting at "no", and the factor chosen and focused after each
  it.each([
    ['left to right', 'pt-BR', {}, ['ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowLeft', 'ArrowDown', 'ArrowUp'], ['2', '4', '1', '4', '1', '4']],
    ['right to left: the arrows follow the reading direction', 'ar', {}, ['ArrowLeft', 'ArrowRight', 'ArrowRight'], ['2', '1', '4']],
    ['without AI the factors that need it are skipped', 'pt-BR', { sobre: { ia_disponivel: false } }, ['ArrowRight', 'ArrowLeft'], ['1', '1']],
  ])('%s', async (_, idioma, cfg, teclas, fatores) => {
    const p = await abrir({ ...cfg, armazenado: { idioma }, instalados: ['ampliar'] });
    await comFotos(p, [FOTOS[0]]);
    await irParaAjustar(p);
    const grupo = p.pagina.locator('.seg.tres');
    const estado = () => grupo.evaluate((g) => {
      const b = [...g.querySelectorAll('[role=radio]')];
      return {
        marcado: b.find((e) => e.getAttribute('aria-checked') === 'true')?.dataset.fator,
        foco: document.activeElement.dataset.fator,
        parada: b.filter((e) => e.tabIndex === 0).map((e) => e.dataset.fator),
      };
    });
    await grupo.locator('[data-fator="1"]').focus();
    const vistos = [];
    for (const t of teclas) {
      await p.pagina.keyboard.press(t);
      const e = await estado();
      // the chosen factor is the one focused and the group's only Tab stop
      expect(e.foco).toBe(e.marcado);
      expect(e.parada).toEqual([e.marcado]);
      vistos.push(e.marcado);
    }
    expect(vistos).toEqual(fatores);
  });
});
