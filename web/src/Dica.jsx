// A tooltip that shows while the pointer is over its control and while the
// control has the keyboard focus, so that keyboard users read it too. It comes
// right after a control that has its own name (aria-label), and inside one
// whose name is its content; a control names it with aria-describedby when
// screen readers should hear it.
export function Dica({ id, children }) {
  return <span class="balao" id={id}>{children}</span>;
}
