import { Check, Download, Images, Lock, Trash2 } from 'lucide-preact';
import { Icone } from './Icone.jsx';
import { Dica } from './Dica.jsx';
import { args_contagem, formatar_tamanho, nome_ferramenta, traduzir } from './mensagens.js';
import { TELAS, ia_disponivel } from './estado.js';
import { ICONE_FERRAMENTA } from './ferramentas.jsx';

const TITULOS = {
  fotos: 'passo-fotos', ajustar: 'passo-ajustar', salvar: 'passo-salvar', pronto: 'passo-pronto',
};

function subtitulo(s) {
  switch (s.tela) {
    case 'fotos':
      return s.fotos.length ? traduzir('contagem-fotos', args_contagem(s.fotos.length)) : '';
    case 'ajustar':
      return traduzir('passo-ajustar-sub');
    case 'salvar':
      if (s.salvar.tipo === 'gravando') return traduzir('passo-salvar-andamento');
      if (s.salvar.tipo === 'erro') return traduzir('passo-salvar-erro');
      return traduzir('passo-salvar-sub');
    default:
      return '';
  }
}

function ListaModelos({ modelos, ia, remover, pedir_ferramentas }) {
  return (
    <div class="caixa-trilho modelos">
      <div class="caixa-titulo">{traduzir('ia-titulo')}</div>
      {!ia && <div class="sem-ia">{traduzir('ia-sem-componente')}</div>}
      {modelos.map((m) => {
        const nome = nome_ferramenta(m.ferramenta);
        return (
          <div class="modelo" key={m.ferramenta} data-ferramenta={m.ferramenta}>
            <Icone i={ICONE_FERRAMENTA[m.ferramenta]} tam={13} />
            <span class="modelo-nome">{nome}</span>
            {m.instalado ? (
              <button
                type="button"
                class="modelo-acao"
                aria-label={traduzir('ia-apagar', { recurso: nome })}
                aria-describedby={`dica-${m.ferramenta}`}
                onClick={() => remover(m.ferramenta)}
              >
                <Icone i={Trash2} tam={12} />
              </button>
            ) : (
              <button
                type="button"
                class="modelo-acao"
                disabled={!ia}
                aria-label={traduzir('ia-baixar', { recurso: nome })}
                aria-describedby={`dica-${m.ferramenta}`}
                onClick={() => pedir_ferramentas([m.ferramenta])}
              >
                <Icone i={Download} tam={12} />
              </button>
            )}
            <Dica id={`dica-${m.ferramenta}`}>
              {traduzir(m.instalado ? 'ia-apagar-dica' : 'ia-baixar-dica', {
                tamanho: formatar_tamanho(m.instalado ? m.bytes_total : m.bytes_faltando),
              })}
            </Dica>
          </div>
        );
      })}
    </div>
  );
}

export function Trilho({ s, remover, pedir_ferramentas }) {
  const pos = TELAS.indexOf(s.tela);
  const sub = subtitulo(s);
  return (
    <aside class="trilho">
      <div class="trilho-titulo">{traduzir('trilho-titulo')}</div>
      <ol class="passos">
        {TELAS.map((t, i) => {
          const classe = i < pos ? 'feito' : i === pos ? 'atual' : 'afazer';
          return (
            <li key={t} class={`passo ${classe}`} aria-current={i === pos ? 'step' : undefined}>
              <span class="ponto">{i < pos ? <Icone i={Check} tam={13} traco={3} /> : i + 1}</span>
              <span class="passo-textos">
                <span class="passo-titulo">
                  {traduzir(TITULOS[t])}
                  {i < pos && <span class="so-leitor">{` ${traduzir('passo-feito')}`}</span>}
                </span>
                {i === pos && sub && <span class="passo-sub">{sub}</span>}
              </span>
            </li>
          );
        })}
      </ol>
      {s.fotos.length > 0 && pos > 0 && (
        <div class="originais" title={traduzir('trilho-originais-dica')}>
          <span class="originais-ic"><Icone i={Images} tam={18} /></span>
          <span class="originais-texto">
            <span class="originais-rotulo"><Icone i={Lock} tam={11} />{traduzir('trilho-originais')}</span>
            <span class="originais-qtd">{traduzir('contagem-fotos', args_contagem(s.fotos.length))}</span>
            <span class="originais-so">{traduzir('trilho-so-leitura')}</span>
          </span>
        </div>
      )}
      <div class="trilho-pe">
        {s.modelos.length > 0 && (
          <ListaModelos
            modelos={s.modelos}
            ia={ia_disponivel(s)}
            remover={remover}
            pedir_ferramentas={pedir_ferramentas}
          />
        )}
        <div class="caixa-trilho versao">
          <div class="caixa-titulo">{traduzir('sobre-versao', { versao: s.sobre?.versao ?? '' })}</div>
        </div>
      </div>
    </aside>
  );
}
