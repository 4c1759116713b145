import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  aplicar_idioma, args_contagem, formatar_numero, formatar_tamanho, ler_idioma, nome_do_caminho,
  IDIOMAS, normalizar_idioma, rotulo_etapa, texto_erro_baixar, traduzir, url_guia,
} from '../../src/mensagens.js';

const FSI = '\u2068';
const PDI = '\u2069';
const semMarcas = (t) => t.replace(/[\u2068\u2069]/g, '');

afterEach(() => {
  aplicar_idioma('pt-BR', false);
  vi.unstubAllGlobals();
});

describe('normalizar_idioma', () => {
  it.each([
    ['fr-CA', 'fr'],
    ['pt-AO', 'pt-PT'],
    ['pt-PT', 'pt-PT'],
    [' PT_pt ', 'pt-PT'],
    ['pt-MZ', 'pt-PT'],
    ['pt-TL', 'pt-PT'],
    ['pt', 'pt-BR'],
    ['pt_br', 'pt-BR'],
    ['pt-XX', 'pt-BR'],
    ['zh-CN', 'en'],
    ['en-GB', 'en'],
    ['ES-mx', 'es'],
    ['de-AT', 'de'],
    ['it', 'it'],
    ['ja-JP', 'ja'],
    ['ar-EG', 'ar'],
    ['', 'pt-BR'],
    ['   ', 'pt-BR'],
    [undefined, 'pt-BR'],
  ])('%j gives %s', (etiqueta, codigo) => {
    expect(normalizar_idioma(etiqueta)).toBe(codigo);
  });
});

describe('ler_idioma', () => {
  const armazenamento = (valor) => ({ getItem: (k) => (k === 'idioma' ? valor : null), setItem() {} });

  it.each([
    ['stored pt_br wins over the web view', 'pt_br', 'fr-CA', 'pt-BR'],
    ['nothing stored: the web view language', null, 'fr-CA', 'fr'],
    ['empty stored value: the web view language', '', 'pt-AO', 'pt-PT'],
    ['nothing stored and no tag', null, '', 'pt-BR'],
  ])('%s', (_nome, guardado, tag, esperado) => {
    vi.stubGlobal('localStorage', armazenamento(guardado));
    expect(ler_idioma(tag)).toBe(esperado);
  });

  it('storage that throws falls back to the web view language', () => {
    vi.stubGlobal('localStorage', { getItem() { throw new Error('negado'); } });
    expect(ler_idioma('zh-CN')).toBe('en');
  });
});

describe('aplicar_idioma', () => {
  it('sets language and direction and stores only when asked', () => {
    const raiz = {};
    const guardados = [];
    vi.stubGlobal('document', { documentElement: raiz });
    vi.stubGlobal('localStorage', { getItem: () => null, setItem: (k, v) => guardados.push([k, v]) });

    aplicar_idioma('ar', false);
    expect(raiz).toEqual({ lang: 'ar', dir: 'rtl' });
    expect(guardados).toEqual([]);

    aplicar_idioma('ja', true);
    expect(raiz).toEqual({ lang: 'ja', dir: 'ltr' });
    expect(guardados).toEqual([['idioma', 'ja']]);
    expect(traduzir('tb-fechar')).toBe('閉じる');
  });

  it('a storage failure while storing is ignored', () => {
    vi.stubGlobal('document', { documentElement: {} });
    vi.stubGlobal('localStorage', { setItem() { throw new Error('cheio'); } });
    expect(() => aplicar_idioma('de', true)).not.toThrow();
    expect(traduzir('tb-fechar')).toBe('Schließen');
  });
});

describe('formatar_tamanho', () => {
  it.each([
    ['pt-BR', 0, '0 B'],
    ['pt-BR', 1023, '1023 B'],
    ['pt-BR', 1024, '1,0 KB'],
    ['en', 1024, '1.0 KB'],
    ['pt-BR', 1536, '1,5 KB'],
    ['pt-BR', 102400, '100 KB'],
    // from 100 up the value is shown whole, so these model sizes lose their decimal
    ['pt-BR', 208044816, '198 MB'],
    ['pt-BR', 340489275, '325 MB'],
    ['pt-BR', 52428800, '50,0 MB'],
    ['pt-BR', 104805171, '99,9 MB'],
    ['pt-BR', 1099511627776, '1,0 TB'],
    ['pt-BR', 2048 * 1099511627776, '2.048 TB'],
    ['en', 2048 * 1099511627776, '2,048 TB'],
    ['ar', 1536, '1.5 KB'],
    ['de', 1536, '1,5 KB'],
  ])('%s: %d bytes give %s', (idioma, bytes, texto) => {
    aplicar_idioma(idioma, false);
    expect(formatar_tamanho(bytes)).toBe(texto);
  });
});

