// Reflow (400 % zoom: 320 CSS px wide) and the WCAG text spacing: every
// control of every screen still reachable, inside the window and seen when focused.
import { describe, it } from 'vitest';
import { usarNavegador } from './comum.js';
import { verificarAlcance } from './alcance.js';

const abrir = usarNavegador();

describe('reflow and text spacing', () => {
  const casos = [
    ...['pt-BR', 'de', 'ar'].map((idioma) => ({ largura: 320, altura: 256, idioma, espacamento: false })),
    ...[[640, 400], [512, 300]].map(([largura, altura]) => ({ largura, altura, idioma: 'pt-BR', espacamento: true })),
  ];
  it.each(casos)('$largura x $altura, $idioma, text spacing $espacamento: every control is reachable and seen when focused', async (caso) => {
    await verificarAlcance(abrir, caso);
  }, 120000);
});
