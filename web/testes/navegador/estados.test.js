// What a screen reader hears and what low vision sees: errors announced and
// readable from the focused control, names and states in text, state marks
// and focus rings that stand out, focus that stays where the user works, the
// language menu's keys, and step chips read whole.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { FluentBundle, FluentResource } from '@fluent/bundle';
import { describe, expect, it } from 'vitest';
import {
  FOTOS, ateParar, comFotos, irParaAjustar, limpo, usarNavegador,
} from './comum.js';
import {
  contraste, luminanciaCss, perimetro2px, pixelsContrastantes, recorte,
} from './pixels.js';

const abrir = usarNavegador();
const IDIOMAS = ['pt-BR', 'pt-PT', 'en', 'es', 'fr', 'de', 'it', 'ja', 'ar'];
const LOCALES = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'locales');

/** Focus by keyboard (so the ring shows): onto the control from its neighbour. */
async function focarPorTeclado(p, locator) {
  await locator.focus();
  await p.pagina.keyboard.press('Shift+Tab');
  await p.pagina.keyboard.press('Tab');
  await expect.poll(() => locator.evaluate((e) => e === document.activeElement)).toBe(true);
}

/** The control's box once the page has stopped moving it. */
async function caixaParada(locator) {
  if (!(await locator.evaluate(ateParar))) throw new Error('the control never stopped moving');
  return locator.boundingBox();
}

/** Pixels round a control that change by 3:1 when it gets the focus, and the least that must. */
async function anelDe(p, locator) {
  const caixa = await caixaParada(locator);
  const com = await recorte(p.pagina, caixa);
  await p.pagina.evaluate(() => {
    window.__foco = document.activeElement;
    window.__foco.blur();
  });
  const sem = await recorte(p.pagina, caixa);
  await p.pagina.evaluate(() => window.__foco.focus({ preventScroll: true }));
  return { mudados: pixelsContrastantes(com, sem), precisa: Math.round(0.75 * perimetro2px(caixa)) };
}

const ateOSalvar = async (p) => {
  await comFotos(p);
  await irParaAjustar(p);
  await p.pagina.locator('.tela-ajustar .foot .btn-primary').click();
  await p.pagina.getByRole('button', { name: /^Restaurar/ }).click();
  await p.esperarPendente('restaurar');
};
const ateOPainel = async (p) => {
  await comFotos(p, [FOTOS[0]]);
  await irParaAjustar(p);
  await p.pagina.locator('.opcao[data-campo="riscos"]').click();
  await p.pagina.locator('.modal .btn-primary').click();
  await p.esperarPendente('baixar_modelos');
};
const ateAPrevia = async (p) => {
  await comFotos(p, [FOTOS[0]]);
  await irParaAjustar(p, { previa: false });
};

describe('errors are heard', () => {
  it.each([
    ['a failed save', ateOSalvar, 'restaurar', { codigo: 'outro', ferramenta: null, mensagem: 'disco cheio (os error 28)' }, 'disco cheio (os error 28)'],
    ['a failed download', ateOPainel, 'baixar_modelos', 'sem conexão com o servidor', 'sem conexão com o servidor'],
    ['a failed preview', ateAPrevia, 'previa', { codigo: 'ia', ferramenta: null, mensagem: 'sem memória' }, 'sem memória'],
  ])('%s: announced by a live region that was there before, and described on the focused control', async (_, ate, comando, rejeicao, texto) => {
    const p = await abrir();
    await ate(p);
    // Live regions announce changes: the one that carries the error must exist before it.
    await p.pagina.evaluate(() => {
      for (const e of document.querySelectorAll('[role=alert], [role=status], [aria-live]')) e.dataset.antes = '1';
    });
    await p.rejeitar(comando, rejeicao);
    await expect.poll(() => p.pagina.evaluate((t) => [...document.querySelectorAll('[data-antes]')]
      .some((e) => e.textContent.includes(t)), texto)).toBe(true);
    const descricao = () => p.pagina.evaluate(() => {
      const ids = document.activeElement?.getAttribute('aria-describedby') ?? '';
      return ids.split(/\s+/).map((id) => document.getElementById(id)?.textContent ?? '').join(' ');
    });
    await expect.poll(descricao).toContain(texto);
  });

  it('the preview\'s stage and its end are announced politely', async () => {
    const p = await abrir();
    await ateAPrevia(p);
    const status = p.pagina.locator('.tela-ajustar [role=status]');
    expect(await status.getAttribute('aria-live')).toBe('polite');
    await expect.poll(() => status.textContent()).toBe('Preparando a prévia');
    await p.emitir('previa', { etapa: 'riscos', fracao: 0.3 });
    const etapa = await p.pagina.locator('.comparador-estado b').innerText();
    await expect.poll(() => status.textContent()).toBe(etapa);
    await p.duble(() => window.__duble.previaOk());
    await expect.poll(() => status.textContent()).toBe('Prévia pronta');
  });
});