describe('formatar_numero and args_contagem', () => {
  it.each([
    ['pt-BR', '1.234'],
    ['en', '1,234'],
    ['de', '1.234'],
    ['ar', '1,234'],
    ['ja', '1,234'],
    ['fr', '1\u202f234'],
  ])('1234 in %s reads %s', (idioma, texto) => {
    aplicar_idioma(idioma, false);
    expect(formatar_numero(1234)).toBe(texto);
  });

  it('gives the count as a number and as a formatted text', () => {
    aplicar_idioma('pt-BR', false);
    expect(args_contagem(12345)).toEqual({ n: 12345, qtd: '12.345' });
  });
});

describe('nome_do_caminho', () => {
  it.each([
    ['C:\\Fotos\\vovó.jpg', 'vovó.jpg'],
    ['/home/ana/fotos/casamento.png', 'casamento.png'],
    ['/home/ana/fotos/', 'fotos'],
    ['D:/misto\\pasta/ultima.tif', 'ultima.tif'],
    ['sozinha.bmp', 'sozinha.bmp'],
    ['/', '/'],
    ['', ''],
  ])('%j gives %j', (caminho, nome) => {
    expect(nome_do_caminho(caminho)).toBe(nome);
  });
});

describe('rotulo_etapa', () => {
  it.each([
    ['pt-BR', 'restaurando_rostos', 'Restaurando os rostos'],
    ['pt-BR', 'abrindo', 'Abrindo a foto'],
    ['en', 'restaurando_rostos', 'Restoring the faces'],
    ['ja', 'gravando', '保存しています'],
  ])('%s %s', (idioma, etapa, texto) => {
    aplicar_idioma(idioma, false);
    expect(rotulo_etapa(etapa)).toBe(texto);
  });
});

describe('url_guia', () => {
  it.each([
    ['pt-BR', 'https://ormelle.example/guias/como-digitalizar-fotos-antigas'],
    ['pt-PT', 'https://ormelle.example/pt-pt/guias/como-digitalizar-fotos-antigas'],
    ['en', 'https://ormelle.example/en/guias/como-digitalizar-fotos-antigas'],
    ['ar', 'https://ormelle.example/ar/guias/como-digitalizar-fotos-antigas'],
  ])('%s', (idioma, url) => {
    aplicar_idioma(idioma, false);
    expect(url_guia('como-digitalizar-fotos-antigas')).toBe(url);
  });
});

describe('traduzir', () => {
  it('gives the id when no language has it', () => {
    aplicar_idioma('fr', false);
    expect(traduzir('nao-existe-em-lugar-nenhum')).toBe('nao-existe-em-lugar-nenhum');
  });

  it('wraps placeables in isolation marks, but not plain texts', () => {
    expect(traduzir('passo-n', { n: 1, total: 4 })).toBe(`Passo ${FSI}1${PDI} de ${FSI}4${PDI}`);
    expect(traduzir('dialogo-fotos')).toBe('Fotos');
  });

  it('raises when a variable of the message is not given', () => {
    expect(() => traduzir('passo-n', { n: 1 })).toThrow();
  });

  it('formats number arguments with the locale of the language', () => {
    aplicar_idioma('pt-BR', false);
    expect(semMarcas(traduzir('sobre-versao', { versao: 1234 }))).toBe('Versão 1.234');
  });
});

