import { describe, expect, it } from 'vitest';
import { FOTOS, comFotos, irParaAjustar, usarNavegador } from './comum.js';

const abrir = usarNavegador();
const estilo = (loc, ...props) => loc.evaluate((e, ps) => {
  const cs = getComputedStyle(e);
  return ps.map((p) => cs.getPropertyValue(p));
}, props);

function resultadoComFalhas() {
  const itens = FOTOS.map((c) => ({
    original: c, sha256_original: 'a'.repeat(64), saida: `${c}.jpg`, antes: [1, 1], depois: [1, 1],
    passos: [], avisos: [], rostos: 0, erro: null,
  }));
  itens.push({ ...itens[0], original: '/home/ana/Fotos/rasgada.jpg', saida: null, depois: null, erro: 'formato não suportado: JPEG truncado' });
  return {
    pasta: '/home/ana/Imagens/Fotos restauradas', relatorio: '/home/ana/Imagens/Fotos restauradas/r.html',
    restauradas: 3, com_erro: 1, itens,
  };
}

describe('screenshots of every screen', () => {
  const casos = [];
  for (const idioma of ['ar', 'ja']) {
    for (const tema of ['claro', 'escuro']) {
      for (const [largura, altura] of [[1280, 800], [1024, 560]]) casos.push({ idioma, tema, largura, altura });
    }
  }
  it.each(casos)('$idioma $tema $largura x $altura', async ({ idioma, tema, largura, altura }) => {
    const p = await abrir({ armazenado: { idioma, tema }, instalados: ['rostos'] }, { largura, altura });
    const nome = (tela) => `${tela}-${idioma}-${tema}-${largura}x${altura}`;
    await p.fotografar(nome('1-fotos-vazia'));
    await comFotos(p);
    await p.pagina.locator('.linha-foto img').nth(2).waitFor();
    await p.fotografar(nome('1-fotos'));

    await p.pagina.locator('.foot .btn-primary').click();
    await p.esperarPendente('previa');
    await p.emitir('previa', { etapa: 'riscos', fracao: 0.3 });
    await p.fotografar(nome('2-ajustar-fazendo'));
    await p.duble(() => window.__duble.previaOk({ avisos: ['—'] }));
    await p.pagina.locator('.comparador').waitFor();
    await p.pagina.locator('.opcao[data-campo="rostos"]').click();
    await p.pagina.locator('.opcao[data-campo="tirar_tom"]').click();
    await p.fotografar(nome('2-ajustar'));

    await p.pagina.locator('.opcao[data-campo="riscos"]').click();
    await p.pagina.locator('.modal').waitFor();
    await p.fotografar(nome('2-painel'));
    await p.pagina.locator('.modal .btn-primary').click();
    await p.esperarPendente('baixar_modelos');
    await p.emitir('baixando', { ferramenta: 'riscos', feitos: 70000000, total: 208044816 });
    await p.fotografar(nome('2-painel-baixando'));
    await p.rejeitar('baixar_modelos', 'sem conexão');
    await p.pagina.locator('.modal .erro-box').waitFor();
    await p.fotografar(nome('2-painel-erro'));
    await p.pagina.locator('.modal .btn-ghost').click();

    await p.pagina.locator('.foot .btn-primary').click();
    await p.pagina.locator('.tela-salvar').waitFor();
    await p.fotografar(nome('3-salvar'));
    await p.pagina.locator('.foot .btn-primary').click();
    await p.esperarPendente('restaurar');
    await p.emitir('restaurando', { feitos: 1, total: 3, atual: FOTOS[1], etapa: 'restaurando_rostos', fracao: 0.4 });
    await p.fotografar(nome('3-salvar-gravando'));
    await p.responder('restaurar', resultadoComFalhas());
    await p.pagina.locator('.tela-pronto').waitFor();
    await p.fotografar(nome('4-pronto'));
  }, 60000);
});

