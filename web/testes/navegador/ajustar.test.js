import { describe, expect, it } from 'vitest';
import { FOTOS, comFotos, irParaAjustar, texto, usarNavegador } from './comum.js';

const abrir = usarNavegador();

const PADRAO = {
  recortar_borda: true, desbotado: 0.8, riscos: false, rostos: false, forca_rostos: 0.8,
  colorir: false, intensidade_cor: 1, tirar_tom: false, ampliar: 1,
};
const opcao = (p, nome) => p.pagina.getByRole('checkbox', { name: nome });
const ligada = async (p, nome) => (await opcao(p, nome).getAttribute('aria-checked')) === 'true';
const ver = (p) => p.pagina.getByRole('button', { name: 'Ver como fica' });
const nota = (p) => p.pagina.locator('.nota-desatualizada');
const tira = (p, i) => p.pagina.locator(`.tira-foto[data-indice="${i}"]`);

describe('adjust screen previews', () => {
  it('one preview on opening, one per photo clicked, none on edits; an edit makes it stale', async () => {
    const p = await abrir();
    await comFotos(p);
    await irParaAjustar(p);
    expect(await p.de('previa')).toEqual([{ indice: 0, ajustes: PADRAO }]);
    expect(await ver(p).isDisabled()).toBe(true);
    expect(await nota(p).innerText()).toBe('');

    await opcao(p, /Recortar a borda/).click();
    await p.pagina.getByRole('slider', { name: 'Força da correção do desbotado' }).fill('35');
    expect(await p.de('previa')).toHaveLength(1);
    expect(await nota(p).innerText()).toContain('Ajustes mudaram');
    expect(await ver(p).isEnabled()).toBe(true);

    await ver(p).click();
    await p.esperarPendente('previa');
    expect((await p.de('previa'))[1]).toEqual({
      indice: 0, ajustes: { ...PADRAO, recortar_borda: false, desbotado: 0.35 },
    });
    await p.duble(() => window.__duble.previaOk());
    await expect.poll(() => nota(p).innerText()).toBe('');

    await tira(p, 2).click();
    await p.esperarPendente('previa');
    expect((await p.de('previa'))[2]).toEqual({ indice: 2, ajustes: PADRAO });
    expect(await texto(p.pagina.locator('.meio-cab'))).toMatch(/praia-1978\.png\s*3 de 3/);
  });

  it('changing only the upscale factor does not make the preview stale', async () => {
    const p = await abrir({ instalados: ['ampliar'] });
    await comFotos(p, [FOTOS[0]]);
    await irParaAjustar(p);
    await p.pagina.locator('[data-fator="4"]').click();
    expect(await p.pagina.locator('[data-fator="4"]').getAttribute('aria-checked')).toBe('true');
    expect(await nota(p).innerText()).toBe('');
    expect(await ver(p).isDisabled()).toBe(true);
    await p.pagina.locator('[data-fator="1"]').click();
    await opcao(p, /Recortar a borda/).click();
    await ver(p).click();
    await p.esperarPendente('previa');
    expect((await p.de('previa'))[1].ajustes.ampliar).toBe(1);
  });

  it('colorize turns the tint removal off and hides it; turning colorize off shows it again, off', async () => {
    const p = await abrir({ instalados: ['colorir'] });
    await comFotos(p, [FOTOS[0]]);
    await irParaAjustar(p);
    await opcao(p, /Tirar o tom/).click();
    expect(await ligada(p, /Tirar o tom/)).toBe(true);
    await opcao(p, /^Colorir/).click();
    expect(await ligada(p, /^Colorir/)).toBe(true);
    expect(await opcao(p, /Tirar o tom/).count()).toBe(0);
    expect(await p.pagina.getByRole('slider', { name: 'Intensidade da cor' }).inputValue()).toBe('100');
    await opcao(p, /^Colorir/).click();
    expect(await opcao(p, /Tirar o tom/).count()).toBe(1);
    expect(await ligada(p, /Tirar o tom/)).toBe(false);
    expect(await p.pagina.getByRole('slider', { name: 'Intensidade da cor' }).count()).toBe(0);
  });

  it('a photo found in colour hides the tint removal until a new preview runs', async () => {
    const p = await abrir();
    await comFotos(p, [FOTOS[0]]);
    await irParaAjustar(p, { previa: { monocromatica: false, avisos: ['A foto já tinha cor'] } });
    expect(await opcao(p, /Tirar o tom/).count()).toBe(0);
    expect(await opcao(p, /^Colorir/).innerText()).toContain('Esta foto já é colorida.');
    await opcao(p, /Recortar a borda/).click();
    await ver(p).click();
    await p.esperarPendente('previa');
    expect(await opcao(p, /Tirar o tom/).count()).toBe(1);
    expect(await opcao(p, /^Colorir/).innerText()).toContain('As cores são uma sugestão');
  });

  it('chips show the steps, AI steps marked, then the warnings', async () => {
    const p = await abrir();
    await comFotos(p, [FOTOS[0]]);
    await irParaAjustar(p, { previa: { avisos: ['A foto já é grande: não foi ampliada.'] } });
    const chips = await p.pagina.locator('.chip').evaluateAll((cs) => cs.map((c) => [c.className, c.textContent]));
    expect(chips).toEqual([
      ['chip', 'Borda do scanner recortada (3800 x 2600 pixels ficaram)'],
      ['chip chip-ia', 'Riscos, poeira e manchas preenchidos (1,2% da foto)'],
      ['chip chip-aviso', 'A foto já é grande: não foi ampliada.'],
    ]);
  });

  it('without AI the four AI options and 2x/4x are disabled; no factor 1', async () => {
    const p = await abrir({ sobre: { ia_disponivel: false } });
    await comFotos(p, [FOTOS[0]]);
    await irParaAjustar(p);
    for (const nome of [/^Riscos/, /^Rostos/, /^Colorir/]) {
      expect(await opcao(p, nome).getAttribute('aria-disabled')).toBe('true');
    }
    await opcao(p, /^Riscos/).click({ force: true });
    expect(await ligada(p, /^Riscos/)).toBe(false);
    expect(await p.pagina.locator('[data-fator="2"]').isDisabled()).toBe(true);
    expect(await p.pagina.locator('[data-fator="4"]').isDisabled()).toBe(true);
    expect(await p.pagina.locator('[data-fator="1"]').isEnabled()).toBe(true);
    expect(await p.pagina.locator('.ajustes-corpo').innerText()).toContain('O componente de IA não veio');
    expect(await p.pagina.locator('.trilho .sem-ia').count()).toBe(1);
    expect(await p.pagina.locator('.trilho .modelo-acao:disabled').count()).toBe(4);
  });

  it('the first edit makes own settings: badge, title, and "use for all" that removes every badge', async () => {
    const p = await abrir();
    await comFotos(p, FOTOS.slice(0, 2));
    await irParaAjustar(p);
    const titulo = p.pagina.locator('.ajustes-cab');
    const usar = p.pagina.getByRole('button', { name: 'Usar em todas' });
    expect(await titulo.innerText()).toBe('Ajustes de todas as fotos');
    expect(await usar.count()).toBe(0);
    await opcao(p, /Tirar o tom/).click();
    expect(await titulo.innerText()).toBe('Ajustes desta foto');
    expect(await tira(p, 0).locator('.marca-propria').innerText()).toBe('ajustes próprios');
    expect(await tira(p, 1).locator('.marca-propria').count()).toBe(0);
    await usar.click();
    expect(await p.pagina.locator('.marca-propria').count()).toBe(0);
    expect(await titulo.innerText()).toBe('Ajustes de todas as fotos');
    expect(await ligada(p, /Tirar o tom/)).toBe(true);
    // the other photo now uses the shared settings that were the first one's
    await tira(p, 1).click();
    await p.esperarPendente('previa');
    expect((await p.de('previa'))[1].ajustes.tirar_tom).toBe(true);
  });

  it('"use for all" needs two photos', async () => {
    const p = await abrir();
    await comFotos(p, [FOTOS[0]]);
    await irParaAjustar(p);
    await opcao(p, /Tirar o tom/).click();
    expect(await p.pagina.locator('.ajustes-cab').innerText()).toBe('Ajustes desta foto');
    expect(await p.pagina.getByRole('button', { name: 'Usar em todas' }).count()).toBe(0);
  });

  it('sliders move in steps of 5 and show the value times 100', async () => {
    const p = await abrir();
    await comFotos(p, [FOTOS[0]]);
    await irParaAjustar(p);
    const regua = p.pagina.getByRole('slider', { name: 'Força da correção do desbotado' });
    expect(await regua.inputValue()).toBe('80');
    expect(await regua.evaluate((r) => [r.min, r.max, r.step])).toEqual(['0', '100', '5']);
    await regua.focus();
    await p.pagina.keyboard.press('ArrowRight');
    expect(await regua.inputValue()).toBe('85');
    await ver(p).click();
    await p.esperarPendente('previa');
    expect((await p.de('previa'))[1].ajustes.desbotado).toBe(0.85);
  });

  it('Space turns an option over without scrolling; other keys do nothing', async () => {
    const p = await abrir();
    await comFotos(p, [FOTOS[0]]);
    await irParaAjustar(p);
    const borda = opcao(p, /Recortar a borda/);
    await borda.focus();
    await p.pagina.keyboard.press('Enter');
    await p.pagina.keyboard.press('a');
    expect(await ligada(p, /Recortar a borda/)).toBe(true);
    const antes = await p.pagina.locator('.ajustes-corpo').evaluate((e) => e.scrollTop);
    await p.pagina.keyboard.press(' ');
    expect(await ligada(p, /Recortar a borda/)).toBe(false);
    expect(await p.pagina.locator('.ajustes-corpo').evaluate((e) => e.scrollTop)).toBe(antes);
  });

  it('while a preview runs: stage shown, buttons disabled, stop goes back to preparing; late events ignored', async () => {
    const p = await abrir();
    await comFotos(p, FOTOS.slice(0, 2));
    await irParaAjustar(p, { previa: false });
    const estado = p.pagina.locator('.comparador-estado b');
    expect(await estado.innerText()).toBe('Preparando a prévia');
    await p.emitir('previa', { etapa: 'restaurando_rostos', fracao: 0.5 });
    await expect.poll(() => estado.innerText()).toBe('Restaurando os rostos');
    for (const nome of [/Suas fotos/, /Salvar as restauradas/, 'Ver como fica']) {
      expect(await p.pagina.getByRole('button', { name: nome }).isDisabled()).toBe(true);
    }
    expect(await tira(p, 1).isDisabled()).toBe(true);

    await p.pagina.getByRole('button', { name: 'Parar a prévia' }).click();
    await expect.poll(() => p.de('cancelar')).toEqual([{}]);
    await expect.poll(() => estado.innerText()).toBe('Preparando a prévia');
    await p.emitir('previa', { etapa: 'colorir', fracao: 0.1 });
    expect(await estado.innerText()).toBe('Preparando a prévia');
    expect(await p.pagina.getByRole('button', { name: 'Parar a prévia' }).count()).toBe(0);
    expect(await p.pagina.locator('.erro-box, .comparador-estado.erro').count()).toBe(0);

    await ver(p).click();
    await p.esperarPendente('previa');
    expect(await estado.innerText()).toBe('Preparando a prévia');
    await p.duble(() => window.__duble.previaOk());
    await p.pagina.locator('.comparador').waitFor();
    await p.emitir('previa', { etapa: 'colorir', fracao: 0.9 });
    expect(await p.pagina.locator('.comparador').count()).toBe(1);
  });

  it('a failed preview offers to try again; a missing model offers its download', async () => {
    const p = await abrir();
    await comFotos(p, [FOTOS[0]]);
    await irParaAjustar(p, { previa: false });
    await p.rejeitar('previa', { codigo: 'ia', ferramenta: null, mensagem: 'o recurso de IA falhou: sem memória' });
    const caixa = p.pagina.locator('.comparador-estado.erro');
    await caixa.waitFor();
    expect(await caixa.innerText()).toContain('Não deu para fazer a prévia');
    expect(await caixa.innerText()).toContain('sem memória');
    await p.pagina.getByRole('button', { name: 'Tentar de novo' }).click();
    await p.esperarPendente('previa');
    await p.rejeitar('previa', 'texto solto');
    await expect.poll(() => caixa.innerText()).toContain('texto solto');

    await p.pagina.getByRole('button', { name: 'Tentar de novo' }).click();
    await p.esperarPendente('previa');
    await p.rejeitar('previa', { codigo: 'falta_modelo', ferramenta: 'rostos', mensagem: 'o recurso "rostos" precisa ser baixado antes' });
    await expect.poll(() => caixa.innerText()).toContain('Falta baixar um recurso de IA');
    await caixa.getByRole('button', { name: /Baixar\W+Rostos/ }).click();
    const painel = p.pagina.getByRole('dialog');
    await painel.waitFor();
    await painel.getByRole('button', { name: 'Baixar', exact: true }).click();
    await p.esperarPendente('baixar_modelos');
    await p.duble(() => {
      window.__duble.instalar('rostos');
      window.__duble.responder('baixar_modelos', window.__duble.situacoes());
    });
    await p.esperarPendente('previa');
    expect(await p.de('previa')).toHaveLength(4);
  });

  it('the split stays where it was left when another photo is previewed', async () => {
    const p = await abrir();
    await comFotos(p, FOTOS.slice(0, 2));
    await irParaAjustar(p);
    const controle = p.pagina.getByRole('slider', { name: 'Comparar antes e depois' });
    await controle.fill('20');
    const corte = () => p.pagina.locator('.comp-antes').evaluate((e) => e.style.clipPath);
    expect(await corte()).toBe('inset(0px 80% 0px 0px)');
    await tira(p, 1).click();
    await p.esperarPendente('previa');
    await p.duble(() => window.__duble.previaOk({ foto: 1 }));
    await p.pagina.locator('.comparador').waitFor();
    expect(await controle.inputValue()).toBe('20');
    expect(await corte()).toBe('inset(0px 80% 0px 0px)');
    expect(await p.pagina.locator('.comp-linha').evaluate((e) => e.style.left)).toBe('20%');
  });
});