describe('names and states in text', () => {
  it('filmstrip photos are named by their photo and their own-settings mark, and show the name on keyboard focus', async () => {
    const p = await abrir();
    await comFotos(p);
    await irParaAjustar(p);
    await p.pagina.locator('.opcao[data-campo="recortar_borda"]').click();
    await p.pagina.locator('.tira-foto[data-indice="1"]').click();
    await p.duble(() => window.__duble.previaOk({ foto: 1 }));
    await p.pagina.locator('.comparador').waitFor();
    await p.pagina.locator('.opcao[data-campo="recortar_borda"]').click();
    await expect.poll(() => p.pagina.locator('.marca-propria').count()).toBe(2);
    const arvore = await p.pagina.locator('.tira').ariaSnapshot();
    const nomes = [...arvore.matchAll(/- button "([^"]*)"/g)].map((m) => limpo(m[1]));
    expect(nomes).toEqual(['vovo-1952.jpg ajustes próprios', 'casamento.tif ajustes próprios', 'praia-1978.png']);

    const terceira = p.pagina.locator('.tira-foto[data-indice="2"]');
    await focarPorTeclado(p, terceira);
    const dica = terceira.locator('.balao');
    expect(await dica.evaluate((e) => {
      const r = e.getBoundingClientRect();
      return { clip: getComputedStyle(e).clipPath, alto: r.height > 10, texto: e.textContent };
    })).toEqual({ clip: 'none', alto: true, texto: 'praia-1978.png' });
  });

  it('a tooltip hides on Escape and the focus stays; a hovered tooltip stays while the pointer is on it', async () => {
    const p = await abrir();
    await comFotos(p);
    const aberta = (dica) => dica.evaluate((e) => getComputedStyle(e).clipPath === 'none');
    // the remove button's tooltip: the pointer goes from the button onto the tooltip
    const tirar = p.pagina.locator('.linha-foto .tirar').first();
    const dicaTirar = p.pagina.locator('.linha-foto .balao').first();
    // the list hands the focus to its first row as it fills: the pointer alone here
    await p.pagina.evaluate(() => document.activeElement?.blur());
    await tirar.hover();
    expect(await aberta(dicaTirar)).toBe(true);
    const b = await caixaParada(tirar);
    const d = await caixaParada(dicaTirar);
    await p.pagina.mouse.move(d.x + d.width / 2, d.y + d.height / 2, { steps: 8 });
    expect(await aberta(dicaTirar)).toBe(true);
    // Escape hides a hovered one too, until the pointer leaves and comes back
    await p.pagina.keyboard.press('Escape');
    await expect.poll(() => aberta(dicaTirar)).toBe(false);
    await p.pagina.mouse.move(5, 5);
    await expect.poll(() => dicaTirar.evaluate((e) => e.hasAttribute('data-fechada'))).toBe(false);
    await p.pagina.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
    await expect.poll(() => aberta(dicaTirar)).toBe(true);

    // the shown filmstrip photo, focused as the adjust screen opens
    await p.pagina.mouse.move(5, 5);
    await irParaAjustar(p);
    const foto = p.pagina.locator('.tira-foto[data-indice="0"]');
    await focarPorTeclado(p, foto);
    const dica = foto.locator('.balao');
    expect(await aberta(dica)).toBe(true);
    await p.pagina.keyboard.press('Escape');
    await expect.poll(() => aberta(dica)).toBe(false);
    expect(await foto.evaluate((e) => e === document.activeElement)).toBe(true);
    // it shows again once the focus has left and come back
    await p.pagina.keyboard.press('Tab');
    await p.pagina.keyboard.press('Shift+Tab');
    await expect.poll(() => aberta(dica)).toBe(true);
  });

  it('sliders tell what their value means, in the page\'s language', async () => {
    const p = await abrir({ armazenado: { idioma: 'de' }, instalados: ['rostos', 'colorir'] });
    await comFotos(p, [FOTOS[0]]);
    await irParaAjustar(p);
    // the German percent sign follows a no-break space
    const texto = async (seletor) => limpo(await p.pagina.locator(seletor).getAttribute('aria-valuetext')).replace(/\u00a0/g, ' ');
    const casos = [
      ['desbotado', 0.8, '80 %, nahe „Stark“'],
      ['desbotado', 0.5, '50 %, zwischen „Keine“ und „Stark“'],
      ['forca_rostos', 0.1, '10 %, nahe „Treuer“'],
    ];
    for (const [campo, valor, esperado] of casos) {
      await p.pagina.locator(`input[data-campo="${campo}"]`).fill(String(valor * 100));
      expect(await texto(`input[data-campo="${campo}"]`)).toBe(esperado);
    }
    await p.pagina.locator('.comp-controle').fill('30');
    expect(await texto('.comp-controle')).toBe('Vorher: 30 % der Breite, links. Nachher: 70 %, rechts.');
  });

  it('the rail\'s model sizes show on keyboard focus and are read as descriptions', async () => {
    const p = await abrir({ instalados: ['rostos'] });
    const botoes = p.pagina.locator('.modelo-acao');
    await botoes.first().waitFor();
    for (const [i, tamanho] of [[0, '198 MB'], [1, '325 MB']]) {
      await focarPorTeclado(p, botoes.nth(i));
      const v = await botoes.nth(i).evaluate((e) => {
        const d = document.getElementById(e.getAttribute('aria-describedby'));
        const r = d.getBoundingClientRect();
        const trilho = e.closest('.trilho').getBoundingClientRect();
        return {
          descricao: d.textContent,
          visivel: getComputedStyle(d).clipPath === 'none' && r.width > 30 && r.left >= trilho.left && r.right <= trilho.right,
        };
      });
      expect(v.visivel).toBe(true);
      expect(limpo(v.descricao)).toContain(tamanho);
    }
  });

  it('the theme button says whether the dark theme is on; finished steps say so in text', async () => {
    const p = await abrir({ armazenado: { tema: 'claro' } });
    const tema = p.pagina.getByRole('button', { name: 'Tema escuro' });
    expect(await tema.getAttribute('aria-pressed')).toBe('false');
    await tema.click();
    await expect.poll(() => tema.getAttribute('aria-pressed')).toBe('true');
    await comFotos(p, [FOTOS[0]]);
    await irParaAjustar(p);
    // one sentence per step, as a screen reader reads it; the list gives the position
    const arvore = await p.pagina.locator('.passos').ariaSnapshot();
    const passos = [...arvore.matchAll(/- listitem: (.*)/g)].map((m) => m[1]);
    expect(passos).toEqual(['Suas fotos concluído', 'Antes e depois, Veja antes de salvar', 'Salvar', 'Relatório']);
  });
});

