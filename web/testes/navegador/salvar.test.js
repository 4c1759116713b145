import { describe, expect, it } from 'vitest';
import {
  FOTOS, MOTOR_PRONTO, comFotos, irParaAjustar, limpo, texto, usarNavegador,
} from './comum.js';

const abrir = usarNavegador();
const PADRAO = {
  recortar_borda: true, desbotado: 0.8, riscos: false, rostos: false, forca_rostos: 0.8,
  colorir: false, intensidade_cor: 1, tirar_tom: false, ampliar: 1,
};
const restaurar = (p) => p.pagina.getByRole('button', { name: /^Restaurar/ });

async function irParaSalvar(p, fotos = FOTOS, cfgAjustar) {
  await comFotos(p, fotos);
  await irParaAjustar(p);
  if (cfgAjustar) await cfgAjustar(p);
  await p.pagina.getByRole('button', { name: /Salvar as restauradas/ }).click();
  await p.pagina.locator('.tela-salvar').waitFor();
}

function resultado(falhas = 0) {
  const itens = FOTOS.map((c) => ({
    original: c, sha256_original: 'a'.repeat(64), saida: `${c}.out.jpg`, antes: [10, 10], depois: [10, 10],
    passos: [], avisos: [], rostos: 0, erro: null,
  }));
  for (let i = 0; i < falhas; i++) {
    itens.push({
      original: `/home/ana/Quebradas/q${i + 1}.jpg`, sha256_original: 'b'.repeat(64), saida: null, antes: [1, 1],
      depois: null, passos: [], avisos: [], rostos: 0, erro: `a foto não abre: falha ${i + 1}`,
    });
  }
  return {
    pasta: '/home/ana/Imagens/Fotos restauradas',
    relatorio: '/home/ana/Imagens/Fotos restauradas/Relatório.html',
    restauradas: FOTOS.length,
    com_erro: falhas,
    itens,
  };
}

