import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import {
  ajustes_padrao, apos_recomecar, apos_tirar, com_ajustes_proprios, destino_abertos, estado_inicial, faltando, falhas,
  ETAPAS, etapas_da_foto, mesma_previa, por_foto, porcento_baixar, porcento_lote, usando_em_todas,
} from '../../src/estado.js';

const A = { ...ajustes_padrao, desbotado: 0.3 };
const B = { ...ajustes_padrao, colorir: true };
const C = { ...ajustes_padrao, ampliar: 4 };
const fotos = (n) => Array.from({ length: n }, (_, i) => ({
  indice: i, nome: `f${i}.jpg`, caminho: `/f${i}.jpg`, bytes: 1,
}));

describe('removing a photo re-keys the own settings and keeps the shown photo', () => {
  it.each([
    {
      nome: 'the shown last photo removed: the one before is shown, its settings stay',
      antes: { n: 3, atual: 2, proprios: { 1: A, 2: B } }, k: 2,
      depois: { atual: 1, proprios: { 1: A } },
    },
    {
      nome: 'photo 0 removed while photo 2 is shown: the same photo, now 1, with its settings',
      antes: { n: 3, atual: 2, proprios: { 2: B } }, k: 0,
      depois: { atual: 1, proprios: { 1: B } },
    },
    {
      nome: 'a photo after the shown one removed: nothing moves before it',
      antes: { n: 4, atual: 1, proprios: { 0: A, 1: B, 3: C } }, k: 2,
      depois: { atual: 1, proprios: { 0: A, 1: B, 2: C } },
    },
    {
      nome: 'the shown photo removed in the middle: the next one takes its place',
      antes: { n: 3, atual: 1, proprios: { 1: A, 2: B } }, k: 1,
      depois: { atual: 1, proprios: { 1: B } },
    },
    {
      nome: 'the only photo removed',
      antes: { n: 1, atual: 0, proprios: { 0: A } }, k: 0,
      depois: { atual: 0, proprios: {} },
    },
  ])('$nome', ({ antes, k, depois }) => {
    const s = { ...estado_inicial(), fotos: fotos(antes.n), atual: antes.atual, proprios: antes.proprios };
    const nova = fotos(antes.n - 1);
    expect(apos_tirar(s, k, nova)).toEqual({ fotos: nova, ...depois });
  });
});

describe('own and shared settings', () => {
  it('an edit becomes the own settings of the shown photo, limited to the list', () => {
    const s = { ...estado_inicial(), fotos: fotos(2), atual: 5 };
    expect(com_ajustes_proprios(s, A)).toEqual({ proprios: { 1: A } });
  });

  it('usar_em_todas takes the shown settings as shared and drops every own one', () => {
    const s = { ...estado_inicial(), fotos: fotos(3), atual: 1, proprios: { 1: B, 2: C } };
    expect(usando_em_todas(s)).toEqual({ ajustes_todas: B, proprios: {} });
  });

  it('usar_em_todas on a photo without own settings keeps the shared ones', () => {
    const s = { ...estado_inicial(), fotos: fotos(2), atual: 0, proprios: { 1: C } };
    expect(usando_em_todas(s)).toEqual({ ajustes_todas: s.ajustes_todas, proprios: {} });
  });

  it('the shared settings start with scratches and faces off until the models answer', () => {
    expect(estado_inicial().ajustes_todas).toEqual({ ...ajustes_padrao, riscos: false, rostos: false });
  });

  it('porFoto lists own settings by ascending number, empty when there are none', () => {
    expect(por_foto({ 10: A, 2: B, 0: C })).toEqual([[0, C], [2, B], [10, A]]);
    expect(por_foto({})).toEqual([]);
  });

  it('recomecar empties photos and own settings but keeps the rest', () => {
    expect(apos_recomecar()).toEqual({
      fotos: [], proprios: {}, atual: 0, salvar: { tipo: 'escolhendo' }, tela: 'fotos',
    });
  });
});

describe('photos opened from outside', () => {
  it.each([
    ['fotos', 'escolhendo', 'juntar'],
    ['ajustar', 'escolhendo', 'juntar'],
    ['salvar', 'escolhendo', 'juntar'],
    ['salvar', 'erro', 'juntar'],
    ['salvar', 'gravando', 'guardar'],
    ['pronto', 'ok', 'recomecar'],
  ])('on %s with the save %s they are for %s', (tela, tipo, destino) => {
    expect(destino_abertos({ ...estado_inicial(), tela, salvar: { tipo } })).toBe(destino);
  });
});

describe('mesma_previa ignores only the upscale factor', () => {
  it.each([
    ['ampliar', 4, true],
    ['desbotado', 0.85, false],
    ['tirar_tom', true, false],
    ['recortar_borda', false, false],
    ['forca_rostos', 0.5, false],
  ])('changing %s', (campo, valor, igual) => {
    expect(mesma_previa(ajustes_padrao, { ...ajustes_padrao, [campo]: valor })).toBe(igual);
  });
});