describe('marks that stand out', () => {
  it.each([
    ['"see how it looks" while the preview it started runs', {}, async (p) => {
      await comFotos(p, [FOTOS[0]]);
      await irParaAjustar(p);
      await p.pagina.locator('.opcao[data-campo="recortar_borda"]').click();
      const ver = p.pagina.locator('[data-acao="ver"]');
      await focarPorTeclado(p, ver);
      await p.pagina.keyboard.press('Enter');
      await p.esperarPendente('previa');
      await expect.poll(() => ver.getAttribute('aria-disabled')).toBe('true');
      return ver;
    }],
    ['the one button that acts in the dimmed upscale box', { sobre: { ia_disponivel: false } }, async (p) => {
      await comFotos(p, [FOTOS[0]]);
      await irParaAjustar(p);
      const nao = p.pagina.locator('.seg.tres button[data-fator="1"]');
      await focarPorTeclado(p, nao);
      return nao;
    }],
  ])('a focus ring at full strength on %s', async (_, cfg, preparar) => {
    for (const tema of ['claro', 'escuro']) {
      const p = await abrir({ ...cfg, armazenado: { tema } });
      const controle = await preparar(p);
      const { mudados, precisa } = await anelDe(p, controle);
      expect(mudados, tema).toBeGreaterThanOrEqual(precisa);
    }
  });

  it('the shown photo, where the adjust screen puts the focus, has a ring that stands out', async () => {
    for (const tema of ['claro', 'escuro']) {
      const p = await abrir({ armazenado: { tema } });
      await comFotos(p);
      const seguir = p.pagina.locator('.tela-fotos .foot .btn-primary');
      await focarPorTeclado(p, seguir);
      await p.pagina.keyboard.press('Enter');
      await p.esperarPendente('previa');
      await p.duble(() => window.__duble.previaOk());
      await p.pagina.locator('.comparador').waitFor();
      const mostrada = p.pagina.locator('.tira-foto.mostrada');
      await expect.poll(() => mostrada.evaluate((e) => e === document.activeElement && e.matches(':focus-visible'))).toBe(true);
      await p.fotografar(`foco-foto-mostrada-${tema}`);
      const { mudados, precisa } = await anelDe(p, mostrada);
      expect(mudados, tema).toBeGreaterThanOrEqual(precisa);
    }
  });

  it('the language list\'s active option stands out from the list, its text from its background', async () => {
    for (const tema of ['claro', 'escuro']) {
      const p = await abrir({ armazenado: { tema } });
      await p.pagina.getByRole('button', { name: /^Idioma/ }).focus();
      await p.pagina.keyboard.press('ArrowDown');
      await p.pagina.keyboard.press('ArrowDown');
      const cores = await p.pagina.evaluate(() => {
        const lista = getComputedStyle(document.querySelector('[role=listbox]')).backgroundColor;
        const ativa = getComputedStyle(document.querySelector('[role=option].ativo'));
        return { lista, fundo: ativa.backgroundColor, texto: ativa.color };
      });
      const fundo = luminanciaCss(cores.fundo, cores.lista);
      expect(contraste(fundo, luminanciaCss(cores.lista)), tema).toBeGreaterThanOrEqual(3);
      expect(contraste(luminanciaCss(cores.texto, cores.fundo), fundo), tema).toBeGreaterThanOrEqual(4.5);
    }
  });

  it.each([
    ['format', async (p) => {
      await comFotos(p, [FOTOS[0]]);
      await irParaAjustar(p);
      await p.pagina.locator('.tela-ajustar .foot .btn-primary').click();
      return p.pagina.locator('.formato-seg button');
    }],
    ['upscale', async (p) => {
      await comFotos(p, [FOTOS[0]]);
      await irParaAjustar(p);
      return p.pagina.locator('.seg.tres button');
    }],
  ])('the pressed %s segment differs from the unpressed look by 3:1', async (_, ir) => {
    for (const tema of ['claro', 'escuro']) {
      const p = await abrir({ armazenado: { tema }, instalados: ['ampliar'] });
      const botoes = await ir(p);
      const primeiro = botoes.first();
      expect(await primeiro.getAttribute('aria-checked')).toBe('true');
      await primeiro.scrollIntoViewIfNeeded();
      await p.pagina.mouse.move(0, 0);
      const caixa = await primeiro.boundingBox();
      const apertado = await recorte(p.pagina, caixa, 0);
      await botoes.nth(1).click();
      await p.pagina.mouse.move(0, 0);
      await expect.poll(() => primeiro.getAttribute('aria-checked')).toBe('false');
      await p.pagina.evaluate(() => document.activeElement.blur());
      const solto = await recorte(p.pagina, caixa, 0);
      // at least a 1 px line all round the segment
      expect(pixelsContrastantes(apertado, solto), tema).toBeGreaterThanOrEqual(Math.round(perimetro2px(caixa) / 2));
    }
  });
});

