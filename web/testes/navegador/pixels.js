// Contrast read from the pixels of screenshots, as a person sees the page.
import { PNG } from 'playwright-core/lib/utilsBundle';

const linear = (v) => {
  const c = v / 255;
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
};
export const luminancia = (r, g, b) => 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
export function contraste(a, b) {
  const [claro, escuro] = a > b ? [a, b] : [b, a];
  return (claro + 0.05) / (escuro + 0.05);
}

/** A CSS colour "rgb(r, g, b)" or "rgba(r, g, b, a)" over an opaque one, as luminance. */
export function luminanciaCss(cor, fundo = 'rgb(255, 255, 255)') {
  const [r, g, b, a = 1] = cor.match(/[\d.]+/g).map(Number);
  const [fr, fg, fb] = fundo.match(/[\d.]+/g).map(Number);
  return luminancia(r * a + fr * (1 - a), g * a + fg * (1 - a), b * a + fb * (1 - a));
}

/** The pixels of a box of the page (CSS pixels, device scale 1), with a margin, inside the window. */
export async function recorte(pagina, caixa, margem = 6) {
  const v = pagina.viewportSize();
  const x = Math.max(0, Math.floor(caixa.x - margem));
  const y = Math.max(0, Math.floor(caixa.y - margem));
  const clip = {
    x, y,
    width: Math.min(v.width, Math.ceil(caixa.x + caixa.width + margem)) - x,
    height: Math.min(v.height, Math.ceil(caixa.y + caixa.height + margem)) - y,
  };
  return PNG.sync.read(await pagina.screenshot({ clip, animations: 'disabled', caret: 'hide' }));
}

/** How many pixels of two pictures of the same place differ by at least `minimo`:1. */
export function pixelsContrastantes(a, b, minimo = 3) {
  let n = 0;
  for (let i = 0; i < a.data.length; i += 4) {
    const la = luminancia(a.data[i], a.data[i + 1], a.data[i + 2]);
    const lb = luminancia(b.data[i], b.data[i + 1], b.data[i + 2]);
    if (contraste(la, lb) >= minimo) n += 1;
  }
  return n;
}

/** The area a 2 px line round a box covers (the least a focus ring or a state mark must change). */
export const perimetro2px = (caixa) => 4 * (caixa.width + caixa.height);