describe('progress and results', () => {
  // A batch of eight photos as the real program reported it (the end-to-end
  // run, with the test networks), and a made-up one with every kind of stage.
  const ler = (nome) => JSON.parse(readFileSync(join(dirname(fileURLToPath(import.meta.url)), nome), 'utf8'));
  it.each(['lote-gravado.json', 'lote-sintetico.json'])('over the whole batch of %s the bar never goes back, and ends full', (nome) => {
    const lote = ler(nome);
    const ajustes_da = (i) => new Map(lote.porFoto).get(i) ?? lote.ajustes;
    const valores = lote.eventos.map((p) => porcento_lote(p, ajustes_da));
    const recuos = valores.flatMap((v, i) => (i > 0 && v < valores[i - 1]
      ? [`${JSON.stringify(lote.eventos[i - 1])} ${valores[i - 1]}% -> ${JSON.stringify(lote.eventos[i])} ${v}%`]
      : []));
    expect(recuos).toEqual([]);
    expect(valores[0]).toBe(0);
    expect(valores.at(-1)).toBe(100);
    // each photo stays within its share of the bar
    lote.eventos.forEach((p, i) => {
      if (p.feitos < p.total) {
        expect(valores[i]).toBeGreaterThanOrEqual(Math.floor((p.feitos / p.total) * 100));
        expect(valores[i]).toBeLessThan(((p.feitos + 1) / p.total) * 100);
      }
    });
  });

  it.each([
    // the next stage at its start is past the previous stage's end
    ['riscos near its end, then colour', [['riscos', 0.9], ['cor', 0], ['colorir', 0.8], ['ampliar', 0.1]]],
    // a stage the settings did not foresee does not move the bar back
    ['an unforeseen detector run', [['borda', 0], ['rostos', 0], ['rostos', 1], ['riscos', 0.2]]],
    ['an upscale given up', [['cor', 0], ['restaurando_rostos', 0.5], ['gravando', 0]]],
  ])('%s moves forward only', (_nome, etapas) => {
    const a = { ...ajustes_padrao, riscos: true, rostos: false, colorir: true, ampliar: 2 };
    const valores = etapas.map(([etapa, fracao]) => porcento_lote({ feitos: 0, total: 2, etapa, fracao }, () => a));
    expect(valores).toEqual([...valores].sort((x, y) => x - y));
  });

  it.each([
    [{ feitos: 1, etapa: 'abrindo', fracao: 0, total: 3 }, 33],
    [{ feitos: 1, etapa: 'gravando', fracao: 0, total: 2 }, 92],
    [{ feitos: 3, etapa: 'gravando', fracao: 0, total: 3 }, 100],
    [{ feitos: 3, etapa: 'gravando', fracao: 1, total: 3 }, 100],
    [{ feitos: 0, etapa: 'riscos', fracao: Number.NaN, total: 1 }, 42],
    [{ feitos: 0, etapa: 'desconhecida', fracao: 0.5, total: 1 }, 0],
    [{ feitos: 0, fracao: 0, total: 0 }, 0],
    [null, 0],
  ])('batch %j is at %d percent', (p, pct) => {
    // shared settings: open, border, faces, scratches, colour, faces again, write
    const a = { ...ajustes_padrao };
    expect(porcento_lote(p, () => a)).toBe(pct);
  });

  it('the stages follow the settings', () => {
    expect(etapas_da_foto({ ...ajustes_padrao, riscos: false, rostos: false, recortar_borda: false, desbotado: 0 }))
      .toEqual(['abrindo', 'gravando']);
    expect(etapas_da_foto({ ...ajustes_padrao, colorir: true, ampliar: 4 })).toEqual(ETAPAS);
  });

  it.each([
    [{ feitos: 512, total: 1024 }, 50],
    [{ feitos: 1, total: 3 }, 33],
    [{ feitos: 0, total: 0 }, 0],
    [null, 0],
  ])('download %j is at %d percent', (p, pct) => {
    expect(porcento_baixar(p)).toBe(pct);
  });

  it('failures are the items with a non-empty error, in order', () => {
    const itens = [{ erro: null }, { erro: 'a' }, { erro: '' }, { erro: 'b' }];
    expect(falhas({ itens })).toEqual([{ erro: 'a' }, { erro: 'b' }]);
  });

  it('missing tools keep the order asked', () => {
    const modelos = [
      { ferramenta: 'riscos', instalado: false },
      { ferramenta: 'rostos', instalado: true },
      { ferramenta: 'colorir', instalado: false },
    ];
    expect(faltando(modelos, ['colorir', 'rostos', 'riscos'])).toEqual(['colorir', 'riscos']);
    expect(faltando([], ['ampliar'])).toEqual(['ampliar']);
  });
});

describe('erro_comando', async () => {
  const { erro_comando } = await import('../../src/ponte.js');
  it.each([
    [{ codigo: 'falta_modelo', ferramenta: 'rostos', mensagem: 'falta' }, { codigo: 'falta_modelo', ferramenta: 'rostos', mensagem: 'falta' }],
    ['Command previa not found', { codigo: 'outro', mensagem: 'Command previa not found', ferramenta: null }],
    [null, { codigo: 'outro', mensagem: 'null', ferramenta: null }],
  ])('%j', (valor, esperado) => {
    expect(erro_comando(valor)).toEqual(esperado);
  });
});
