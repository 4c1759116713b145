import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import {
  Download, Info, ShieldCheck, Sparkles, X,
} from 'lucide-preact';
import { Icone } from './Icone.jsx';
import { CaixaErro } from './CaixaErro.jsx';
import { BarraProgresso } from './BarraProgresso.jsx';
import {
  descricao_ferramenta, formatar_tamanho, nome_ferramenta, sem_marcas, texto_erro_baixar, traduzir,
} from './mensagens.js';
import { exibir } from './exibir.js';
import { focaveis, foco_perdido, reaver_foco } from './foco.js';
import { instalado, porcento_baixar } from './estado.js';
import { invocar, ouvir } from './ponte.js';
import { ICONE_FERRAMENTA } from './ferramentas.jsx';

// `servidor`: where the download goes (a host); null when this copy has no
// model server set up; undefined while that is not known.
export function PainelRecursos({
  pedido, modelos, servidor, definir_modelos, fechar,
}) {
  const sem_servidor = servidor === null;
  const [baixando, setBaixando] = useState(false);
  const [progresso, setProgresso] = useState(null);
  const [erro, setErro] = useState(null);
  const painel = useRef(null);
  const estado = useRef({ baixando, fechar });
  estado.current = { baixando, fechar };

  // The panel takes the focus when it opens and gives it back to the control
  // that opened it when it closes; Escape closes it as "not now" does. Done
  // right after the panel is drawn, so that a key pressed at once reaches it.
  useLayoutEffect(() => {
    const doc = painel.current.ownerDocument;
    const abridor = pedido.abridor ?? null;
    focaveis(painel.current)[0]?.focus();
    const tecla = (e) => {
      if (e.key === 'Escape' && !estado.current.baixando) {
        e.preventDefault();
        estado.current.fechar(false);
      }
    };
    doc.addEventListener('keydown', tecla);
    return () => {
      doc.removeEventListener('keydown', tecla);
      // After the page behind is live again.
      setTimeout(() => {
        if (!foco_perdido(doc)) return;
        if (abridor && abridor !== doc.body && abridor.isConnected && !abridor.disabled) abridor.focus();
        else reaver_foco(doc.querySelector('.palco'));
      }, 0);
    };
  }, []);

  // The download and cancel buttons take each other's place.
  useEffect(() => {
    const raiz = painel.current;
    if (!raiz.contains(raiz.ownerDocument.activeElement) || foco_perdido(raiz.ownerDocument)) reaver_foco(raiz);
  }, [baixando]);

  // Tab and Shift+Tab go round the panel's own controls.
  const prender_tab = (e) => {
    if (e.key !== 'Tab') return;
    const lista = focaveis(painel.current);
    if (!lista.length) return;
    const i = lista.indexOf(e.target);
    const proximo = e.shiftKey
      ? (i <= 0 ? lista[lista.length - 1] : null)
      : (i < 0 || i === lista.length - 1 ? lista[0] : null);
    if (proximo) {
      e.preventDefault();
      proximo.focus();
    }
  };

  useEffect(() => {
    let vivo = true;
    let parar = null;
    ouvir('baixando', (p) => setProgresso(p)).then((fim) => {
      if (vivo) parar = fim;
      else fim?.();
    }, () => {});
    return () => {
      vivo = false;
      parar?.();
    };
  }, []);

  const linhas = modelos.filter((m) => pedido.ferramentas.includes(m.ferramenta));
  const total = linhas.reduce((soma, m) => soma + m.bytes_faltando, 0);
  const licencas = [...new Set(linhas.flatMap((m) => m.licencas ?? []))];
  const linha = progresso?.esperando
    ? traduzir('ia-painel-esperando', { recurso: nome_ferramenta(progresso.ferramenta) })
    : progresso
    ? traduzir('ia-painel-progresso', {
      recurso: nome_ferramenta(progresso.ferramenta),
      feitos: formatar_tamanho(progresso.feitos),
      total: formatar_tamanho(progresso.total),
    })
    : traduzir('comecando');

  const baixar = () => {
    setBaixando(true);
    setErro(null);
    setProgresso(null);
    invocar('baixar_modelos', { ferramentas: pedido.ferramentas }).then(
      (novos) => {
        definir_modelos(novos);
        fechar(pedido.ferramentas.every((f) => instalado(novos, f)));
      },
      (rej) => {
        const texto = rej && typeof rej === 'object' && 'mensagem' in rej ? String(rej.mensagem) : String(rej);
        if (texto !== 'cancelado') setErro(texto);
        setBaixando(false);
        setProgresso(null);
      },
    );
  };

  return (
    <div
      class="modal on"
      role="dialog"
      aria-modal="true"
      aria-label={traduzir('ia-painel-aria')}
      ref={painel}
      onKeyDown={prender_tab}
      onClick={(e) => {
        if (e.target === e.currentTarget && !baixando) fechar(false);
      }}
    >
      <div class="card modal-painel">
        <div class="modal-cab">
          <span class="modal-ic"><Icone i={Sparkles} tam={20} /></span>
          <div class="modal-titulos">
            <h2 class="h3">{exibir(traduzir('ia-painel-titulo', { n: linhas.length }))}</h2>
            <p class="muted small modal-sub">{traduzir('ia-painel-sub')}</p>
          </div>
          <button
            type="button"
            class="modal-fechar"
            aria-label={traduzir('tb-fechar')}
            disabled={baixando}
            onClick={() => fechar(false)}
          >
            <Icone i={X} tam={16} />
          </button>
        </div>
        <div class="modal-corpo">
          <ul class="itens">
            {linhas.map((m) => (
              <li class="item" key={m.ferramenta} data-ferramenta={m.ferramenta}>
                <span class="item-ic"><Icone i={ICONE_FERRAMENTA[m.ferramenta]} tam={16} /></span>
                <span class="item-t">
                  <b>{nome_ferramenta(m.ferramenta)}</b>
                  <span>{descricao_ferramenta(m.ferramenta)}</span>
                </span>
                <bdi class="item-d num">{formatar_tamanho(m.bytes_faltando)}</bdi>
              </li>
            ))}
          </ul>
          <div class="nota modal-nota">
            <Icone i={ShieldCheck} tam={16} />
            <span>
              {exibir(traduzir('ia-painel-nota', { licencas: licencas.join(', ') }))}
              {typeof servidor === 'string' && ' '}
              {typeof servidor === 'string' && exibir(traduzir('ia-painel-origem', { servidor }))}
            </span>
          </div>
          {sem_servidor && (
            <div class="nota modal-nota modal-sem-servidor">
              <Icone i={Info} tam={16} />
              <span>{traduzir('ia-painel-sem-servidor')}</span>
            </div>
          )}
          {baixando && (
            <div class="modal-progresso">
              <BarraProgresso
                rotulo={traduzir('ia-painel-progresso-aria')}
                porcento={porcento_baixar(progresso)}
                texto={linha}
              />
              <div class="muted small num modal-linha">{exibir(linha)}</div>
            </div>
          )}
          <div class="so-leitor" role="status" aria-live="polite">
            {sem_marcas(baixando ? (progresso?.esperando ? linha : progresso ? traduzir('ia-painel-baixando', { recurso: nome_ferramenta(progresso.ferramenta) }) : traduzir('comecando')) : '')}
          </div>
          <CaixaErro id="painel-erro" texto={erro != null ? texto_erro_baixar(erro) : null} />
        </div>
        <div class="modal-pe">
          <span class="modal-total">
            <Icone i={Download} tam={14} />
            {exibir(traduzir('ia-painel-total', { tamanho: formatar_tamanho(total) }))}
          </span>
          <div class="modal-botoes">
            {baixando ? (
              <button type="button" class="btn btn-ghost" data-foco onClick={() => invocar('cancelar').catch(() => {})}>
                {traduzir('cancelar')}
              </button>
            ) : (
              <>
                <button type="button" class="btn btn-ghost" data-foco={sem_servidor || undefined} onClick={() => fechar(false)}>
                  {traduzir('lic-agora-nao')}
                </button>
                {!sem_servidor && (
                  <button
                    type="button"
                    class="btn btn-primary"
                    data-foco
                    aria-describedby={erro != null ? 'painel-erro' : undefined}
                    onClick={baixar}
                  >
                    <Icone i={Download} tam={16} />
                    {traduzir('ia-painel-baixar')}
                  </button>
                )}
              </>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}