describe('save screen', () => {
  it('the restore button waits for a destination, which arrives with the facts', async () => {
    const p = await abrir({ sobre: 'esperar' });
    await irParaSalvar(p, [FOTOS[0]]);
    expect(await restaurar(p).isDisabled()).toBe(true);
    expect(await texto(restaurar(p))).toBe('Restaurar 1 foto');
    await p.responder('sobre', { versao: '1.4.2', pasta_sugerida: '/home/ana/Imagens', ia_disponivel: true });
    await expect.poll(() => restaurar(p).isEnabled()).toBe(true);
    expect(await p.pagina.locator('.destino').innerText()).toBe('/home/ana/Imagens');
  });

  it('a cancelled folder dialog changes nothing; a chosen folder becomes the destination', async () => {
    const p = await abrir({ respostasPasta: [null, '/media/disco'] });
    await irParaSalvar(p, [FOTOS[0]]);
    const trocar = p.pagina.getByRole('button', { name: 'Trocar' });
    await trocar.click();
    await expect.poll(() => p.duble(() => window.__duble.dialogos.length)).toBe(1);
    expect(await p.pagina.locator('.destino').innerText()).toBe('/home/ana/Imagens');
    await trocar.click();
    await expect.poll(() => p.pagina.locator('.destino').innerText()).toBe('/media/disco');
    expect((await p.duble(() => window.__duble.dialogos))[1]).toEqual({ tipo: 'pasta', titulo: 'Escolher onde salvar' });
  });

  it('runs the batch with progress and ends on the done screen', async () => {
    const p = await abrir();
    await irParaSalvar(p, FOTOS, async (q) => {
      await q.pagina.locator('.tira-foto[data-indice="2"]').click();
      await q.esperarPendente('previa');
      await q.duble(() => window.__duble.previaOk());
      await q.pagina.locator('.comparador').waitFor();
      await q.pagina.getByRole('checkbox', { name: /Tirar o tom/ }).click();
    });
    await p.pagina.getByRole('radio', { name: 'PNG (sem perda)' }).click();
    expect(await texto(restaurar(p))).toBe('Restaurar 3 fotos');
    await restaurar(p).click();
    await p.esperarPendente('restaurar');
    expect(await p.de('restaurar')).toEqual([{
      destino: '/home/ana/Imagens',
      ajustes: PADRAO,
      porFoto: [[2, { ...PADRAO, tirar_tom: true }]],
      png: true,
    }]);
    const h1 = p.pagina.locator('h1');
    const linha = p.pagina.locator('.linha-etapa');
    const contagem = p.pagina.locator('.linha-contagem');
    const barra = p.pagina.locator('.progresso-lote .bar-fill');
    expect(await h1.innerText()).toBe('Restaurando');
    expect(await linha.innerText()).toBe('Começando…');
    expect(await contagem.innerText()).toBe('');
    expect(await texto(p.pagina.locator('.passo.atual .passo-sub'))).toBe('Em andamento');
    for (const [papel, nome] of [['button', 'Trocar'], ['radio', 'JPEG (menor)'], ['radio', 'PNG (sem perda)'], ['button', /Antes e depois/]]) {
      expect(await p.pagina.getByRole(papel, { name: nome }).isDisabled()).toBe(true);
    }
    expect(await restaurar(p).count()).toBe(0);

    await p.emitir('restaurando', { feitos: 1, total: 3, atual: 'C:\\Fotos\\casamento.tif', etapa: 'riscos', fracao: 0.5 });
    await expect.poll(() => texto(contagem)).toBe('2 de 3');
    expect(await linha.innerText()).toBe('Preenchendo riscos e poeira · casamento.tif');
    expect(await barra.evaluate((e) => e.style.width)).toBe('50%');
    await p.emitir('restaurando', { feitos: 3, total: 3, atual: '', etapa: 'gravando', fracao: 0 });
    await expect.poll(() => texto(contagem)).toBe('3 de 3');
    expect(await linha.evaluate((e) => e.textContent)).toBe('Gravando · ');
    expect(await barra.evaluate((e) => e.style.width)).toBe('100%');

    await p.responder('restaurar', resultado(0));
    await p.pagina.locator('.tela-pronto').waitFor();
    expect(await p.pagina.locator('.pronto-ic.com-falhas').count()).toBe(0);
    expect(await p.pagina.locator('.falhas').count()).toBe(0);
    if (MOTOR_PRONTO) expect(await texto(p.pagina.locator('h1'))).toBe('3 fotos restauradas');
    // progress after the end is ignored
    await p.emitir('restaurando', { feitos: 1, total: 3, atual: 'x', etapa: 'cor', fracao: 0 });
    expect(await p.pagina.locator('.tela-pronto').count()).toBe(1);
  });

  it('porFoto is an empty list when no photo has its own settings', async () => {
    const p = await abrir();
    await irParaSalvar(p, [FOTOS[0]]);
    await restaurar(p).click();
    await p.esperarPendente('restaurar');
    expect((await p.de('restaurar'))[0].porFoto).toEqual([]);
  });

  it('a stopped batch returns to choosing and shows nothing', async () => {
    const p = await abrir();
    await irParaSalvar(p, [FOTOS[0]]);
    await restaurar(p).click();
    await p.esperarPendente('restaurar');
    await p.pagina.getByRole('button', { name: 'Cancelar' }).click();
    await expect.poll(() => restaurar(p).count()).toBe(1);
    expect(await p.pagina.locator('.erro-box').count()).toBe(0);
    expect(await p.pagina.locator('h1').innerText()).toBe('Onde salvar as restauradas?');
    expect(await texto(p.pagina.locator('.passo.atual .passo-sub'))).toBe('Escolha onde');
  });

  it('a batch cancelled after some photos says what it saved and where', async () => {
    const p = await abrir();
    await irParaSalvar(p, [FOTOS[0]]);
    await restaurar(p).click();
    await p.esperarPendente('restaurar');
    const desfecho = '1 foto foi salva em /x. O relatório está em /x/Relatório.html.';
    await p.rejeitar('restaurar', { codigo: 'cancelado', ferramenta: null, mensagem: desfecho });
    const erro = p.pagina.locator('.erro-box');
    await erro.waitFor();
    expect(await erro.innerText()).toBe(desfecho);
    expect(await restaurar(p).count()).toBe(1);
  });

  it('a failed batch shows the message, the rail says so until a new save or a step back', async () => {
    const p = await abrir();
    await irParaSalvar(p, [FOTOS[0]]);
    await restaurar(p).click();
    await p.esperarPendente('restaurar');
    await p.rejeitar('restaurar', { codigo: 'outro', ferramenta: null, mensagem: 'não foi possível criar /x (Permission denied (os error 13))' });
    const erro = p.pagina.locator('.erro-box');
    await erro.waitFor();
    expect(await erro.innerText()).toBe('não foi possível criar /x (Permission denied (os error 13))');
    const sub = p.pagina.locator('.passo.atual .passo-sub');
    expect(await texto(sub)).toBe('Não deu certo');

    await restaurar(p).click();
    await p.esperarPendente('restaurar');
    expect(await erro.count()).toBe(0);
    expect(await texto(sub)).toBe('Em andamento');
    await p.rejeitar('restaurar', 'algo quebrou');
    await expect.poll(() => texto(sub)).toBe('Não deu certo');

    await p.pagina.getByRole('button', { name: /Antes e depois/ }).click();
    await p.esperarPendente('previa');
    await p.duble(() => window.__duble.previaOk());
    await p.pagina.getByRole('button', { name: /Salvar as restauradas/ }).click();
    await expect.poll(() => texto(sub)).toBe('Escolha onde');
    expect(await erro.count()).toBe(0);
  });
});

