import { Moon, ShieldCheck, Sun } from 'lucide-preact';
import { Icone } from './Icone.jsx';
import { Dica } from './Dica.jsx';
import { traduzir } from './mensagens.js';
import { MenuIdioma } from './MenuIdioma.jsx';
import { controle_janela } from './ponte.js';
import logo from './logo.svg';

function Glifo({ children }) {
  return (
    <svg width="10" height="10" viewBox="0 0 10 10" fill="none" stroke="currentColor" stroke-width="1" aria-hidden="true">
      {children}
    </svg>
  );
}

export function BarraTitulo({ inerte, idioma, escuro, escolher_idioma, alternar_tema }) {
  return (
    <header class="barra" data-arrastar="true" inert={inerte}>
      <div class="marca" data-arrastar="true">
        <img class="logo" src={logo} alt="" draggable={false} />
        <span class="wordmark">Ormelle</span>
      </div>
      <span class="barra-sep" />
      <span class="selo">
        <Icone i={ShieldCheck} tam={13} />
        <span>{traduzir('tb-selo')}</span>
      </span>
      <div class="barra-acoes" data-arrastar="true">
        <MenuIdioma idioma={idioma} escolher={escolher_idioma} />
        <button
          type="button"
          class="botao-tema"
          aria-label={traduzir('tb-tema-escuro')}
          aria-pressed={escuro ? 'true' : 'false'}
          onClick={alternar_tema}
        >
          <Icone i={escuro ? Sun : Moon} tam={15} />
        </button>
        <Dica>{traduzir('tb-tema')}</Dica>
      </div>
      <div class="janela">
        <button type="button" aria-label={traduzir('tb-minimizar')} onClick={() => controle_janela('minimizar')}>
          <Glifo><path d="M0 5h10" /></Glifo>
        </button>
        <button type="button" aria-label={traduzir('tb-maximizar')} onClick={() => controle_janela('maximizar')}>
          <Glifo><rect x="0.5" y="0.5" width="9" height="9" /></Glifo>
        </button>
        <button type="button" class="fechar" aria-label={traduzir('tb-fechar')} onClick={() => controle_janela('fechar')}>
          <Glifo><path d="M0 0l10 10M10 0L0 10" /></Glifo>
        </button>
      </div>
    </header>
  );
}
