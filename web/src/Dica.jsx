import { useEffect } from 'preact/hooks';

// A tooltip that shows while the pointer is over its control and while the
// control has the keyboard focus, so that keyboard users read it too. It comes
// right after a control that has its own name (aria-label), and inside one
// whose name is its content; a control names it with aria-describedby when
// screen readers should hear it, and one that only repeats its control's name
// is hidden from them (`oculta`).
//
// A shown tooltip stays while the pointer is over the tooltip itself, and
// Escape hides it without moving the focus; it shows again once its control
// has lost both the pointer and the focus and gets one of them back.

const aberta = (b) => getComputedStyle(b).clipPath === 'none';
const dono = (b) => (b.parentElement?.matches('button, [tabindex]') ? b.parentElement : b.previousElementSibling);
const ativa = (b) => {
  const d = dono(b);
  return b.matches(':hover') || Boolean(d && (d.matches(':hover') || d.matches(':focus-visible')));
};

const documentos = new WeakSet();

function vigiar(doc) {
  if (documentos.has(doc)) return;
  documentos.add(doc);
  doc.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    for (const b of doc.querySelectorAll('.balao:not([data-fechada])')) {
      if (aberta(b)) b.setAttribute('data-fechada', '');
    }
  }, true);
  // The pointer or the focus leaving a control ends the dismissal unless the
  // other one still holds it. Leaving the hidden tooltip does not count (it
  // went from under the pointer); every move is checked again once the page
  // has settled its hover state.
  const saiu = (e) => {
    for (const b of doc.querySelectorAll('.balao[data-fechada]')) {
      const d = dono(b);
      const dentro = (n) => n instanceof Node && (b.contains(n) || Boolean(d?.contains(n)));
      if (!d?.contains(e.target) || dentro(e.relatedTarget)) continue;
      const resta = e.type === 'focusout' ? b.matches(':hover') || Boolean(d?.matches(':hover')) : Boolean(d?.matches(':focus-visible'));
      if (!resta) b.removeAttribute('data-fechada');
    }
  };
  const rever = () => {
    for (const b of doc.querySelectorAll('.balao[data-fechada]')) {
      if (!ativa(b)) b.removeAttribute('data-fechada');
    }
  };
  doc.addEventListener('pointerout', saiu, true);
  doc.addEventListener('focusout', saiu, true);
  for (const tipo of ['pointerover', 'pointerout', 'focusin', 'focusout']) {
    doc.addEventListener(tipo, () => setTimeout(rever, 0), true);
  }
}

export function Dica({ id, oculta = false, children }) {
  useEffect(() => {
    if (typeof document !== 'undefined') vigiar(document);
  }, []);
  return <span class="balao" id={id} aria-hidden={oculta ? 'true' : undefined}>{children}</span>;
}
