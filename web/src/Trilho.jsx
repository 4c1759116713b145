import { Check, Download, Images, Lock, Trash2 } from 'lucide-preact';
import { Icone } from './Icone.jsx';
import { Dica } from './Dica.jsx';
import {
  args_contagem, formatar_tamanho, nome_ferramenta, sem_marcas, traduzir, traduzir_falado,
} from './mensagens.js';
import { exibir } from './exibir.js';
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
                aria-label={traduzir_falado('ia-apagar', { recurso: nome })}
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
                aria-label={traduzir_falado('ia-baixar', { recurso: nome })}
                aria-describedby={`dica-${m.ferramenta}`}
                onClick={() => pedir_ferramentas([m.ferramenta])}
              >
                <Icone i={Download} tam={12} />
              </button>
            )}
            <Dica id={`dica-${m.ferramenta}`}>
              {exibir(traduzir(m.instalado ? 'ia-apagar-dica' : 'ia-baixar-dica', {
                tamanho: formatar_tamanho(m.instalado ? m.bytes_total : m.bytes_faltando),
              }))}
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
      {/* A list styled without markers keeps its role only when it is given. */}
      <ol class="passos" role="list">
        {TELAS.map((t, i) => {
          const classe = i < pos ? 'feito' : i === pos ? 'atual' : 'afazer';
          const titulo = traduzir(TITULOS[t]);
          const sub_aqui = i === pos ? sub : '';
          // The dot, the title and the subtitle sit in boxes of their own, and
          // a screen reader would run their texts together ("2Before and
          // afterSee…"): it reads one sentence instead. The list tells the
          // step's position.
          let falado = titulo;
          if (i < pos) falado += ` ${traduzir('passo-feito')}`;
          if (sub_aqui) falado += `, ${sem_marcas(sub_aqui)}`;
          return (
            <li key={t} class={`passo ${classe}`} aria-current={i === pos ? 'step' : undefined}>
              <span class="ponto" aria-hidden="true">{i < pos ? <Icone i={Check} tam={13} traco={3} /> : i + 1}</span>
              <span class="passo-textos" aria-hidden="true">
                <span class="passo-titulo">{titulo}</span>
                {sub_aqui && <span class="passo-sub">{exibir(sub_aqui)}</span>}
              </span>
              <span class="so-leitor">{falado}</span>
            </li>
          );
        })}
      </ol>
      {s.fotos.length > 0 && pos > 0 && (
        <div class="originais-caixa">
          <div class="originais">
            <span class="originais-ic"><Icone i={Images} tam={18} /></span>
            <span class="originais-texto">
              <span class="originais-rotulo"><Icone i={Lock} tam={11} />{traduzir('trilho-originais')}</span>
              <span class="originais-qtd">{exibir(traduzir('contagem-fotos', args_contagem(s.fotos.length)))}</span>
              <span class="originais-so">{traduzir('trilho-so-leitura')}</span>
            </span>
          </div>
          {/* a tooltip that screen readers read as the badge's last line, not a stray title */}
          <Dica>{traduzir('trilho-originais-dica')}</Dica>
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
          <div class="caixa-titulo">{exibir(traduzir('sobre-versao', { versao: s.sobre?.versao ?? '' }))}</div>
        </div>
      </div>
    </aside>
  );
}