describe('focus stays where the user works', () => {
  it('after "try again" the focus stays in the preview area while it runs and once it arrives', async () => {
    const p = await abrir();
    await ateAPrevia(p);
    await p.rejeitar('previa', { codigo: 'ia', ferramenta: null, mensagem: 'sem memória' });
    const tentar = p.pagina.getByRole('button', { name: 'Tentar de novo' });
    await focarPorTeclado(p, tentar);
    await p.pagina.keyboard.press('Enter');
    await p.esperarPendente('previa');
    const na_area = () => p.pagina.evaluate(() => Boolean(document.activeElement?.closest('.comparador-area')));
    await expect.poll(na_area).toBe(true);
    await p.duble(() => window.__duble.previaOk());
    await p.pagina.locator('.comparador').waitFor();
    // effects that hand the focus on run after a frame
    await p.pagina.evaluate(() => new Promise((ok) => { requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(ok, 50))); }));
    expect(await na_area()).toBe(true);
    expect(await p.pagina.evaluate(() => document.activeElement.className)).toBe('comp-controle');
  });
});

describe('language menu keys', () => {
  it('typing a letter moves to the language that starts with it; Alt+Up chooses and closes; aria-controls names a real list', async () => {
    const p = await abrir();
    const botao = p.pagina.getByRole('button', { name: /^Idioma/ });
    const controla = () => botao.evaluate((b) => {
      const id = b.getAttribute('aria-controls');
      return id == null || Boolean(document.getElementById(id));
    });
    expect(await controla()).toBe(true);
    await botao.focus();
    await p.pagina.keyboard.press('ArrowDown');
    const lista = p.pagina.getByRole('listbox');
    await lista.waitFor();
    expect(await controla()).toBe(true);
    const ativa = () => lista.getAttribute('aria-activedescendant');
    await p.pagina.keyboard.press('d');
    expect(await ativa()).toBe('idioma-de');
    // "e" twice goes round English and Español
    await p.pagina.keyboard.press('e');
    await p.pagina.waitForTimeout(800);
    await p.pagina.keyboard.press('e');
    expect(await ativa()).toBe('idioma-en');
    await p.pagina.waitForTimeout(800);
    await p.pagina.keyboard.press('e');
    expect(await ativa()).toBe('idioma-es');
    await p.pagina.keyboard.press('Alt+ArrowUp');
    expect(await lista.count()).toBe(0);
    await expect.poll(() => p.pagina.evaluate(() => document.documentElement.lang)).toBe('es');
    expect(await p.pagina.evaluate(() => document.activeElement.classList.contains('menu-idioma-botao'))).toBe(true);
    expect(await controla()).toBe(true);
  });
});