describe('done screen', () => {
  it('lists the first 50 failures, opens the folder, the report and the guide', async () => {
    const p = await abrir({ idiomaWebview: 'en' });
    await irParaSalvarEn(p);
    await p.responder('restaurar', resultado(60));
    await p.pagina.locator('.tela-pronto').waitFor();
    expect(await p.pagina.locator('.pronto-ic.com-falhas').count()).toBe(1);
    const linhas = p.pagina.locator('.falhas .item');
    expect(await linhas.count()).toBe(50);
    expect(await linhas.first().innerText()).toBe('q1.jpg\na foto não abre: falha 1');
    expect(await linhas.last().locator('b').innerText()).toBe('q50.jpg');
    await p.pagina.getByRole('button', { name: 'Open the folder' }).click();
    await p.pagina.getByRole('button', { name: 'View the report' }).click();
    await p.pagina.getByRole('button', { name: /How to store old photos/ }).click();
    await expect.poll(() => p.de('abrir')).toEqual([
      { caminho: '/home/ana/Imagens/Fotos restauradas' },
      { caminho: '/home/ana/Imagens/Fotos restauradas/Relatório.html' },
      { caminho: 'https://ormelle.example/en/guias/como-guardar-fotos-antigas' },
    ]);
    if (MOTOR_PRONTO) expect(limpo(await p.pagina.locator('h1').innerText())).toBe('3 photos restored');
  });

  it('names what the desktop could not open until the next try', async () => {
    const relatorio = '/home/ana/Imagens/Fotos restauradas/Relatório.html';
    const p = await abrir({ naoAbre: { [relatorio]: 'não existe mais' } });
    await irParaSalvar(p, [FOTOS[0]]);
    await restaurar(p).click();
    await p.esperarPendente('restaurar');
    await p.responder('restaurar', resultado(0));
    await p.pagina.locator('.tela-pronto').waitFor();
    const caixa = p.pagina.locator('.tela-pronto [role=alert] .erro-box');
    await p.pagina.getByRole('button', { name: 'Ver o relatório' }).click();
    await expect.poll(() => caixa.count()).toBe(1);
    expect(limpo(await caixa.innerText())).toBe(`Não foi possível abrir ${relatorio}: não existe mais`);
    await p.pagina.getByRole('button', { name: 'Abrir a pasta' }).click();
    await expect.poll(() => caixa.count()).toBe(0);
    expect(await p.de('abrir')).toEqual([{ caminho: relatorio }, { caminho: '/home/ana/Imagens/Fotos restauradas' }]);
  });

  it('photos opened during a batch wait for it; on the done screen they start the next list', async () => {
    const p = await abrir();
    await irParaSalvar(p, [FOTOS[0]]);
    await restaurar(p).click();
    await p.esperarPendente('restaurar');
    await p.abrir(['/f/durante.jpg']);
    await p.responder('restaurar', resultado(0));
    await p.pagina.locator('.tela-pronto').waitFor();
    expect(await p.de('adicionar_fotos')).toEqual([{ origens: [FOTOS[0]] }]);
    await p.pagina.getByRole('button', { name: 'Restaurar outras fotos' }).click();
    await p.pagina.locator('.linha-foto[data-caminho="/f/durante.jpg"]').waitFor();
    const lista = (await p.chamadas()).map((c) => c.comando).filter((c) => c === 'limpar' || c === 'adicionar_fotos');
    expect(lista.slice(-2)).toEqual(['limpar', 'adicionar_fotos']);

    await irParaAjustar(p);
    await p.pagina.getByRole('button', { name: /Salvar as restauradas/ }).click();
    await restaurar(p).click();
    await p.esperarPendente('restaurar');
    await p.responder('restaurar', resultado(0));
    await p.pagina.locator('.tela-pronto').waitFor();
    await p.abrir(['/f/depois.jpg']);
    await p.pagina.locator('.linha-foto[data-caminho="/f/depois.jpg"]').waitFor();
    expect(await p.pagina.locator('.linha-foto').count()).toBe(1);
  });

  it('says the originals were untouched only when every check of them passed', async () => {
    const p = await abrir();
    await irParaSalvar(p, [FOTOS[0]]);
    await restaurar(p).click();
    await p.esperarPendente('restaurar');
    await p.responder('restaurar', { ...resultado(2), mudaram: ['/home/ana/Quebradas/q1.jpg', '/home/ana/Quebradas/q2.jpg'] });
    await p.pagina.locator('.tela-pronto').waitFor();
    expect(limpo(await p.pagina.locator('.lead').innerText()))
      .toBe('Estas originais mudaram ou não puderam ser conferidas durante o trabalho: q1.jpg, q2.jpg.');
  });

  it('starting over clears the photos but keeps destination, format and settings', async () => {
    const p = await abrir({ respostasPasta: ['/media/disco'] });
    await irParaSalvar(p, [FOTOS[0]], async (q) => {
      await q.pagina.getByRole('button', { name: /Usar em todas/ }).count();
      await q.pagina.getByRole('checkbox', { name: /Recortar a borda/ }).click();
    });
    await p.pagina.getByRole('button', { name: 'Trocar' }).click();
    await expect.poll(() => p.pagina.locator('.destino').innerText()).toBe('/media/disco');
    await p.pagina.getByRole('radio', { name: 'PNG (sem perda)' }).click();
    await restaurar(p).click();
    await p.esperarPendente('restaurar');
    await p.responder('restaurar', resultado(0));
    await p.pagina.getByRole('button', { name: 'Restaurar outras fotos' }).click();
    await p.pagina.locator('.tela-fotos .dica').waitFor();
    expect(await p.de('limpar')).toEqual([{}]);
    expect(await p.pagina.locator('.originais').count()).toBe(0);

    await irParaSalvar(p, [FOTOS[1]]);
    expect(await p.pagina.locator('.destino').innerText()).toBe('/media/disco');
    expect(await p.pagina.getByRole('radio', { name: 'PNG (sem perda)' }).getAttribute('aria-checked')).toBe('true');
    await restaurar(p).click();
    await p.esperarPendente('restaurar');
    const pedido = (await p.de('restaurar'))[1];
    expect(pedido.porFoto).toEqual([]);
    expect(pedido.ajustes).toEqual(PADRAO);
  });
});

async function irParaSalvarEn(p) {
  await comFotos(p);
  await p.pagina.getByRole('button', { name: /See before and after/ }).click();
  await p.esperarPendente('previa');
  await p.duble(() => window.__duble.previaOk());
  await p.pagina.getByRole('button', { name: /Save the restored photos/ }).click();
  await p.pagina.getByRole('button', { name: /^Restore\W+3\W+photos/ }).click();
  await p.esperarPendente('restaurar');
}
