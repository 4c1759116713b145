// Windows smaller than the layout (large text settings zoom the page): every
// control of every screen can be scrolled into view and pressed, and the
// footer's main button is in view without scrolling.
import { describe, expect, it } from 'vitest';
import { percorrerTelas, usarNavegador } from './comum.js';

const abrir = usarNavegador();

/**
 * Runs in the page. For the footer's last button (the main one): whether it is
 * in view and not covered before anything scrolls. Then for every control:
 * scrolled into view, it lies inside the window and five points of it (centre
 * and near the middle of each edge) reach the control itself, not something over it or a
 * box that clips it.
 */
function foraDeAlcance() {
  const nome = (e) => `${e.tagName.toLowerCase()}.${e.className} "${(e.getAttribute('aria-label') ?? e.textContent).trim().slice(0, 30)}"`;
  const alcancado = (e) => {
    const r = e.getBoundingClientRect();
    if (r.left < -0.5 || r.top < -0.5 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5) return 'out of the window';
    const m = Math.min(4, r.width / 4, r.height / 4);
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    // mid-edges rather than corners, which rounded boxes leave out
    const pontos = [[x, y], [x, r.top + m], [x, r.bottom - m], [r.left + m, y], [r.right - m, y]];
    const fora = pontos.find(([x, y]) => {
      const alvo = document.elementFromPoint(x, y);
      return !alvo || !(alvo === e || e.contains(alvo));
    });
    if (!fora) return true;
    const alvo = document.elementFromPoint(...fora);
    return `${Math.round(fora[0])},${Math.round(fora[1])} reaches ${alvo ? nome(alvo) : 'nothing'}`;
  };
  const ruins = [];
  const camada = document.querySelector('.modal') ?? document.querySelector('.screen');
  const principal = camada.matches('.modal')
    ? camada.querySelector('.modal-botoes .btn:last-child')
    : camada.querySelector('.foot .end .btn:last-child');
  const primeiro = principal && alcancado(principal);
  if (principal && primeiro !== true) ruins.push(`main button not in view at first: ${nome(principal)}: ${primeiro}`);
  const controles = document.querySelectorAll('button, [href], input, select, [tabindex]:not([tabindex="-1"])');
  for (const e of controles) {
    if (e.closest('[inert]')) continue;
    const r = e.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) continue;
    e.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const a = alcancado(e);
    if (a !== true) ruins.push(`${nome(e)}: ${a}`);
  }
  return ruins;
}

describe('windows smaller than the layout', () => {
  const casos = [];
  for (const [largura, altura] of [[819, 448], [640, 400]]) {
    for (const idioma of ['pt-BR', 'de', 'ar']) casos.push({ largura, altura, idioma });
  }
  it.each(casos)('$largura x $altura, $idioma: every control of every screen is reachable', async ({ largura, altura, idioma }) => {
    const p = await abrir({ armazenado: { idioma }, instalados: ['rostos'] }, { largura, altura });
    const ruins = [];
    await percorrerTelas(p, async (tela) => {
      // The walk leaves each screen scrolled as it was: the check starts from the top.
      await p.pagina.evaluate(() => {
        for (const e of document.querySelectorAll('*')) if (e.scrollTop || e.scrollLeft) e.scrollTo(0, 0);
      });
      for (const r of await p.pagina.evaluate(foraDeAlcance)) ruins.push(`${tela}: ${r}`);
      if (largura === 640 && idioma !== 'pt-BR' && ['fotos', 'ajustar', 'painel'].includes(tela)) {
        await p.pagina.evaluate(() => {
          for (const e of document.querySelectorAll('*')) if (e.scrollTop || e.scrollLeft) e.scrollTo(0, 0);
        });
        await p.fotografar(`pequena-${tela}-${idioma}-${largura}x${altura}`);
      }
    });
    expect(ruins).toEqual([]);
  }, 90000);
});
