import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { ChevronDown, Languages } from 'lucide-preact';
import { Icone } from './Icone.jsx';
import { IDIOMAS, traduzir } from './mensagens.js';

/**
 * The language menu: a button and a list drawn by the page, so that the open
 * list follows the theme (a native select opens a toolkit popup in the web
 * view's own colours).
 */
export function MenuIdioma({ idioma, escolher }) {
  const [aberto, setAberto] = useState(false);
  const [ativo, setAtivo] = useState(0);
  const botao = useRef(null);
  const lista = useRef(null);
  // Letters typed in a row pick the next language whose label starts with them.
  const busca = useRef({ texto: '', ate: 0 });
  const rotulo = traduzir('tb-idioma');
  const atual = Math.max(0, IDIOMAS.findIndex((i) => i.codigo === idioma));

  const abrir = (i = atual) => {
    setAtivo(i);
    setAberto(true);
  };
  const fechar = (devolver = true) => {
    setAberto(false);
    if (devolver) botao.current?.focus();
  };
  const escolherIndice = (i) => {
    fechar();
    if (IDIOMAS[i].codigo !== idioma) escolher(IDIOMAS[i].codigo);
  };

  // Right after the list is drawn, not after the next frame: a key pressed or
  // a click outside that comes at once must already reach the list.
  useLayoutEffect(() => {
    if (!aberto) return undefined;
    lista.current?.focus();
    const fora = (e) => {
      if (!lista.current?.contains(e.target) && !botao.current?.contains(e.target)) fechar(false);
    };
    document.addEventListener('mousedown', fora, true);
    return () => document.removeEventListener('mousedown', fora, true);
  }, [aberto]);

  useEffect(() => {
    if (aberto) lista.current?.querySelector(`[data-i="${ativo}"]`)?.scrollIntoView?.({ block: 'nearest' });
  }, [aberto, ativo]);

  const procurar = (tecla) => {
    const agora = Date.now();
    const b = busca.current;
    b.texto = (agora < b.ate ? b.texto : '') + tecla.toLocaleLowerCase();
    b.ate = agora + 700;
    const n = IDIOMAS.length;
    // A repeated letter goes round the labels that start with it.
    const repetida = [...b.texto].every((c) => c === b.texto[0]);
    const alvo = repetida ? b.texto[0] : b.texto;
    const inicio = repetida || b.texto.length === 1 ? ativo + 1 : ativo;
    for (let k = 0; k < n; k++) {
      const i = (inicio + k) % n;
      if (IDIOMAS[i].rotulo.toLocaleLowerCase().startsWith(alvo)) return i;
    }
    return null;
  };

  const teclaBotao = (e) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      abrir();
    }
  };
  const teclaLista = (e) => {
    const n = IDIOMAS.length;
    const ir = (i) => {
      e.preventDefault();
      setAtivo((i + n) % n);
    };
    if (e.key === 'ArrowUp' && e.altKey) {
      e.preventDefault();
      escolherIndice(ativo);
      return;
    }
    if (e.key.length === 1 && e.key !== ' ' && !e.ctrlKey && !e.metaKey && !e.altKey) {
      const i = procurar(e.key);
      e.preventDefault();
      if (i != null) setAtivo(i);
      return;
    }
    switch (e.key) {
      case 'ArrowDown': ir(ativo + 1); break;
      case 'ArrowUp': ir(ativo - 1); break;
      case 'Home': ir(0); break;
      case 'End': ir(n - 1); break;
      case 'Enter':
      case ' ':
        e.preventDefault();
        escolherIndice(ativo);
        break;
      case 'Escape':
        e.preventDefault();
        e.stopPropagation();
        fechar();
        break;
      case 'Tab':
        fechar(false);
        break;
      default:
        break;
    }
  };

  return (
    <div class="menu-idioma">
      <button
        type="button"
        ref={botao}
        class="menu-idioma-botao"
        aria-haspopup="listbox"
        aria-expanded={aberto ? 'true' : 'false'}
        aria-controls={aberto ? 'lista-idiomas' : undefined}
        aria-label={`${rotulo}: ${IDIOMAS[atual].rotulo}`}
        onClick={() => (aberto ? fechar() : abrir())}
        onKeyDown={teclaBotao}
      >
        <Icone i={Languages} tam={15} />
        <span class="menu-idioma-nome" lang={IDIOMAS[atual].codigo}>{IDIOMAS[atual].rotulo}</span>
        <Icone i={ChevronDown} tam={12} />
      </button>
      {aberto && (
        <ul
          id="lista-idiomas"
          ref={lista}
          class="menu-idioma-lista"
          role="listbox"
          tabIndex={-1}
          aria-label={rotulo}
          aria-activedescendant={`idioma-${IDIOMAS[ativo].codigo}`}
          onKeyDown={teclaLista}
        >
          {IDIOMAS.map((i, k) => (
            <li
              key={i.codigo}
              id={`idioma-${i.codigo}`}
              data-i={k}
              role="option"
              lang={i.codigo}
              aria-selected={k === atual ? 'true' : 'false'}
              class={k === ativo ? 'ativo' : undefined}
              onMouseEnter={() => setAtivo(k)}
              onClick={() => escolherIndice(k)}
            >
              {i.rotulo}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
