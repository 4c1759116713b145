import { describe, expect, it } from 'vitest';
import {
  FOTOS, comFotos, irParaAjustar, texto, usarNavegador,
} from './comum.js';

const abrir = usarNavegador();
const seguir = (p) => p.pagina.getByRole('button', { name: /Ver antes e depois/ });

describe('photos screen', () => {
  it('chosen photos are added through the native list; the dialog asks for photo files', async () => {
    const p = await abrir({ respostasArquivos: [[FOTOS[0], FOTOS[1]]] });
    expect(await seguir(p).isDisabled()).toBe(true);
    await p.pagina.getByRole('button', { name: /Escolher fotos/ }).click();
    await p.pagina.locator('.linha-foto').nth(1).waitFor();
    expect(await p.de('adicionar_fotos')).toEqual([{ origens: [FOTOS[0], FOTOS[1]] }]);
    expect(await p.duble(() => window.__duble.dialogos)).toEqual([{
      tipo: 'arquivos',
      titulo: 'Escolher fotos',
      filtro: { nome: 'Fotos', extensoes: ['jpg', 'jpeg', 'png', 'webp', 'tif', 'tiff', 'bmp'] },
    }]);
    const linha = p.pagina.locator('.linha-foto').first();
    expect(await linha.locator('.linha-nome').innerText()).toBe('vovo-1952.jpg');
    expect(await linha.locator('.linha-caminho').innerText()).toBe(FOTOS[0]);
    expect(await linha.locator('.linha-tamanho').innerText()).toBe('1,5 MB');
    expect(await seguir(p).isEnabled()).toBe(true);
    expect(await texto(p.pagina.locator('.passo.atual .passo-sub'))).toBe('2 fotos');
  });

  it('photos opened from outside join the list, also past the photos screen', async () => {
    const p = await abrir();
    await p.abrir([FOTOS[0]]);
    await p.pagina.locator('.linha-foto').waitFor();
    await irParaAjustar(p);
    await p.abrir([FOTOS[1]]);
    await p.pagina.locator('.tira-foto[data-indice="1"]').waitFor();
    expect(await p.de('adicionar_fotos')).toEqual([{ origens: [FOTOS[0]] }, { origens: [FOTOS[1]] }]);
  });

  it('a cancelled dialog sends nothing; a single path becomes a list of one', async () => {
    const p = await abrir({ respostasArquivos: [null, FOTOS[2]], respostasPasta: [null] });
    await p.pagina.getByRole('button', { name: /Escolher fotos/ }).click();
    await p.pagina.getByRole('button', { name: /Escolher uma pasta/ }).click();
    await expect.poll(() => p.duble(() => window.__duble.dialogos.length)).toBe(2);
    expect(await p.de('adicionar_fotos')).toEqual([]);
    await p.pagina.getByRole('button', { name: /Escolher fotos/ }).click();
    await p.pagina.locator('.linha-foto').waitFor();
    expect(await p.de('adicionar_fotos')).toEqual([{ origens: [FOTOS[2]] }]);
  });

  it('a folder goes as one path and may bring many photos; a repeated photo changes nothing', async () => {
    const dentro = Array.from({ length: 24 }, (_, i) => `/home/ana/Album/foto-${i + 1}.jpg`);
    const p = await abrir({ respostasPasta: ['/home/ana/Album'], pastas: { '/home/ana/Album': dentro } });
    await p.pagina.getByRole('button', { name: /Escolher uma pasta/ }).click();
    await p.pagina.locator('.linha-foto').nth(23).waitFor();
    expect(await p.de('adicionar_fotos')).toEqual([{ origens: ['/home/ana/Album'] }]);
    expect((await p.duble(() => window.__duble.dialogos))[0]).toEqual({ tipo: 'pasta', titulo: 'Escolher uma pasta de fotos' });
    await p.soltar([dentro[3]]);
    await expect.poll(() => p.de('adicionar_fotos').then((c) => c.length)).toBe(2);
    expect(await p.pagina.locator('.linha-foto').count()).toBe(24);
  });

  it('folders the native walk could not read are named in an alert; the next addition clears it', async () => {
    const p = await abrir({ respostasPasta: ['/home/ana/Album', '/home/ana/Outro'] });
    await p.pagina.getByRole('button', { name: /Escolher uma pasta/ }).click();
    await expect.poll(() => p.de('adicionar_fotos').then((c) => c.length)).toBe(1);
    const aviso = 'Algumas pastas não puderam ser lidas, e as fotos delas ficaram de fora: /home/ana/Album/trancada';
    await p.emitir('fotos-puladas', { mensagem: aviso });
    const caixa = p.pagina.locator('[role="alert"] .erro-box');
    await expect.poll(() => texto(caixa)).toBe(aviso);
    await p.pagina.getByRole('button', { name: /Escolher uma pasta/ }).click();
    await expect.poll(() => caixa.count()).toBe(0);
  });

  it('removing photos: at once, by index; the last one brings the hint back', async () => {
    const p = await abrir();
    expect(await p.pagina.locator('.dica').count()).toBe(1);
    await comFotos(p, FOTOS.slice(0, 2));
    expect(await p.pagina.locator('.dica').count()).toBe(0);
    await p.pagina.getByRole('button', { name: /Tirar\W+casamento\.tif/ }).click();
    await expect.poll(() => p.pagina.locator('.linha-foto').count()).toBe(1);
    expect(await p.de('tirar_foto')).toEqual([{ indice: 1 }]);
    await p.pagina.getByRole('button', { name: /Tirar\W+vovo-1952\.jpg/ }).click();
    await p.pagina.locator('.dica').waitFor();
    expect(await seguir(p).isDisabled()).toBe(true);
    expect(await p.pagina.locator('.passo.atual .passo-sub').count()).toBe(0);
  });

  it('a failed removal leaves the list as it was and shows nothing', async () => {
    const p = await abrir();
    await comFotos(p, FOTOS.slice(0, 2));
    await p.duble(() => { window.__duble.caminhos = []; });
    await p.pagina.getByRole('button', { name: /Tirar\W+casamento\.tif/ }).click();
    await expect.poll(() => p.de('tirar_foto').then((c) => c.length)).toBe(1);
    expect(await p.pagina.locator('.linha-foto').count()).toBe(2);
  });

  it('thumbnails are asked only for rows in view, once per row', async () => {
    const muitas = Array.from({ length: 40 }, (_, i) => `/fotos/f${String(i).padStart(2, '0')}.jpg`);
    const p = await abrir({}, { altura: 600 });
    await comFotos(p, muitas);
    await expect.poll(() => p.pagina.locator('.linha-foto img').count()).toBeGreaterThan(0);
    const vistas = (await p.de('miniatura')).map((a) => a.indice);
    expect(vistas.length).toBeLessThan(15);
    expect(vistas).toEqual([...new Set(vistas)]);
    expect(vistas).not.toContain(39);

    await p.pagina.locator('.linha-foto').nth(39).scrollIntoViewIfNeeded();
    await expect.poll(() => p.de('miniatura').then((c) => c.map((a) => a.indice))).toContain(39);
    await p.pagina.locator('.linha-foto').nth(0).scrollIntoViewIfNeeded();
    await p.pagina.locator('.linha-foto').nth(39).scrollIntoViewIfNeeded();
    const todas = (await p.de('miniatura')).map((a) => a.indice);
    expect(todas).toEqual([...new Set(todas)]);
  });

  it('a thumbnail that moved up after a removal asks again under its new index', async () => {
    const p = await abrir();
    await comFotos(p, FOTOS);
    await expect.poll(() => p.de('miniatura').then((c) => c.length)).toBe(3);
    await p.pagina.getByRole('button', { name: /Tirar\W+vovo-1952\.jpg/ }).click();
    await expect.poll(() => p.de('miniatura').then((c) => c.map((a) => a.indice).sort())).toEqual([0, 0, 1, 1, 2]);
    expect(await p.pagina.locator('.linha-foto').count()).toBe(2);
  });

  it('a thumbnail that cannot be made keeps its placeholder', async () => {
    const p = await abrir({ semMiniatura: ['/outra.jpg'] });
    await comFotos(p, [FOTOS[0], '/outra.jpg']);
    await expect.poll(() => p.de('miniatura').then((c) => c.length)).toBe(2);
    expect(await p.pagina.locator('.linha-foto').nth(1).locator('.mini svg').count()).toBe(1);
  });

  it('the guide link opens the guide page in the page language', async () => {
    const p = await abrir({ idiomaWebview: 'pt-PT' });
    await p.pagina.getByRole('button', { name: /Como digitalizar/ }).click();
    await expect.poll(() => p.de('abrir')).toEqual([
      { caminho: 'https://ormelle.example/pt-pt/guias/como-digitalizar-fotos-antigas' },
    ]);
  });

  it('dropped files are added here and ignored on the other steps', async () => {
    const p = await abrir();
    await comFotos(p, [FOTOS[0]]);
    await seguir(p).click();
    await p.esperarPendente('previa');
    await p.soltar([FOTOS[1]]);
    await p.duble(() => window.__duble.previaOk());
    await p.pagina.getByRole('button', { name: /Salvar as restauradas/ }).click();
    await p.soltar([FOTOS[2]]);
    await p.pagina.getByRole('button', { name: /Antes e depois/ }).click();
    await p.esperarPendente('previa');
    await p.duble(() => window.__duble.previaOk());
    await p.pagina.getByRole('button', { name: /Suas fotos/ }).click();
    expect(await p.de('adicionar_fotos')).toEqual([{ origens: [FOTOS[0]] }]);
    expect(await p.pagina.locator('.linha-foto').count()).toBe(1);
  });
});
