import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { FluentResource } from '@fluent/bundle';
import { IDIOMAS } from '../../src/mensagens.js';

const LOCALES = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'locales');
const CODIGOS = IDIOMAS.map((i) => i.codigo);
const ler = (codigo, arquivo) => {
  try {
    return readFileSync(join(LOCALES, codigo, arquivo), 'utf8');
  } catch {
    return '';
  }
};

// Variable names used anywhere in a pattern, selectors included.
function variaveis(no, achadas = new Set()) {
  if (Array.isArray(no)) no.forEach((n) => variaveis(n, achadas));
  else if (no && typeof no === 'object') {
    if (no.type === 'var') achadas.add(no.name);
    Object.values(no).forEach((v) => variaveis(v, achadas));
  }
  return achadas;
}

function catalogo(texto) {
  const recurso = new FluentResource(texto);
  return recurso.body.map((m) => ({
    id: m.id,
    vars: [...variaveis(m.value)].sort(),
    chaves: m.value && typeof m.value === 'object' && !Array.isArray(m.value) ? [] : chavesDe(m.value),
  }));
}

function chavesDe(valor) {
  const sel = Array.isArray(valor) ? valor.find((p) => p && p.type === 'select') : null;
  if (!sel) return [];
  return sel.variants.map((v, i) => `${i === sel.star ? '*' : ''}[${v.key.value ?? v.key.name}]`);
}

// Lines that start a message: every one must have parsed into the resource.
const definicoes = (texto) => (texto.match(/^[a-zA-Z][\w-]* *=/gm) ?? []).length;

describe.each([
  ['restauro-telas.ftl', 144],
  ['restauro.ftl', null],
])('%s', (arquivo, quantos) => {
  const textos = Object.fromEntries(CODIGOS.map((c) => [c, ler(c, arquivo)]));
  const prontos = CODIGOS.every((c) => definicoes(textos[c]) > 0);
  const ref = catalogo(textos['pt-BR']);

  it.skipIf(!prontos).each(CODIGOS)('%s parses whole, with CRLF line ends', (codigo) => {
    const texto = textos[codigo];
    expect(catalogo(texto).length).toBe(definicoes(texto));
    expect(texto.replace(/\r\n/g, '')).not.toMatch(/[\r\n]/);
  });

  it.skipIf(!prontos).each(CODIGOS)('%s has the ids of pt-BR, in order, with the same variables', (codigo) => {
    const cat = catalogo(textos[codigo]);
    if (quantos) expect(cat.length).toBe(quantos);
    expect(cat.map((m) => m.id)).toEqual(ref.map((m) => m.id));
    expect(Object.fromEntries(cat.map((m) => [m.id, m.vars])))
      .toEqual(Object.fromEntries(ref.map((m) => [m.id, m.vars])));
  });
});

describe('plural keys of the screen messages', () => {
  const esperado = {
    'pt-BR': [['[1]', '*[other]'], ['[1]', '*[other]'], ['[1]', '*[other]']],
    'pt-PT': [['[1]', '*[other]'], ['[1]', '*[other]'], ['[1]', '*[other]']],
    en: [['[one]', '*[other]'], ['[one]', '*[other]'], ['[one]', '*[other]']],
    es: [['[one]', '*[other]'], ['[one]', '*[other]'], ['[one]', '*[other]']],
    fr: [['[one]', '*[other]'], ['[one]', '*[other]'], ['[one]', '*[other]']],
    de: [['[one]', '*[other]'], ['[one]', '*[other]'], ['[one]', '*[other]']],
    it: [['[one]', '*[other]'], ['[one]', '*[other]'], ['[one]', '*[other]']],
    ja: [['*[other]'], ['*[other]'], ['*[other]']],
    ar: [['[one]', '[two]', '[few]', '*[other]'], ['[one]', '*[other]'], ['[one]', '[two]', '*[other]']],
  };
  it.each(CODIGOS)('%s', (codigo) => {
    const cat = Object.fromEntries(catalogo(ler(codigo, 'restauro-telas.ftl')).map((m) => [m.id, m.chaves]));
    expect([cat['contagem-fotos'], cat['ia-painel-titulo'], cat['salvar-seguir']]).toEqual(esperado[codigo]);
  });

  it('the two spelled-out Arabic forms carry no $qtd; few and other do', () => {
    const texto = ler('ar', 'restauro-telas.ftl');
    const bloco = (id) => texto.split(`${id} =`)[1].split('}\r\n')[0];
    for (const id of ['contagem-fotos', 'salvar-seguir']) {
      const linhas = bloco(id).split('\r\n');
      for (const l of linhas) {
        if (/\[(one|two)\]/.test(l)) expect(l).not.toContain('$qtd');
        if (/\[(few|other)\]/.test(l)) expect(l).toContain('$qtd');
      }
    }
  });
});

describe('engine messages the page shows', () => {
  const motor = CODIGOS.map((c) => ler(c, 'restauro.ftl'));
  const pronto = motor.every((t) => definicoes(t) > 0);
  it.skipIf(!pronto).each(CODIGOS)('%s has them, and shares no id with the screen file', (codigo) => {
    const ids = new Set(catalogo(ler(codigo, 'restauro.ftl')).map((m) => m.id));
    for (const id of ['pasta-restauradas', 'rel-antes', 'rel-depois', 'rel-restauradas']) expect(ids.has(id)).toBe(true);
    for (const m of catalogo(ler(codigo, 'restauro-telas.ftl'))) expect(ids.has(m.id)).toBe(false);
  });
});