describe('plural selection', () => {
  const contagem = (idioma, id, n) => {
    aplicar_idioma(idioma, false);
    return semMarcas(traduzir(id, args_contagem(n)));
  };

  it.each([
    ['ar', 'contagem-fotos', 1, 'صورة واحدة'],
    ['ar', 'contagem-fotos', 2, 'صورتان'],
    ['ar', 'contagem-fotos', 5, '5 صور'],
    ['ar', 'contagem-fotos', 11, '11 صورة'],
    ['ar', 'contagem-fotos', 100, '100 صورة'],
    ['ar', 'salvar-seguir', 2, 'ترميم صورتين'],
    ['ar', 'salvar-seguir', 7, 'ترميم الصور: 7'],
    ['fr', 'contagem-fotos', 0, '0 photo'],
    ['fr', 'contagem-fotos', 1, '1 photo'],
    ['fr', 'contagem-fotos', 2, '2 photos'],
    ['en', 'contagem-fotos', 0, '0 photos'],
    ['en', 'contagem-fotos', 1, '1 photo'],
    ['en', 'contagem-fotos', 1500, '1,500 photos'],
    ['ja', 'contagem-fotos', 1, '写真 1 枚'],
    ['ja', 'contagem-fotos', 3, '写真 3 枚'],
    ['pt-BR', 'contagem-fotos', 1, '1 foto'],
    ['pt-BR', 'contagem-fotos', 0, '0 fotos'],
    ['pt-BR', 'salvar-seguir', 1, 'Restaurar 1 foto'],
    ['pt-BR', 'salvar-seguir', 2000, 'Restaurar 2.000 fotos'],
    ['pt-PT', 'contagem-fotos', 1, '1 fotografia'],
  ])('%s %s n=%d', (idioma, id, n, texto) => {
    expect(contagem(idioma, id, n)).toBe(texto);
  });

  it.each([
    ['ar', 1, 'تنزيل ميزة الذكاء الاصطناعي'],
    ['ar', 2, 'تنزيل ميزات الذكاء الاصطناعي'],
    ['pt-BR', 1, 'Baixar o recurso de IA'],
    ['pt-BR', 3, 'Baixar os recursos de IA'],
  ])('ia-painel-titulo in %s with n=%d', (idioma, n, texto) => {
    aplicar_idioma(idioma, false);
    expect(traduzir('ia-painel-titulo', { n })).toBe(texto);
  });

  it('the Arabic dual spells the number and carries no digits', () => {
    expect(contagem('ar', 'contagem-fotos', 2)).not.toMatch(/[0-9٠-٩]/);
  });

  it('Arabic counts use Latin digits', () => {
    expect(contagem('ar', 'contagem-fotos', 15)).toBe('15 صورة');
  });
});

describe('the panel text of a failed download', () => {
  // The engine's real texts, as the native side sends them, and a failure of
  // another kind; each keeps its own advice and nothing is added.
  const codigos = IDIOMAS.map((i) => i.codigo);
  it.each(codigos)('%s gives the failure as it comes, with one full stop', (codigo) => {
    aplicar_idioma(codigo, false);
    const ponto = codigo === 'ja' ? '。' : '.';
    const rede = traduzir('erro-baixar', { arquivo: 'lama.onnx', erro: 'timeout' });
    const diferente = traduzir('erro-download-diferente', { arquivo: 'lama.onnx' });
    const http = traduzir('erro-baixar-http', { arquivo: 'lama.onnx', erro: 'http status: 404', endereco: 'https://m.test/v1/lama/lama.onnx' });
    for (const t of [rede, diferente, http]) expect(t).not.toMatch(/^erro-/);
    for (const erro of [rede, `${rede}.`, diferente, http, 'disco cheio']) {
      const t = semMarcas(texto_erro_baixar(erro));
      const corpo = semMarcas(erro).replace(/[\s.。]+$/u, '');
      expect(t).toBe(`${semMarcas(traduzir('ia-painel-erro', { erro: corpo }))}${ponto}`);
    }
  });

  it('says a damaged file and a refused address without network advice', () => {
    aplicar_idioma('en', false);
    const diferente = traduzir('erro-download-diferente', { arquivo: 'lama.onnx' });
    expect(semMarcas(texto_erro_baixar(diferente)))
      .toBe('Could not download: the file lama.onnx arrived different from what was expected and was discarded. Try again.');
    const http = traduzir('erro-baixar-http', { arquivo: 'lama.onnx', erro: 'http status: 404', endereco: 'http://127.0.0.1:8765/lama/lama.onnx' });
    expect(semMarcas(texto_erro_baixar(http)))
      .toBe('Could not download: the server did not deliver lama.onnx (http status: 404): http://127.0.0.1:8765/lama/lama.onnx.');
    aplicar_idioma('pt-BR', false);
  });
});
