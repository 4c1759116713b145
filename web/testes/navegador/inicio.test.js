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
    expect(await p.duble(() => window.__duble.escutas)).toEqual(['fotos-puladas', 'restaurando']);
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
    await p.pagina.getByRole('button', { name: /^Idioma/ }).click();
    await p.pagina.getByRole('option', { name: 'العربية' }).click();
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

    await p.pagina.getByRole('button', { name: /^اللغة/ }).click();
    await p.pagina.getByRole('option', { name: '日本語' }).click();
    const ja = await p.pagina.evaluate(() => [document.documentElement.dir, getComputedStyle(document.body).lineBreak]);
    expect(ja).toEqual(['ltr', 'strict']);
  });

  it('the language list is drawn in the theme, works from the keyboard and leaves no box behind', async () => {
    const p = await abrir({ armazenado: { tema: 'escuro' } });
    const botao = p.pagina.getByRole('button', { name: /^Idioma/ });
    const cores = (loc) => loc.evaluate((e) => {
      const cs = getComputedStyle(e);
      return { fundo: cs.backgroundColor, texto: cs.color, esquema: cs.colorScheme };
    });
    const antes = await cores(botao);
    expect(antes.fundo).toBe('rgba(0, 0, 0, 0)');
    await botao.focus();
    await p.pagina.keyboard.press('ArrowDown');
    const lista = p.pagina.getByRole('listbox', { name: 'Idioma' });
    await lista.waitFor();
    // the open list and its rows take the dark surface and text, not the toolkit's white
    expect(await cores(lista)).toEqual({ fundo: 'rgb(19, 19, 27)', texto: 'rgb(236, 236, 242)', esquema: 'dark' });
    const linha = await cores(p.pagina.getByRole('option', { name: 'Deutsch' }));
    expect(linha.texto).toBe('rgb(236, 236, 242)');
    expect(await p.pagina.getByRole('option', { selected: true }).innerText()).toBe('Português (Brasil)');
    await p.fotografar('idiomas-escuro-aberto');
    for (let i = 0; i < 5; i++) await p.pagina.keyboard.press('ArrowDown');
    await p.pagina.keyboard.press('Enter');
    await expect.poll(() => p.pagina.evaluate(() => document.documentElement.lang)).toBe('de');
    expect(await lista.count()).toBe(0);
    // the focus is back on the button, which keeps the bar's colours
    const de = p.pagina.getByRole('button', { name: /^Sprache/ });
    expect(await de.evaluate((e) => e === document.activeElement)).toBe(true);
    await p.pagina.evaluate(() => document.activeElement.blur());
    expect(await cores(de)).toEqual(antes);
    // Escape closes without a change; a press outside too
    await de.click();
    await p.pagina.keyboard.press('Escape');
    expect(await p.pagina.getByRole('listbox').count()).toBe(0);
    await de.click();
    await p.pagina.mouse.click(600, 400);
    expect(await p.pagina.getByRole('listbox').count()).toBe(0);
    expect(await p.pagina.evaluate(() => document.documentElement.lang)).toBe('de');
  });

  it('a dark system scheme gives the dark class; the theme button stores the opposite for later runs', async () => {
    const p = await abrir({}, { escuro: true });
    const classes = () => p.pagina.evaluate(() => document.documentElement.className);
    await expect.poll(classes).toBe('dark');
    expect(await p.pagina.evaluate(() => localStorage.getItem('tema'))).toBeNull();
    await p.pagina.getByRole('button', { name: 'Tema escuro' }).click();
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
