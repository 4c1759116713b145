// What a polite live region says while something makes progress: enough to
// follow it, not a flood of texts a screen reader would read one after another.
import { useEffect, useRef, useState } from 'preact/hooks';

/** The least time between two progress announcements. */
export const INTERVALO_ANUNCIO = 5000;

/**
 * The text for a polite live region that follows `texto`. Only a new `chave`
 * (the next photo, say) is told, and at most once every `intervalo` ms: a
 * change that comes sooner is told when the interval is up, as the text of
 * that moment. A text marked `final` goes out at once, and so does silence
 * (an empty text), which does not count as an announcement.
 */
export function useAnuncioEspacado(texto, chave, { final = false, intervalo = INTERVALO_ANUNCIO } = {}) {
  const [dito, setDito] = useState(texto);
  const ref = useRef(null);
  if (!ref.current) ref.current = { contada: undefined, quando: -Infinity, espera: null };
  const e = ref.current;
  e.texto = texto;
  e.chave = chave;
  useEffect(() => {
    const dizer = () => {
      clearTimeout(e.espera);
      e.espera = null;
      e.contada = e.chave;
      e.quando = Date.now();
      setDito(e.texto);
    };
    if (!texto) {
      // silence is no announcement: the next text goes out at once if it may
      clearTimeout(e.espera);
      e.espera = null;
      e.contada = undefined;
      setDito('');
      return;
    }
    if (final) {
      dizer();
      return;
    }
    if (chave === e.contada || e.espera) return;
    const falta = e.quando + intervalo - Date.now();
    if (falta <= 0) dizer();
    else e.espera = setTimeout(dizer, falta);
  }, [texto, chave, final]);
  useEffect(() => () => clearTimeout(e.espera), []);
  return dito;
}

const REGIAO = '[aria-live], [role="status"], [role="alert"]';
const ISOLAMENTO = /[\u2068\u2069]/g;

/**
 * Hands every new text of the live regions under `raiz` to `anunciar`, once
 * per change, for engines that do not pass live regions on to screen readers.
 * The regions keep their own pacing; this only repeats what they say.
 * Gives back the function that stops it.
 */
export function repassar_regioes(raiz, anunciar) {
  const ditos = new WeakMap();
  const regiao_de = (no) => (no.nodeType === 1 ? no : no.parentElement)?.closest(REGIAO) ?? null;
  const vigia = new MutationObserver((mudancas) => {
    const regioes = new Set();
    for (const m of mudancas) {
      const r = regiao_de(m.target);
      if (r) regioes.add(r);
      for (const n of m.addedNodes) {
        if (n.nodeType !== 1) continue;
        if (n.matches(REGIAO)) regioes.add(n);
        for (const x of n.querySelectorAll(REGIAO)) regioes.add(x);
      }
    }
    for (const r of regioes) {
      if (!r.isConnected || r.getAttribute('aria-live') === 'off') continue;
      const texto = r.textContent.replace(ISOLAMENTO, '').replace(/\s+/g, ' ').trim();
      if (texto && texto !== ditos.get(r)) anunciar(texto);
      ditos.set(r, texto);
    }
  });
  vigia.observe(raiz, { subtree: true, childList: true, characterData: true });
  return () => vigia.disconnect();
}