describe('own settings follow their photo when the list changes', () => {
  const proprioEm = async (p, i) => {
    await tira(p, i).click();
    await p.esperarPendente('previa');
    await p.duble(() => window.__duble.previaOk());
    await p.pagina.locator('.comparador').waitFor();
    await opcao(p, /Tirar o tom/).click();
  };

  it.each([
    { nome: 'removing the shown last photo shows the one before, with its settings', tirar: 2, mostrada: 1, marcas: [1] },
    { nome: 'removing photo 0 keeps showing the same photo, now 1, with its settings', tirar: 0, mostrada: 1, marcas: [0, 1] },
  ])('$nome', async ({ tirar, mostrada, marcas }) => {
    const p = await abrir();
    await comFotos(p);
    await irParaAjustar(p);
    await proprioEm(p, 1);
    await proprioEm(p, 2);
    await p.pagina.getByRole('button', { name: /Suas fotos/ }).click();
    await p.pagina.locator('.linha-foto').nth(tirar).getByRole('button').click();
    await expect.poll(() => p.pagina.locator('.linha-foto').count()).toBe(2);
    await p.pagina.getByRole('button', { name: /Ver antes e depois/ }).click();
    await p.esperarPendente('previa');
    const ultima = (await p.de('previa')).at(-1);
    expect(ultima).toEqual({ indice: mostrada, ajustes: { ...PADRAO, tirar_tom: true } });
    const comMarca = await p.pagina.locator('.tira-foto:has(.marca-propria)').evaluateAll(
      (bs) => bs.map((b) => Number(b.dataset.indice)),
    );
    expect(comMarca).toEqual(marcas);
  });
});
