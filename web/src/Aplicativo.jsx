import {
  useCallback, useEffect, useLayoutEffect, useRef, useState,
} from 'preact/hooks';
import {
  anuncia_nativo, anunciar_nativo, ao_abrir, ao_soltar, erro_comando, guardar_estado, invocar, ouvir, recuperar_estado,
} from './ponte.js';
import { RotateCcw, X } from 'lucide-preact';
import { Icone } from './Icone.jsx';
import { repassar_regioes } from './anuncio.js';
import {
  aplicar_idioma, args_contagem, ler_idioma, traduzir, traduzir_falado,
} from './mensagens.js';
import { aplicar_tema, esta_escuro, ler_tema } from './tema.js';
import {
  ajustes_de, apos_recomecar, apos_tirar, com_ajustes_proprios, destino_abertos, estado_inicial, faltando,
  indice_mostrado, instalado, por_foto, usando_em_todas,
} from './estado.js';
import { BarraTitulo } from './BarraTitulo.jsx';
import { Trilho } from './Trilho.jsx';
import { PainelRecursos } from './PainelRecursos.jsx';
import { TelaFotos } from './TelaFotos.jsx';
import { TelaAjustar } from './TelaAjustar.jsx';
import { TelaSalvar } from './TelaSalvar.jsx';
import { TelaPronto } from './TelaPronto.jsx';
import { foco_perdido } from './foco.js';

const nada = () => {};

// The state after a batch's reply.
const apos_gravar = (resultado) => ({ salvar: { tipo: 'ok', resultado }, tela: 'pronto' });
function apos_falha_gravar(rej) {
  const erro = erro_comando(rej);
  // A batch cancelled after some photos says what it saved and where.
  const parcial = erro.codigo === 'cancelado' && erro.mensagem && erro.mensagem !== 'cancelado';
  return {
    salvar: erro.codigo === 'cancelado' && !parcial
      ? { tipo: 'escolhendo' }
      : { tipo: 'erro', mensagem: erro.mensagem },
  };
}

// Listens to a native event while the page lives.
function usar_evento(evento, ao_chegar) {
  useEffect(() => {
    let vivo = true;
    let parar = null;
    ouvir(evento, ao_chegar).then((fim) => {
      if (vivo) parar = fim;
      else fim?.();
    }, nada);
    return () => {
      vivo = false;
      parar?.();
    };
  }, []);
}

