// Where the keyboard focus goes when the control that held it goes away.
import { useEffect, useRef } from 'preact/hooks';

const FOCAVEIS = 'button:not(:disabled), [href], input:not(:disabled), select:not(:disabled), '
  + '[tabindex]:not([tabindex="-1"])';

/** The controls a Tab reaches inside an element, in order. */
export function focaveis(raiz) {
  return raiz ? [...raiz.querySelectorAll(FOCAVEIS)].filter((e) => !e.closest('[inert]')) : [];
}

/** True when the focus is nowhere useful: on the body, or on a control that is gone or disabled. */
export function foco_perdido(doc = globalThis.document) {
  const a = doc?.activeElement;
  return !a || a === doc.body || a === doc.documentElement || !a.isConnected || a.disabled === true
    || Boolean(a.closest?.('[inert]'));
}

/** Moves the focus to the element's `[data-foco]` control, else its first control, if it was lost. */
export function reaver_foco(raiz) {
  if (!raiz || !foco_perdido(raiz.ownerDocument)) return false;
  const alvo = raiz.querySelector('[data-foco]:not(:disabled)') ?? focaveis(raiz)[0];
  alvo?.focus();
  return Boolean(alvo);
}

/**
 * A ref for a part of the page whose controls take each other's place when
 * `chave` changes (start and stop buttons): if the focus was on the one that
 * left, it goes to the one that came (or where `mover` puts it).
 */
export function useFocoSeguro(chave, mover = reaver_foco) {
  const ref = useRef(null);
  const primeira = useRef(true);
  useEffect(() => {
    if (primeira.current) {
      primeira.current = false;
      return;
    }
    mover(ref.current);
  }, [chave]);
  return ref;
}
