// A tooltip that shows while the pointer is over its control and while the
// control has the keyboard focus, so that keyboard users read it too. It sits
// inside the control; the control names it with aria-describedby when screen
// readers should hear it.
export function Dica({ id, children }) {
  return <span class="balao" id={id}>{children}</span>;
}
