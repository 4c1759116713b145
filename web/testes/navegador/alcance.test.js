// Windows smaller than the layout: large text settings zoom the page, so a
// 1024 x 600 screen at twice the text size gives the page 512 x 300 CSS px.
import { describe, it } from 'vitest';
import { usarNavegador } from './comum.js';
import { verificarAlcance } from './alcance.js';

const abrir = usarNavegador();

describe('windows smaller than the layout', () => {
  const casos = ['pt-BR', 'de', 'ar'].flatMap((idioma) => [[819, 448], [640, 400], [512, 300]]
    .map(([largura, altura]) => ({ largura, altura, idioma, espacamento: false })));
  it.each(casos)('$largura x $altura, $idioma: every control of every screen is reachable and seen when focused', async (caso) => {
    await verificarAlcance(abrir, caso);
  }, 120000);
});
