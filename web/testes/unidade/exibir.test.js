import { describe, expect, it } from 'vitest';
import { exibir } from '../../src/exibir.js';
import { aplicar_idioma, args_contagem, traduzir } from '../../src/mensagens.js';

// The rendered tree as markup, enough to see where each isolated run lies.
const forma = (v) => (typeof v === 'string' ? v
  : `<${v.type}>${[].concat(v.props.children ?? []).map(forma).join('')}</${v.type}>`);

describe('exibir', () => {
  it.each([
    ['a text without marks stays a text', 'Fotos', 'Fotos'],
    ['each marked run becomes a bdi', 'Passo \u20681\u2069 de \u20684\u2069', '<span>Passo <bdi>1</bdi> de <bdi>4</bdi></span>'],
    ['nested runs nest', 'Restaurar \u2068\u20683\u2069 fotos\u2069', '<span>Restaurar <bdi><bdi>3</bdi> fotos</bdi></span>'],
    ['an empty run stays a run', 'Versão \u2068\u2069', '<span>Versão <bdi></bdi></span>'],
    ['a stray closing mark is dropped', 'a\u2069b', '<span>ab</span>'],
    ['an unclosed run ends with the text', 'a \u2068b', '<span>a <bdi>b</bdi></span>'],
  ])('%s', (_, texto, esperado) => {
    expect(forma(exibir(texto))).toBe(esperado);
  });

  it('keeps every character of a formatted message but the marks, in Arabic too', () => {
    for (const idioma of ['pt-BR', 'ar']) {
      aplicar_idioma(idioma, false);
      const t = traduzir('salvar-seguir', args_contagem(3));
      const sem = forma(exibir(t)).replace(/<\/?(span|bdi)>/g, '');
      expect(sem).toBe(t.replace(/[\u2068\u2069]/g, ''));
      expect(forma(exibir(t))).toContain('<bdi>');
    }
    aplicar_idioma('pt-BR', false);
  });
});
