// Checks of a window smaller than the layout, shared by the reach and the
// reflow tests: every control of every screen can be scrolled into view and
// pressed, no label is cut, the footer's main button is in view without
// scrolling, and the control that Tab reaches is never hidden, by the pinned
// footer or by the window's edge. Each screen is checked in the light and the
// dark theme on the same page.
import { expect } from 'vitest';
import { ateParar, focoNoTopo, percorrerTelas } from './comum.js';

// The WCAG text spacing: what a reader's style sheet may impose on the page.
const ESPACAMENTO = `* { line-height: 1.5 !important; letter-spacing: .12em !important; word-spacing: .16em !important; }
p { margin-bottom: 2em !important; }`;

/**
 * Runs in the page. For the footer's last button (the main one): whether it is
 * in view and not covered before anything scrolls. Then for every control:
 * its label fits it, and scrolled into view, it lies inside the window and five
 * points of it (centre and near the middle of each edge) reach the control
 * itself, not something over it or a box that clips it. Texts of the model
 * panel are never cut with an ellipsis.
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
    if (e.matches('.btn, .seg button, .escolha, .link') && e.scrollWidth > e.clientWidth + 1) ruins.push(`${nome(e)}: its label is cut`);
    e.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const a = alcancado(e);
    if (a !== true) ruins.push(`${nome(e)}: ${a}`);
  }
  for (const e of document.querySelectorAll('.modal *')) {
    if (getComputedStyle(e).textOverflow === 'ellipsis' && e.scrollWidth > e.clientWidth + 1) ruins.push(`${nome(e)}: cut with an ellipsis`);
  }
  return ruins;
}

/**
 * Runs in the page after each Tab. Whether the focused control can be seen:
 * the part of it inside the window is all of it (or, for a control larger than
 * half the window, at least half the window), and five points of that part
 * reach the control, not the pinned footer or another box over it.
 */
function focoEscondido() {
  const e = document.activeElement;
  if (!e || e === document.body || e.hasAttribute('data-tab-visto')) return { fim: true };
  e.setAttribute('data-tab-visto', '');
  // the before/after control is drawn invisible over its view: the view is what is seen
  const caixa = getComputedStyle(e).opacity === '0' ? e.parentElement : e;
  const nome = `${e.tagName.toLowerCase()}.${e.className} "${(e.getAttribute('aria-label') ?? e.textContent).trim().slice(0, 30)}"`;
  const r = caixa.getBoundingClientRect();
  const x0 = Math.max(r.left, 0);
  const x1 = Math.min(r.right, innerWidth);
  const y0 = Math.max(r.top, 0);
  const y1 = Math.min(r.bottom, innerHeight);
  if (x1 - x0 < Math.min(r.width, innerWidth / 2) - 0.5 || y1 - y0 < Math.min(r.height, innerHeight / 2) - 0.5) {
    return { ruim: `${nome}: partly off the window (${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}x${Math.round(r.height)})` };
  }
  const m = Math.min(4, (x1 - x0) / 4, (y1 - y0) / 4);
  const x = (x0 + x1) / 2;
  const y = (y0 + y1) / 2;
  for (const [px, py] of [[x, y], [x, y0 + m], [x, y1 - m], [x0 + m, y], [x1 - m, y]]) {
    const alvo = document.elementFromPoint(px, py);
    if (!alvo || !(caixa === alvo || caixa.contains(alvo))) {
      const quem = alvo ? `${alvo.tagName.toLowerCase()}.${alvo.className}` : 'nothing';
      return { ruim: `${nome}: covered at ${Math.round(px)},${Math.round(py)} by ${quem}` };
    }
  }
  return {};
}

/** Tabs from the top of the page round every control, and lists those the focus hides. */
async function tabEscondidos(pagina) {
  await focoNoTopo(pagina, 'data-tab-visto');
  const ruins = [];
  for (let i = 0; i < 80; i++) {
    await pagina.keyboard.press('Tab');
    await pagina.evaluate(ateParar);
    const v = await pagina.evaluate(focoEscondido);
    if (v.fim) break;
    if (v.ruim) ruins.push(v.ruim);
  }
  return ruins;
}

const aoTopo = () => {
  for (const e of document.querySelectorAll('*')) if (e.scrollTop || e.scrollLeft) e.scrollTo(0, 0);
};

/** Walks every screen at the case's size, language and spacing, and expects nothing out of reach. */
export async function verificarAlcance(abrir, {
  largura, altura, idioma, espacamento,
}) {
  const p = await abrir({ armazenado: { idioma }, instalados: ['rostos'] }, { largura, altura });
  if (espacamento) await p.pagina.addStyleTag({ content: ESPACAMENTO });
  const ruins = [];
  // the Tab walk where the footer is pinned over a scrolling stage
  const tabular = altura < 560 || largura <= 600;
  await percorrerTelas(p, async (tela) => {
    for (const escuro of [false, true]) {
      await p.pagina.emulateMedia({ colorScheme: escuro ? 'dark' : 'light' });
      const tema = escuro ? 'escuro' : 'claro';
      // The walk leaves each screen scrolled as it was: the check starts from the top.
      await p.pagina.evaluate(aoTopo);
      for (const r of await p.pagina.evaluate(foraDeAlcance)) ruins.push(`${tela}, ${tema}: ${r}`);
      if (tabular) for (const r of await tabEscondidos(p.pagina)) ruins.push(`${tela}, ${tema}, Tab: ${r}`);
    }
    await p.pagina.emulateMedia({ colorScheme: 'light' });
    if (largura <= 640 && !espacamento && ['ajustar', 'ajustar-erro', 'painel'].includes(tela)) {
      await p.pagina.evaluate(aoTopo);
      await p.fotografar(`pequena-${tela}-${idioma}-${largura}x${altura}`);
    }
  }, { previas: true });
  expect(ruins).toEqual([]);
}