/** The engine's step texts of a language, as a preview of a photo with every step brings them. */
function passosDoMotor(codigo) {
  const b = new FluentBundle(codigo, { useIsolating: false });
  b.addResource(new FluentResource(readFileSync(join(LOCALES, codigo, 'restauro.ftl'), 'utf8')));
  const f = (id, args) => ({ texto: b.formatPattern(b.getMessage(id).value, args), ia: false });
  return [
    f('passo-borda', { largura: '3800', altura: '2600' }),
    { ...f('passo-riscos', { porcento: '1,2' }), ia: true },
    f('passo-cor'),
    { ...f('passo-colorir'), ia: true },
    { ...f('passo-ampliar', { fator: 4, largura: '15200', altura: '10400' }), ia: true },
    { ...f('passo-rostos', { n: 3, qtd: '3' }), ia: true },
  ];
}

describe('step chips', () => {
  it('at 1024 px wide every chip shows its whole text, in every language', async () => {
    const cortados = [];
    for (const idioma of IDIOMAS) {
      const p = await abrir({ armazenado: { idioma } }, { largura: 1024, altura: 560 });
      await comFotos(p, [FOTOS[0]]);
      await irParaAjustar(p, { previa: { passos: passosDoMotor(idioma) } });
      const fora = await p.pagina.evaluate(() => [...document.querySelectorAll('.chip > span')].filter((s) => {
        const caixa = s.getBoundingClientRect();
        const intervalo = document.createRange();
        intervalo.selectNodeContents(s);
        const t = intervalo.getBoundingClientRect();
        return s.scrollWidth > s.clientWidth + 1 || t.right > caixa.right + 0.5 || t.left < caixa.left - 0.5;
      }).map((s) => s.textContent));
      for (const t of fora) cortados.push(`${idioma}: ${t}`);
    }
    expect(cortados).toEqual([]);
  }, 60000);
});