export function Aplicativo() {
  const [s, setS] = useState(() => {
    const idioma = ler_idioma();
    aplicar_idioma(idioma, false);
    return estado_inicial({ tema: ler_tema(), idioma });
  });
  // The latest state, for callbacks that outlive the render that made them.
  const ultimo = useRef(s);
  ultimo.current = s;

  // Every change is applied to the state of its moment, so late replies land correctly.
  const mudar = useCallback((f) => {
    setS((antes) => ({ ...antes, ...(typeof f === 'function' ? f(antes) : f) }));
  }, []);

  const juntar_fotos = useCallback((caminhos) => {
    if (!caminhos || caminhos.length === 0) return;
    mudar({ pastas_puladas: null });
    invocar('adicionar_fotos', { origens: caminhos }).then((fotos) => mudar({ fotos }), nada);
  }, []);

  const tirar_da_lista = useCallback((k) => {
    invocar('tirar_foto', { indice: k }).then((fotos) => mudar((e) => apos_tirar(e, k, fotos)), nada);
  }, []);

  const definir_ajustes = useCallback((a) => mudar((e) => com_ajustes_proprios(e, a)), []);
  const usar_em_todas = useCallback(() => mudar(usando_em_todas), []);

  const pedir_ferramentas = useCallback((ferramentas, depois) => {
    const falta = faltando(ultimo.current.modelos, ferramentas);
    if (falta.length === 0) {
      depois?.(true);
      return;
    }
    // The control that asked gets the focus back when the panel closes.
    mudar({ pedido: { ferramentas: falta, depois, abridor: globalThis.document?.activeElement ?? null } });
  }, []);

  const fechar_pedido = useCallback((resultado) => {
    const pedido = ultimo.current.pedido;
    pedido?.depois?.(resultado);
    mudar({ pedido: null });
  }, []);

  const gravar = useCallback(() => {
    const e = ultimo.current;
    mudar({ salvar: { tipo: 'gravando', progresso: null } });
    invocar('restaurar', {
      destino: e.destino,
      ajustes: e.ajustes_todas,
      porFoto: por_foto(e.proprios),
      png: e.png,
    }).then((resultado) => mudar(apos_gravar(resultado)), (rej) => mudar(apos_falha_gravar(rej)));
  }, []);

  // Photos opened from outside while a batch was being written.
  const guardados = useRef([]);

  // The list is emptied before anything kept is added to the new one.
  const recomecar = useCallback(() => {
    const limpo = invocar('limpar').catch(nada);
    mudar(apos_recomecar());
    const juntos = guardados.current.splice(0);
    return limpo.then(() => juntar_fotos(juntos));
  }, []);

  const abrir_de_fora = useCallback((caminhos) => {
    if (caminhos.length === 0) return;
    const destino = destino_abertos(ultimo.current);
    if (destino === 'guardar') guardados.current.push(...caminhos);
    else if (destino === 'recomecar') recomecar().then(() => juntar_fotos(caminhos));
    else juntar_fotos(caminhos);
  }, []);

  const escolher_idioma = useCallback((codigo) => {
    aplicar_idioma(codigo, true);
    mudar({ idioma: codigo });
  }, []);

  // Start: language to the native side (and again on every change), then the
  // program's facts, the theme, the batch progress and dropped files.
  useEffect(() => {
    invocar('definir_idioma', { codigo: s.idioma }).catch(nada);
  }, [s.idioma]);

  // A page loaded again after its web process was lost comes back as it was;
  // the user is told once.
  const [aviso_recarga, setAvisoRecarga] = useState('');
  useEffect(() => {
    invocar('sobre').then(
      (sobre) => mudar((e) => ({ sobre, destino: e.destino || (sobre?.pasta_sugerida ?? '') })),
      nada,
    );
    recuperar_estado().then((guardado) => {
      if (guardado) {
        mudar(guardado);
        setAvisoRecarga(traduzir('janela-recarregada'));
        // Replies to the calls of the lost page: a batch or a download that
        // went on reports here.
        ouvir('resposta-orfa', ({ comando, ok, valor }) => {
          if (comando === 'restaurar') {
            mudar((e) => {
              if (e.salvar.tipo !== 'gravando') return {};
              return ok ? apos_gravar(valor) : apos_falha_gravar(valor);
            });
          } else if (comando === 'baixar_modelos') {
            invocar('modelos').then((modelos) => mudar({ modelos }), nada);
          }
        }).catch(nada);
      }
      invocar('modelos').then(
        (modelos) => mudar((e) => ({
          modelos,
          ajustes_todas: guardado ? e.ajustes_todas : {
            ...e.ajustes_todas,
            riscos: instalado(modelos, 'riscos'),
            rostos: instalado(modelos, 'rostos'),
          },
        })),
        nada,
      );
    });
  }, []);

  // What the native side keeps of the page, to come back with.
  useEffect(() => {
    guardar_estado({
      tela: s.tela,
      fotos: s.fotos,
      atual: s.atual,
      ajustes_todas: s.ajustes_todas,
      proprios: s.proprios,
      destino: s.destino,
      png: s.png,
      salvar: s.salvar,
    }, {
      aviso: traduzir('janela-parou'),
      tentar: traduzir('janela-tentar'),
      fechar: traduzir('tb-fechar'),
    });
  }, [s.tela, s.fotos, s.atual, s.ajustes_todas, s.proprios, s.destino, s.png, s.salvar.tipo, s.idioma]);

  // The engine of the desktop window does not pass live regions on to screen
  // readers: the window presents what they say.
  useEffect(() => (anuncia_nativo() ? repassar_regioes(document.body, anunciar_nativo) : undefined), []);

  const escuro = esta_escuro(s.tema);
  useEffect(() => aplicar_tema(s.tema, escuro), [s.tema, escuro]);

  // Folders of an addition that could not be read: the native side names them.
  usar_evento('fotos-puladas', (p) => mudar({ pastas_puladas: p.mensagem }));
  usar_evento('restaurando', (p) => mudar((e) => (
    e.salvar.tipo === 'gravando' ? { salvar: { tipo: 'gravando', progresso: p } } : {}
  )));

  useEffect(() => ao_soltar((caminhos) => {
    if (ultimo.current.tela === 'fotos') juntar_fotos(caminhos);
  }), []);

  useEffect(() => ao_abrir(abrir_de_fora), []);
  // A batch that ended without a result leaves the list open again; after a
  // result, what was kept joins the next list.
  useEffect(() => {
    if (s.salvar.tipo === 'gravando' || s.tela === 'pronto' || guardados.current.length === 0) return;
    juntar_fotos(guardados.current.splice(0));
  }, [s.salvar.tipo, s.tela]);

  // A new screen replaces the control that led to it: the focus goes to the
  // new screen's own starting point instead of falling to the page body.
  // A batch's result is always told: by the done screen's heading when it
  // takes the focus (a screen reader reads it), otherwise by a polite region
  // of the root, which is there before and after the save screen.
  const palco = useRef(null);
  const tela_antes = useRef(s.tela);
  const [resultado_dito, setResultadoDito] = useState('');
  useEffect(() => {
    if (tela_antes.current === s.tela) return;
    tela_antes.current = s.tela;
    const raiz = palco.current;
    let lido = false;
    if (raiz && foco_perdido(raiz.ownerDocument)) {
      const alvo = raiz.querySelector('[data-foco-tela]') ?? raiz.querySelector('h1');
      if (alvo) {
        if (!alvo.hasAttribute('tabindex') && alvo.tagName === 'H1') alvo.setAttribute('tabindex', '-1');
        alvo.focus();
        lido = alvo.tagName === 'H1';
      }
    }
    const pronto = s.tela === 'pronto' && s.salvar.tipo === 'ok';
    setResultadoDito(pronto && !lido ? traduzir_falado('rel-restauradas', args_contagem(s.salvar.resultado.restauradas)) : '');
  }, [s.tela]);

  // Where the footer is pinned over a scrolling stage, a control scrolled to
  // (by Tab, say) stays clear of it: the stage's scroll padding follows the
  // footer's real height, which grows as its buttons wrap.
  // Measured as soon as the screen is laid out, before it is drawn.
  useLayoutEffect(() => {
    const raiz = palco.current;
    const pe = raiz?.querySelector('.foot');
    if (!pe) return undefined;
    const medir = () => raiz.style.setProperty('--pe-altura', `${Math.ceil(pe.getBoundingClientRect().height)}px`);
    medir();
    if (typeof ResizeObserver !== 'function') return undefined;
    const vigia = new ResizeObserver(medir);
    vigia.observe(pe);
    return () => vigia.disconnect();
  }, [s.tela]);

  const indice = indice_mostrado(s);
  let tela = null;
  if (s.tela === 'fotos') {
    tela = (
      <TelaFotos
        key="fotos"
        fotos={s.fotos}
        pastas_puladas={s.pastas_puladas}
        juntar_fotos={juntar_fotos}
        tirar_da_lista={tirar_da_lista}
        seguir={() => mudar({ tela: 'ajustar' })}
      />
    );
  } else if (s.tela === 'ajustar' && s.fotos.length > 0) {
    tela = (
      <TelaAjustar
        key="ajustar"
        s={s}
        indice={indice}
        ajustes={ajustes_de(s, indice)}
        mostrar={(i) => mudar({ atual: i })}
        definir_ajustes={definir_ajustes}
        usar_em_todas={usar_em_todas}
        pedir_ferramentas={pedir_ferramentas}
        voltar={() => mudar({ tela: 'fotos' })}
        seguir={() => mudar({ tela: 'salvar', salvar: { tipo: 'escolhendo' } })}
      />
    );
  } else if (s.tela === 'salvar') {
    tela = (
      <TelaSalvar
        key="salvar"
        s={s}
        mudar={mudar}
        gravar={gravar}
        voltar={() => mudar({ tela: 'ajustar' })}
      />
    );
  } else if (s.tela === 'pronto' && s.salvar.tipo === 'ok') {
    tela = <TelaPronto key="pronto" resultado={s.salvar.resultado} recomecar={recomecar} />;
  }

  return (
    <div class="app">
      <BarraTitulo
        inerte={Boolean(s.pedido)}
        idioma={s.idioma}
        escuro={escuro}
        escolher_idioma={escolher_idioma}
        alternar_tema={() => mudar({ tema: escuro ? 'claro' : 'escuro' })}
      />
      <div class="corpo" inert={Boolean(s.pedido)}>
        <main class="palco" ref={palco}>{tela}</main>
        <Trilho
          s={s}
          remover={(f) => invocar('remover_modelos', { ferramenta: f }).then((modelos) => mudar({ modelos }), nada)}
          pedir_ferramentas={pedir_ferramentas}
        />
      </div>
      <div class="so-leitor" role="status" aria-live="polite">{resultado_dito}</div>
      <div class="regiao-aviso" role="status" aria-live="polite">
        {aviso_recarga && (
          <div class="aviso-recarga">
            <Icone i={RotateCcw} tam={16} />
            <span>{aviso_recarga}</span>
            <button
              type="button"
              class="modal-fechar"
              aria-label={traduzir('tb-fechar')}
              onClick={() => setAvisoRecarga('')}
            >
              <Icone i={X} tam={16} />
            </button>
          </div>
        )}
      </div>
      {s.pedido && (
        <PainelRecursos
          pedido={s.pedido}
          modelos={s.modelos}
          servidor={s.sobre ? s.sobre.servidor_modelos : undefined}
          definir_modelos={(modelos) => mudar({ modelos })}
          fechar={fechar_pedido}
        />
      )}
    </div>
  );
}
