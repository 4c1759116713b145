import { describe, expect, it } from 'vitest';
import { usarNavegador } from './comum.js';

const abrir = usarNavegador();

describe('start', () => {
  it('tells the language, asks for the facts and the models, then subscribes', async () => {
    const p = await abrir({ idiomaWebview: 'fr-CA' });
    await p.pagina.waitForFunction(() => window.__duble.chamadas.length >= 3);
    const chamadas = await p.chamadas();
    expect(chamadas.slice(0, 3)).toEqual([
      { comando: 'definir_idioma', argumentos: { codigo: 'fr' } },
      { comando: 'sobre', argumentos: {} },
      { comando: 'modelos', argumentos: {} },
    ]);
    expect(chamadas.map((c) => c.comando)).not.toContain('miniatura');
    expect(await p.duble(() => window.__duble.escutas)).toEqual(['restaurando']);
    expect(await p.duble(() => typeof window.__duble.soltar)).toBe('function');
    const raiz = await p.pagina.evaluate(() => [document.documentElement.lang, document.documentElement.dir, document.title]);
    expect(raiz).toEqual(['fr', 'ltr', 'Ormelle']);
    // the starting language is not stored
    expect(await p.pagina.evaluate(() => localStorage.getItem('idioma'))).toBeNull();
    await expect.poll(() => p.pagina.locator('.versao').innerText()).toContain('1.4.2');
  });

  it.each([
    ['pt-AO', null, 'pt-PT'],
    ['zh-CN', null, 'en'],
    ['', null, 'pt-BR'],
    ['fr-CA', 'pt_br', 'pt-BR'],
  ])('web view %j with %j stored starts in %s', async (tag, guardado, codigo) => {
    const p = await abrir({ idiomaWebview: tag, armazenado: guardado ? { idioma: guardado } : undefined });
    expect(await p.pagina.evaluate(() => document.documentElement.lang)).toBe(codigo);
    await expect.poll(() => p.de('definir_idioma')).toEqual([{ codigo }]);
    expect(await p.pagina.evaluate(() => localStorage.getItem('idioma'))).toBe(guardado);
  });

  it('a language chosen in the menu is applied, stored and told to the native side', async () => {
    const p = await abrir();
    await p.pagina.getByRole('combobox', { name: 'Idioma' }).selectOption('ar');
    await expect.poll(() => p.de('definir_idioma')).toEqual([{ codigo: 'pt-BR' }, { codigo: 'ar' }]);
    const raiz = await p.pagina.evaluate(() => ({
      lang: document.documentElement.lang,
      dir: document.documentElement.dir,
      fonte: getComputedStyle(document.body).fontFamily,
      guardado: localStorage.getItem('idioma'),
    }));
    expect(raiz).toEqual({
      lang: 'ar', dir: 'rtl', fonte: expect.stringMatching(/^"IBM Plex Sans Arabic"/), guardado: 'ar',
    });
    await expect(p.pagina.locator('h1').innerText()).resolves.toBe('ما الصور التي سنرممها؟');

    await p.pagina.getByRole('combobox', { name: 'اللغة' }).selectOption('ja');
    const ja = await p.pagina.evaluate(() => [document.documentElement.dir, getComputedStyle(document.body).lineBreak]);
    expect(ja).toEqual(['ltr', 'strict']);
  });

  it('a dark system scheme gives the dark class; the theme button stores the opposite for later runs', async () => {
    const p = await abrir({}, { escuro: true });
    const classes = () => p.pagina.evaluate(() => document.documentElement.className);
    await expect.poll(classes).toBe('dark');
    expect(await p.pagina.evaluate(() => localStorage.getItem('tema'))).toBeNull();
    await p.pagina.getByRole('button', { name: 'Tema claro/escuro' }).click();
    await expect.poll(classes).toBe('light');
    expect(await p.pagina.evaluate(() => localStorage.getItem('tema'))).toBe('claro');
    await p.recarregar();
    await expect.poll(classes).toBe('light');
  });

  it('window buttons drive the window; the title bar parts are drag regions', async () => {
    const p = await abrir();
    for (const nome of ['Minimizar', 'Maximizar', 'Fechar']) await p.pagina.getByRole('button', { name: nome }).click();
    expect(await p.duble(() => window.__duble.janela)).toEqual(['minimizar', 'maximizar', 'fechar']);
    const regioes = await p.pagina.evaluate(() => [...document.querySelectorAll('[data-arrastar="true"]')].map((e) => e.className));
    expect(regioes).toEqual(['barra', 'marca', 'barra-acoes']);
  });

  it('a folder chosen before the facts arrive is kept', async () => {
    const p = await abrir({ sobre: 'esperar', respostasPasta: ['/media/pendrive'] });
    await p.soltar(['/f/a.jpg']);
    await p.pagina.getByRole('button', { name: /Ver antes e depois/ }).click();
    await p.esperarPendente('previa');
    await p.rejeitar('previa', { codigo: 'outro', ferramenta: null, mensagem: 'x' });
    await p.pagina.getByRole('button', { name: /Salvar as restauradas/ }).click();
    await p.pagina.getByRole('button', { name: 'Trocar' }).click();
    await expect.poll(() => p.pagina.locator('.destino').innerText()).toBe('/media/pendrive');
    await p.responder('sobre', { versao: '1.4.2', pasta_sugerida: '/home/ana/Imagens', ia_disponivel: true });
    await expect.poll(() => p.pagina.locator('.versao').innerText()).toContain('1.4.2');
    expect(await p.pagina.locator('.destino').innerText()).toBe('/media/pendrive');
  });

  it('without the model list every AI tool counts as missing: an AI option opens the panel', async () => {
    const p = await abrir({ modelos: 'rejeitar' });
    await p.soltar(['/f/a.jpg']);
    await p.pagina.getByRole('button', { name: /Ver antes e depois/ }).click();
    const riscos = p.pagina.getByRole('checkbox', { name: /Riscos, poeira e manchas/ });
    await expect.poll(() => riscos.getAttribute('aria-checked')).toBe('false');
    expect(await p.pagina.getByRole('checkbox', { name: /^Rostos/ }).getAttribute('aria-checked')).toBe('false');
    await riscos.click();
    await p.pagina.getByRole('dialog', { name: 'Baixar recursos de IA' }).waitFor();
    expect(await p.pagina.locator('.trilho .modelos').count()).toBe(0);
  });
});
