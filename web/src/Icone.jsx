// Line icons: 24-unit drawings stroked in the current text colour.
export function Icone({ i: Desenho, tam = 16, traco = 2, flip = false, class: classe = '' }) {
  return (
    <Desenho
      size={tam}
      strokeWidth={traco}
      aria-hidden="true"
      class={`ic${flip ? ' flip' : ''}${classe ? ` ${classe}` : ''}`}
    />
  );
}