describe('visual rules', () => {
  it.each([
    [800, { h1: '28px', foot: '72px', lead: 'block' }],
    [700, { h1: '24px', foot: '64px', lead: 'block' }],
    [640, { h1: '22px', foot: '64px', lead: 'none' }],
  ])('a window %d px high', async (altura, esperado) => {
    const p = await abrir({}, { altura });
    const [h1] = await estilo(p.pagina.locator('h1'), 'font-size');
    const [lead] = await estilo(p.pagina.locator('.lead'), 'display');
    const [foot] = await estilo(p.pagina.locator('.foot'), 'height');
    expect({ h1, foot, lead }).toEqual(esperado);
  });

  it('a disabled primary button is pale with the not-allowed cursor', async () => {
    const p = await abrir();
    const botao = p.pagina.locator('.foot .btn-primary');
    expect(await botao.isDisabled()).toBe(true);
    expect(await estilo(botao, 'opacity', 'cursor')).toEqual(['0.45', 'not-allowed']);
  });

  it('right to left: the rail and footer actions swap sides, arrows point the other way', async () => {
    const p = await abrir({ armazenado: { idioma: 'ar' } });
    await comFotos(p, [FOTOS[0]]);
    const caixa = (sel) => p.pagina.locator(sel).first().boundingBox();
    expect((await caixa('.trilho')).x).toBeGreaterThan((await caixa('.palco')).x);
    expect((await caixa('.foot .end')).x).toBeLessThan((await caixa('.foot-note')).x);
    expect(await estilo(p.pagina.locator('.foot .btn-primary .ic'), 'transform')).toEqual(['matrix(-1, 0, 0, 1, 0, 0)']);
    const [eyebrow] = await estilo(p.pagina.locator('.eyebrow'), 'letter-spacing');
    expect(['0px', 'normal']).toContain(eyebrow);
    const [wordmark] = await estilo(p.pagina.locator('.wordmark'), 'letter-spacing');
    expect(parseFloat(wordmark)).toBeCloseTo(11.5 * 0.2, 1);
    expect((await caixa('.janela')).x).toBeLessThan((await caixa('.marca')).x);
  });

  it('the before/after view keeps physical left and right in right-to-left documents', async () => {
    const p = await abrir({ armazenado: { idioma: 'ar' } });
    await comFotos(p, [FOTOS[0]]);
    await irParaAjustar(p);
    const comp = await p.pagina.locator('.comparador').boundingBox();
    const antes = await p.pagina.locator('.comp-esq').boundingBox();
    const depois = await p.pagina.locator('.comp-dir').boundingBox();
    expect(antes.x - comp.x).toBeCloseTo(10, 0);
    expect(comp.x + comp.width - (depois.x + depois.width)).toBeCloseTo(10, 0);
    await p.pagina.locator('.comp-controle').fill('30');
    const linha = await p.pagina.locator('.comp-linha').boundingBox();
    expect(linha.x + linha.width / 2 - comp.x).toBeCloseTo(comp.width * 0.3, 0);
  });

  it('the adjust columns narrow in windows up to 1100 px wide', async () => {
    const p = await abrir({}, { largura: 1100 });
    await comFotos(p, [FOTOS[0]]);
    await irParaAjustar(p);
    const [colunas, padding] = await estilo(p.pagina.locator('.ajustar-grade'), 'grid-template-columns', 'padding-top');
    expect(colunas.split(' ')[0]).toBe('80px');
    expect(colunas.split(' ').at(-1)).toBe('270px');
    expect(padding).toBe('16px');
  });

  it('the rail marks done, current and coming steps, and shows the originals badge past the first', async () => {
    const p = await abrir();
    await comFotos(p, FOTOS.slice(0, 2));
    expect(await p.pagina.locator('.originais').count()).toBe(0);
    await irParaAjustar(p);
    const classes = await p.pagina.locator('.passo').evaluateAll((ls) => ls.map((l) => [l.className, l.getAttribute('aria-current')]));
    expect(classes).toEqual([
      ['passo feito', null], ['passo atual', 'step'], ['passo afazer', null], ['passo afazer', null],
    ]);
    expect(await p.pagina.locator('.originais').innerText()).toMatch(/2\W+fotos/);
  });
});
