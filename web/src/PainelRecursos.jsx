import { useEffect, useState } from 'preact/hooks';
import { Download, OctagonAlert, ShieldCheck, Sparkles, X } from 'lucide-preact';
import { Icone } from './Icone.jsx';
import {
  descricao_ferramenta, formatar_tamanho, nome_ferramenta, traduzir,
} from './mensagens.js';
import { instalado, porcento_baixar } from './estado.js';
import { invocar, ouvir } from './ponte.js';
import { ICONE_FERRAMENTA } from './ferramentas.jsx';

export function PainelRecursos({ pedido, modelos, definir_modelos, fechar }) {
  const [baixando, setBaixando] = useState(false);
  const [progresso, setProgresso] = useState(null);
  const [erro, setErro] = useState(null);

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
      onClick={(e) => {
        if (e.target === e.currentTarget && !baixando) fechar(false);
      }}
    >
      <div class="card modal-painel">
        <div class="modal-cab">
          <span class="modal-ic"><Icone i={Sparkles} tam={20} /></span>
          <div class="modal-titulos">
            <h3 class="h3">{traduzir('ia-painel-titulo', { n: linhas.length })}</h3>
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
            <span>{traduzir('ia-painel-nota', { licencas: licencas.join(', ') })}</span>
          </div>
          {baixando && (
            <div class="modal-progresso">
              <div class="bar"><div class="bar-fill" style={{ width: `${porcento_baixar(progresso)}%` }} /></div>
              <div class="muted small num modal-linha">
                {progresso
                  ? traduzir('ia-painel-progresso', {
                    recurso: nome_ferramenta(progresso.ferramenta),
                    feitos: formatar_tamanho(progresso.feitos),
                    total: formatar_tamanho(progresso.total),
                  })
                  : traduzir('comecando')}
              </div>
            </div>
          )}
          {erro != null && (
            <div class="erro-box">
              <Icone i={OctagonAlert} tam={16} />
              <span>{traduzir('ia-painel-erro', { erro })}</span>
            </div>
          )}
        </div>
        <div class="modal-pe">
          <span class="modal-total">
            <Icone i={Download} tam={14} />
            {traduzir('ia-painel-total', { tamanho: formatar_tamanho(total) })}
          </span>
          <div class="modal-botoes">
            {baixando ? (
              <button type="button" class="btn btn-ghost" onClick={() => invocar('cancelar').catch(() => {})}>
                {traduzir('cancelar')}
              </button>
            ) : (
              <>
                <button type="button" class="btn btn-ghost" onClick={() => fechar(false)}>
                  {traduzir('lic-agora-nao')}
                </button>
                <button type="button" class="btn btn-primary" onClick={baixar}>
                  <Icone i={Download} tam={16} />
                  {traduzir('ia-painel-baixar')}
                </button>
              </>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}
