import { describe, expect, it } from 'vitest';
import { FOTOS, comFotos, irParaAjustar, texto, usarNavegador } from './comum.js';

const abrir = usarNavegador();
const riscos = (p) => p.pagina.getByRole('checkbox', { name: /^Riscos, poeira/ });
const painel = (p) => p.pagina.getByRole('dialog', { name: 'Baixar recursos de IA' });
const botao = (p, nome) => painel(p).getByRole('button', { name: nome, exact: true });

async function abrirPainelPorRiscos(p) {
  await comFotos(p, [FOTOS[0]]);
  await irParaAjustar(p);
  await riscos(p).click();
  await painel(p).waitFor();
}

describe('model panel', () => {
  it('an installed tool runs its follow-up at once and opens no panel', async () => {
    const p = await abrir({ instalados: ['colorir'] });
    await comFotos(p, [FOTOS[0]]);
    await irParaAjustar(p);
    await p.pagina.getByRole('checkbox', { name: /^Colorir/ }).click();
    expect(await p.pagina.getByRole('checkbox', { name: /^Colorir/ }).getAttribute('aria-checked')).toBe('true');
    expect(await painel(p).count()).toBe(0);
  });

  it('names the download server in use', async () => {
    const p = await abrir({ sobre: { servidor_modelos: '127.0.0.1:8765' } });
    await abrirPainelPorRiscos(p);
    expect(await texto(painel(p).locator('.modal-nota'))).toContain('O download vem de 127.0.0.1:8765 e é conferido por SHA-256.');
    expect(await painel(p).locator('.modal-sem-servidor').count()).toBe(0);
  });

  it('without a model server it says so and offers no download', async () => {
    const q = await abrir({ sobre: { servidor_modelos: null } });
    await abrirPainelPorRiscos(q);
    expect(await texto(painel(q).locator('.modal-sem-servidor'))).toBe(
      'Esta cópia do Ormelle não tem um servidor de modelos configurado, então os recursos de IA não podem ser baixados. '
      + 'A seção “AI models” do README explica como configurar um.',
    );
    expect(await texto(painel(q).locator('.modal-nota').first())).not.toContain('O download vem de');
    expect(await botao(q, 'Baixar').count()).toBe(0);
    await botao(q, 'Agora não').click();
    expect(await q.de('baixar_modelos')).toEqual([]);
  });

  it('shows the missing tool with its size, licences and total; "not now" leaves the option off', async () => {
    const p = await abrir({ instalados: ['rostos'] });
    await abrirPainelPorRiscos(p);
    expect(await painel(p).locator('h2').innerText()).toBe('Baixar o recurso de IA');
    const linhas = await painel(p).locator('.item').evaluateAll((ls) => ls.map((l) => l.dataset.ferramenta));
    expect(linhas).toEqual(['riscos']);
    expect(await painel(p).locator('.item-d').innerText()).toBe('198 MB');
    expect(await texto(painel(p).locator('.modal-nota'))).toContain('(Apache-2.0)');
    expect(await texto(painel(p).locator('.modal-total'))).toBe('198 MB no total');
    await botao(p, 'Agora não').click();
    expect(await painel(p).count()).toBe(0);
    expect(await riscos(p).getAttribute('aria-checked')).toBe('false');
    expect(await p.de('baixar_modelos')).toEqual([]);
  });

  it('takes the focus, keeps Tab inside, closes on Escape except while downloading, and gives the focus back', async () => {
    const p = await abrir();
    await comFotos(p, [FOTOS[0]]);
    await irParaAjustar(p);
    await riscos(p).focus();
    await p.pagina.keyboard.press('Space');
    await painel(p).waitFor();
    const foco = () => p.pagina.evaluate(() => {
      const a = document.activeElement;
      return { dentro: Boolean(a.closest('[role=dialog]')), nome: a.getAttribute('aria-label') ?? a.textContent.trim() };
    });
    await expect.poll(foco).toEqual({ dentro: true, nome: 'Fechar' });
    const vistos = [];
    for (let i = 0; i < 8; i++) {
      await p.pagina.keyboard.press('Tab');
      vistos.push(await foco());
    }
    expect(vistos.every((v) => v.dentro)).toBe(true);
    expect(new Set(vistos.map((v) => v.nome))).toEqual(new Set(['Fechar', 'Agora não', 'Baixar']));
    await p.pagina.keyboard.press('Shift+Tab');
    expect((await foco()).dentro).toBe(true);

    // Escape is ignored while downloading; the focus moves to the button that stops it.
    await botao(p, 'Baixar').focus();
    await p.pagina.keyboard.press('Enter');
    await p.esperarPendente('baixar_modelos');
    await expect.poll(foco).toEqual({ dentro: true, nome: 'Cancelar' });
    await p.pagina.keyboard.press('Escape');
    expect(await painel(p).count()).toBe(1);
    await p.pagina.keyboard.press('Enter');
    await expect.poll(foco).toEqual({ dentro: true, nome: 'Baixar' });

    await p.pagina.keyboard.press('Escape');
    await expect.poll(() => painel(p).count()).toBe(0);
    expect(await riscos(p).getAttribute('aria-checked')).toBe('false');
    await expect.poll(() => p.pagina.evaluate(() => document.activeElement.dataset.campo)).toBe('riscos');
  });

  it('a click outside the panel closes it, except while downloading', async () => {
    const p = await abrir();
    await abrirPainelPorRiscos(p);
    await botao(p, 'Baixar').click();
    await p.esperarPendente('baixar_modelos');
    await p.pagina.mouse.click(5, 400);
    expect(await painel(p).count()).toBe(1);
    expect(await painel(p).getByRole('button', { name: 'Fechar' }).isDisabled()).toBe(true);
    await botao(p, 'Cancelar').click();
    await expect.poll(() => botao(p, 'Baixar').count()).toBe(1);
    await p.pagina.mouse.click(5, 400);
    await expect.poll(() => painel(p).count()).toBe(0);
    expect(await riscos(p).getAttribute('aria-checked')).toBe('false');
  });

  it('downloads with progress per tool; stopping keeps the panel open without error; success turns the option on', async () => {
    const p = await abrir();
    await abrirPainelPorRiscos(p);
    await botao(p, 'Baixar').click();
    await p.esperarPendente('baixar_modelos');
    expect(await p.de('baixar_modelos')).toEqual([{ ferramentas: ['riscos'] }]);
    const linha = painel(p).locator('.modal-linha');
    const barra = painel(p).locator('.bar-fill');
    expect(await linha.innerText()).toBe('Começando…');
    expect(await botao(p, 'Agora não').count()).toBe(0);

    // Another window is downloading the same model: this one says it waits.
    await p.emitir('baixando', { ferramenta: 'riscos', esperando: true });
    await expect.poll(() => texto(linha)).toBe('Esperando o outro download de Riscos, poeira e manchas…');
    await p.emitir('baixando', { ferramenta: 'riscos', feitos: 104022408, total: 208044816 });
    await expect.poll(() => texto(linha)).toBe('Riscos, poeira e manchas: 99,2 MB de 198 MB');
    expect(await barra.evaluate((e) => e.style.width)).toBe('50%');

    await botao(p, 'Cancelar').click();
    await expect.poll(() => p.de('cancelar')).toEqual([{}]);
    await expect.poll(() => botao(p, 'Baixar').count()).toBe(1);
    expect(await painel(p).locator('.erro-box').count()).toBe(0);
    expect(await linha.count()).toBe(0);

    await botao(p, 'Baixar').click();
    await p.esperarPendente('baixar_modelos');
    expect(await linha.innerText()).toBe('Começando…');
    await p.duble(() => {
      window.__duble.instalar('riscos');
      window.__duble.responder('baixar_modelos', window.__duble.situacoes());
    });
    await expect.poll(() => painel(p).count()).toBe(0);
    expect(await riscos(p).getAttribute('aria-checked')).toBe('true');
    expect(await p.pagina.locator('.modelo[data-ferramenta="riscos"] .modelo-acao').getAttribute('aria-label'))
      .toMatch(/Apagar/);
  });

  it('a failed download shows its text and lets the user try again; the list keeps its contents', async () => {
    const p = await abrir();
    await abrirPainelPorRiscos(p);
    await botao(p, 'Baixar').click();
    await p.esperarPendente('baixar_modelos');
    await p.rejeitar('baixar_modelos', 'não foi possível baixar lama.onnx (timeout). Confira a internet e tente de novo.');
    const erro = painel(p).locator('.erro-box');
    await erro.waitFor();
    expect(await texto(erro)).toBe(
      'Não deu para baixar: não foi possível baixar lama.onnx (timeout). Confira a internet e tente de novo.',
    );
    await botao(p, 'Baixar').click();
    await p.esperarPendente('baixar_modelos');
    expect(await erro.count()).toBe(0);
    await p.rejeitar('baixar_modelos', { mensagem: 'disco cheio' });
    await expect.poll(() => texto(erro)).toContain('disco cheio');
    expect(await p.pagina.locator('.trilho .modelo').count()).toBe(4);
  });

  it('a download that ends with the tool still missing closes the panel and leaves the option off', async () => {
    const p = await abrir();
    await abrirPainelPorRiscos(p);
    await botao(p, 'Baixar').click();
    await p.esperarPendente('baixar_modelos');
    await p.duble(() => window.__duble.responder('baixar_modelos', window.__duble.situacoes()));
    await expect.poll(() => painel(p).count()).toBe(0);
    expect(await riscos(p).getAttribute('aria-checked')).toBe('false');
  });

  it('the rail removes an installed tool without asking and offers its download after', async () => {
    const p = await abrir({ instalados: ['rostos'] });
    const acao = p.pagina.locator('.modelo[data-ferramenta="rostos"] .modelo-acao');
    // its tooltip, which is also its description
    const dica = () => acao.evaluate((e) => document.getElementById(e.getAttribute('aria-describedby'))?.textContent);
    await expect.poll(dica).toBe('Apagar (325 MB)');
    await acao.click();
    await expect.poll(() => p.de('remover_modelos')).toEqual([{ ferramenta: 'rostos' }]);
    await expect.poll(() => acao.getAttribute('aria-label')).toMatch(/^Baixar/);
    await acao.click();
    await painel(p).waitFor();
    expect(await painel(p).locator('.item').count()).toBe(1);
    await botao(p, 'Agora não').click();
  });
});
