/**
 * A segmented control that holds one choice out of a few: a radio group named
 * by the visible label whose id is `rotulo`. Only the chosen segment is in the
 * Tab order; the arrow keys go to the next or previous segment that can be
 * chosen (round the ends, following the reading direction) and choose it, as
 * in any radio group.
 */
export function Segmentos({ class: classe = '', rotulo, valor, opcoes, escolher }) {
  const livres = opcoes.filter((o) => !o.desativada);
  const parada = livres.some((o) => o.valor === valor) ? valor : livres[0]?.valor;

  const tecla = (e) => {
    const passos = { ArrowDown: 1, ArrowUp: -1, ArrowRight: 1, ArrowLeft: -1 };
    let passo = passos[e.key];
    if (!passo) return;
    e.preventDefault();
    if (e.key.startsWith('ArrowL') || e.key.startsWith('ArrowR')) {
      if (getComputedStyle(e.currentTarget).direction === 'rtl') passo = -passo;
    }
    const botoes = [...e.currentTarget.parentElement.querySelectorAll('button')];
    const n = botoes.length;
    const i = botoes.indexOf(e.currentTarget);
    for (let k = 1; k < n; k++) {
      const j = (((i + passo * k) % n) + n) % n;
      if (!opcoes[j].desativada) {
        // the focus moves first: a choice that opens a panel hands it back here
        botoes[j].focus();
        if (opcoes[j].valor !== valor) escolher(opcoes[j].valor);
        return;
      }
    }
  };

  return (
    <div class={`seg ${classe}`.trim()} role="radiogroup" aria-labelledby={rotulo}>
      {opcoes.map((o) => (
        <button
          type="button"
          key={o.valor}
          role="radio"
          aria-checked={o.valor === valor ? 'true' : 'false'}
          tabIndex={o.valor === parada ? 0 : -1}
          disabled={o.desativada}
          {...o.dados}
          onKeyDown={tecla}
          onClick={() => escolher(o.valor)}
        >
          {o.texto}
        </button>
      ))}
    </div>
  );
}
