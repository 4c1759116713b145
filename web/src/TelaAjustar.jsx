import { useEffect, useRef, useState } from 'preact/hooks';
import {
  ArrowLeft, ArrowRight, Check, Download, Eye, LoaderCircle, OctagonAlert, Sparkles, TriangleAlert,
} from 'lucide-preact';
import { Icone } from './Icone.jsx';
import {
  formatar_numero, formatar_porcento, nome_ferramenta, rotulo_etapa, traduzir, traduzir_falado,
} from './mensagens.js';
import { exibir } from './exibir.js';
import { Segmentos } from './Segmentos.jsx';
import { erro_comando, invocar, ouvir } from './ponte.js';
import { ia_disponivel, instalado, mesma_previa } from './estado.js';
import { MiniaturaFoto } from './MiniaturaFoto.jsx';
import { focaveis, foco_perdido, useFocoSeguro } from './foco.js';
import { Dica } from './Dica.jsx';
import { useAnuncioEspacado } from './anuncio.js';

/** An on/off row that behaves as a checkbox, named by its title and described by the line under it. */
export function Opcao({ valor, aoMudar, desativada = false, titulo, descricao, campo }) {
  const virar = () => {
    if (!desativada) aoMudar(!valor);
  };
  return (
    <div
      class={`opcao${valor ? ' ligada' : ''}${desativada ? ' desativada' : ''}`}
      role="checkbox"
      aria-checked={valor ? 'true' : 'false'}
      aria-disabled={desativada ? 'true' : 'false'}
      aria-labelledby={`opcao-${campo}-titulo`}
      aria-describedby={`opcao-${campo}-desc`}
      tabIndex={desativada ? -1 : 0}
      data-campo={campo}
      onClick={virar}
      onKeyDown={(e) => {
        if (e.key === ' ') {
          e.preventDefault();
          virar();
        }
      }}
    >
      <span class="opcao-caixa">
        <svg viewBox="0 0 24 24" width="14" height="14" fill="none" stroke="currentColor" stroke-width="3" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
          <path d="M5 12l5 5L20 7" />
        </svg>
      </span>
      <span class="opcao-texto">
        <b id={`opcao-${campo}-titulo`}>{titulo}</b>
        <span class="opcao-desc" id={`opcao-${campo}-desc`}>{descricao}</span>
      </span>
    </div>
  );
}

/** What a slider's value means: how much, and which of its two ends it is near. */
export function texto_regua(valor, inicio, fim) {
  let lado = 'meio';
  if (valor <= 0.3) lado = 'inicio';
  else if (valor >= 0.7) lado = 'fim';
  return traduzir_falado('ajustar-regua-valor', {
    valor: formatar_porcento(valor), lado, inicio, fim,
  });
}

/** A 0..1 value on a 0..100 slider in steps of 5. */
export function Regua({ valor, aoMudar, rotulo, inicio, fim, campo }) {
  return (
    <div class="regua">
      <input
        type="range"
        min="0"
        max="100"
        step="5"
        value={Math.round(valor * 100)}
        aria-label={rotulo}
        aria-valuetext={texto_regua(valor, inicio, fim)}
        data-campo={campo}
        onInput={(e) => aoMudar(Number(e.currentTarget.value) / 100)}
      />
      <div class="regua-pontas"><span>{inicio}</span><span>{fim}</span></div>
    </div>
  );
}

function Carregando({ texto }) {
  return (
    <div class="comparador-estado">
      <Icone i={LoaderCircle} tam={30} class="girando" />
      <b>{texto}</b>
      <span class="muted small demora">{traduzir('previa-demora')}</span>
    </div>
  );
}

const ID_ERRO_PREVIA = 'previa-erro';

/**
 * The preview area keeps the focus when the control that held it went away:
 * on its first control (the before/after control, "try again"), else on the
 * area itself while the preview runs.
 */
function ficar_na_area(a) {
  const doc = a?.ownerDocument;
  if (!doc || (!foco_perdido(doc) && doc.activeElement !== a)) return;
  const alvo = focaveis(a)[0];
  if (alvo) alvo.focus();
  else if (doc.activeElement !== a) a.focus();
}

/**
 * What a screen reader hears of the preview: its start and its end politely,
 * its stages at most every few seconds, its failure at once.
 */
function AnuncioPrevia({ estado }) {
  let andamento = '';
  if (estado.tipo === 'fazendo') {
    andamento = estado.progresso ? rotulo_etapa(estado.progresso.etapa) : traduzir('previa-preparando');
  } else if (estado.tipo === 'ok') {
    andamento = traduzir('previa-pronta');
  }
  const dito = useAnuncioEspacado(andamento, andamento, { final: estado.tipo !== 'fazendo' || !estado.progresso });
  const erro = estado.tipo === 'erro' ? estado.erro : null;
  return (
    <>
      <div class="so-leitor" role="status" aria-live="polite">{dito}</div>
      <div class="so-leitor" role="alert">
        {erro && <span>{traduzir(erro.codigo === 'falta_modelo' ? 'previa-falta-recurso' : 'previa-erro')}</span>}
        {erro && <span>{` ${erro.mensagem}`}</span>}
      </div>
    </>
  );
}

/** The before/after view with a movable split. */
export function Comparador({ estado, divisao, setDivisao, tentar, baixar }) {
  if (estado.tipo === 'vazia') return <Carregando texto={traduzir('previa-preparando')} />;
  if (estado.tipo === 'fazendo') {
    return (
      <Carregando texto={estado.progresso ? rotulo_etapa(estado.progresso.etapa) : traduzir('previa-preparando')} />
    );
  }
  if (estado.tipo === 'erro') {
    const { codigo, mensagem, ferramenta } = estado.erro;
    const falta = codigo === 'falta_modelo';
    return (
      <div class="comparador-estado erro">
        <Icone i={OctagonAlert} tam={30} />
        <span class="comparador-erro" id={ID_ERRO_PREVIA}>
          <b>{traduzir(falta ? 'previa-falta-recurso' : 'previa-erro')}</b>
          <span class="muted small">{mensagem}</span>
        </span>
        {falta && ferramenta ? (
          <button type="button" class="btn btn-primary" aria-describedby={ID_ERRO_PREVIA} onClick={() => baixar(ferramenta)}>
            <Icone i={Download} />
            {exibir(traduzir('previa-baixar', { recurso: nome_ferramenta(ferramenta) }))}
          </button>
        ) : (
          <button type="button" class="btn btn-outline" aria-describedby={ID_ERRO_PREVIA} onClick={tentar}>
            {traduzir('tentar-de-novo')}
          </button>
        )}
      </div>
    );
  }
  const r = estado.resultado;
  return (
    <div class="comparador">
      <img class="comp-img" src={r.depois} alt={traduzir('rel-depois')} draggable={false} />
      <img
        class="comp-img comp-antes"
        src={r.antes}
        alt={traduzir('rel-antes')}
        draggable={false}
        style={{ clipPath: `inset(0 ${100 - divisao}% 0 0)` }}
      />
      <span class="comp-linha" style={{ left: `${divisao}%` }} />
      <span class="comp-rotulo comp-esq">{traduzir('rel-antes')}</span>
      <span class="comp-rotulo comp-dir">{traduzir('rel-depois')}</span>
      <input
        class="comp-controle"
        type="range"
        min="0"
        max="100"
        dir="ltr"
        value={divisao}
        aria-label={traduzir('previa-comparar')}
        aria-valuetext={traduzir_falado('previa-comparar-valor', {
          antes: formatar_porcento(divisao / 100), depois: formatar_porcento(1 - divisao / 100),
        })}
        onInput={(e) => setDivisao(Number(e.currentTarget.value))}
      />
    </div>
  );
}

export function TelaAjustar({
  s, indice, ajustes, mostrar, definir_ajustes, usar_em_todas, pedir_ferramentas, voltar, seguir,
}) {
  const [previa, setPrevia] = useState({ tipo: 'vazia' });
  const [divisao, setDivisao] = useState(50);
  const atuais = useRef({ indice, ajustes });
  atuais.current = { indice, ajustes };

  const fazer_previa = (i, a) => {
    setPrevia({ tipo: 'fazendo', progresso: null });
    invocar('previa', { indice: i, ajustes: a }).then(
      (resultado) => setPrevia({ tipo: 'ok', resultado, ajustes: a }),
      (rej) => {
        const erro = erro_comando(rej);
        setPrevia(erro.codigo === 'cancelado' ? { tipo: 'vazia' } : { tipo: 'erro', erro });
      },
    );
  };

  // A preview when the screen opens and whenever another photo is shown.
  useEffect(() => {
    fazer_previa(indice, atuais.current.ajustes);
  }, [indice]);

  useEffect(() => {
    let vivo = true;
    let parar = null;
    ouvir('previa', (p) => setPrevia((e) => (e.tipo === 'fazendo' ? { ...e, progresso: p } : e)))
      .then((fim) => {
        if (vivo) parar = fim;
        else fim?.();
      }, () => {});
    return () => {
      vivo = false;
      parar?.();
    };
  }, []);

  const ia = ia_disponivel(s);
  const rodando = previa.tipo === 'fazendo';
  const desatualizada = previa.tipo === 'ok' && !mesma_previa(previa.ajustes, ajustes);
  const proprio = Object.prototype.hasOwnProperty.call(s.proprios, indice);
  const corConhecida = previa.tipo === 'ok' ? previa.resultado.monocromatica : null;
  const foto = s.fotos[indice];
  const atualizada = previa.tipo === 'ok' && !desatualizada;
  // Buttons that cannot act now stay focusable (aria-disabled): a photo or
  // "see how it looks" pressed from the keyboard keeps the focus while the
  // preview runs. Buttons that come and go hand the focus on.
  const pe_ajustes = useFocoSeguro(proprio);
  // "Try again" and the download button of a failed preview go away when it
  // starts: the focus stays in the preview area, on the before/after control
  // once there is one, instead of falling to the footer.
  const area = useFocoSeguro(previa.tipo, ficar_na_area);
  const rodape = useFocoSeguro(rodando);
  const com_erro = previa.tipo === 'erro' ? ID_ERRO_PREVIA : undefined;

  const mudar_ajustes = (campos) => definir_ajustes({ ...ajustes, ...campos });
  const ligar_ia = (f, registro) => {
    if (instalado(s.modelos, f)) definir_ajustes(registro);
    else pedir_ferramentas([f], (ok) => { if (ok) definir_ajustes(registro); });
  };

  return (
    <section class="screen active tela-ajustar">
      <div class="ajustar-grade">
        <div class="tira" role="group" aria-label={traduzir('ajustar-tira')}>
          {s.fotos.map((f) => (
            <button
              type="button"
              key={f.caminho}
              class={`tira-foto${f.indice === indice ? ' mostrada' : ''}`}
              aria-disabled={rodando ? 'true' : undefined}
              aria-describedby={f.indice === indice ? com_erro : undefined}
              aria-current={f.indice === indice ? 'true' : undefined}
              data-indice={f.indice}
              data-caminho={f.caminho}
              data-foco-tela={f.indice === indice ? '' : undefined}
              // In small windows the filmstrip is a scrolling row, and the web
              // view does not always bring a photo focused in it into view.
              onFocus={(e) => e.currentTarget.scrollIntoView({ block: 'nearest', inline: 'nearest' })}
              onClick={() => {
                if (!rodando) mostrar(f.indice);
              }}
            >
              <Dica>{f.nome}</Dica>{' '}
              <MiniaturaFoto indice={f.indice} grande />
              {Object.prototype.hasOwnProperty.call(s.proprios, f.indice) && (
                <span class="marca-propria">{traduzir('ajustar-proprios-marca')}</span>
              )}
            </button>
          ))}
        </div>
        <div class="meio">
          <div class="meio-cab">
            <b class="meio-nome">{foto?.nome}</b>
            <span class="muted small num">
              {exibir(traduzir('x-de-y', { x: formatar_numero(indice + 1), y: formatar_numero(s.fotos.length) }))}
            </span>
          </div>
          <AnuncioPrevia estado={previa} />
          <div class="comparador-area" ref={area} tabIndex={-1} aria-describedby={com_erro}>
            <Comparador
              estado={previa}
              divisao={divisao}
              setDivisao={setDivisao}
              tentar={() => fazer_previa(indice, ajustes)}
              baixar={(f) => pedir_ferramentas([f], (ok) => {
                if (ok) fazer_previa(atuais.current.indice, atuais.current.ajustes);
              })}
            />
          </div>
          {previa.tipo === 'ok' && (
            <div class="chips" role="list" tabIndex={0} aria-label={traduzir('ajustar-passos-aria')}>
              {previa.resultado.passos.map((p, i) => (
                <span key={`p${i}`} role="listitem" class={`chip${p.ia ? ' chip-ia' : ''}`}>
                  <Icone i={p.ia ? Sparkles : Check} tam={12} />
                  <span>{p.texto}</span>
                </span>
              ))}
              {previa.resultado.avisos.map((a, i) => (
                <span key={`a${i}`} role="listitem" class="chip chip-aviso">
                  <Icone i={TriangleAlert} tam={12} />
                  <span>{a}</span>
                </span>
              ))}
            </div>
          )}
        </div>
        <div class="card ajustes">
          <div class="ajustes-cab">
            <b>{traduzir(proprio ? 'ajustar-titulo-foto' : 'ajustar-titulo-todas')}</b>
          </div>
          <div class="ajustes-corpo">
            <div class="grupo">{traduzir('ajustar-grupo-sem-ia')}</div>
            <Opcao
              campo="recortar_borda"
              valor={ajustes.recortar_borda}
              aoMudar={(v) => mudar_ajustes({ recortar_borda: v })}
              titulo={traduzir('ajustar-borda')}
              descricao={traduzir('ajustar-borda-sub')}
            />
            <div class="caixa">
              <b>{traduzir('ajustar-desbotado')}</b>
              <Regua
                campo="desbotado"
                valor={ajustes.desbotado}
                aoMudar={(v) => mudar_ajustes({ desbotado: v })}
                rotulo={traduzir('ajustar-desbotado-regua')}
                inicio={traduzir('ajustar-nada')}
                fim={traduzir('ajustar-forte')}
              />
            </div>
            {!ajustes.colorir && corConhecida !== false && (
              <Opcao
                campo="tirar_tom"
                valor={ajustes.tirar_tom}
                aoMudar={(v) => mudar_ajustes({ tirar_tom: v })}
                titulo={traduzir('ajustar-tom')}
                descricao={traduzir('ajustar-tom-sub')}
              />
            )}
            <div class="grupo">{traduzir('ajustar-grupo-ia')}</div>
            {!ia && <p class="muted small sem-margem">{traduzir('ia-sem-componente')}</p>}
            <Opcao
              campo="riscos"
              valor={ajustes.riscos}
              desativada={!ia}
              aoMudar={(v) => (v ? ligar_ia('riscos', { ...ajustes, riscos: true }) : mudar_ajustes({ riscos: false }))}
              titulo={nome_ferramenta('riscos')}
              descricao={traduzir('recurso-riscos-faz')}
            />
            <Opcao
              campo="rostos"
              valor={ajustes.rostos}
              desativada={!ia}
              aoMudar={(v) => (v ? ligar_ia('rostos', { ...ajustes, rostos: true }) : mudar_ajustes({ rostos: false }))}
              titulo={nome_ferramenta('rostos')}
              descricao={traduzir('recurso-rostos-faz')}
            />
            {ajustes.rostos && (
              <div class="caixa aninhada">
                <Regua
                  campo="forca_rostos"
                  valor={ajustes.forca_rostos}
                  aoMudar={(v) => mudar_ajustes({ forca_rostos: v })}
                  rotulo={traduzir('ajustar-rostos-regua')}
                  inicio={traduzir('ajustar-mais-fiel')}
                  fim={traduzir('ajustar-mais-nitido')}
                />
              </div>
            )}
            <Opcao
              campo="colorir"
              valor={ajustes.colorir}
              desativada={!ia}
              aoMudar={(v) => (v
                ? ligar_ia('colorir', { ...ajustes, colorir: true, tirar_tom: false })
                : mudar_ajustes({ colorir: false }))}
              titulo={nome_ferramenta('colorir')}
              descricao={traduzir(corConhecida === false ? 'ajustar-ja-colorida' : 'ajustar-cores-sugestao')}
            />
            {ajustes.colorir && (
              <div class="caixa aninhada">
                <Regua
                  campo="intensidade_cor"
                  valor={ajustes.intensidade_cor}
                  aoMudar={(v) => mudar_ajustes({ intensidade_cor: v })}
                  rotulo={traduzir('ajustar-cor-regua')}
                  inicio={traduzir('ajustar-suave')}
                  fim={traduzir('ajustar-viva')}
                />
              </div>
            )}
            <div class={`caixa${ia ? '' : ' apagada'}`}>
              <b id="ampliar-rotulo">{traduzir('ajustar-ampliar')}</b>
              <Segmentos
                class="tres"
                rotulo="ampliar-rotulo"
                valor={ajustes.ampliar}
                opcoes={[1, 2, 4].map((fator) => ({
                  valor: fator,
                  texto: fator === 1 ? traduzir('ajustar-ampliar-nao') : `${fator}x`,
                  desativada: fator !== 1 && !ia,
                  dados: { 'data-fator': fator },
                }))}
                escolher={(fator) => (fator === 1
                  ? mudar_ajustes({ ampliar: 1 })
                  : ligar_ia('ampliar', { ...ajustes, ampliar: fator }))}
              />
              <span class="caixa-nota">{traduzir('ajustar-ampliar-nota')}</span>
            </div>
          </div>
          <div class="ajustes-pe" ref={pe_ajustes}>
            <p class="nota-cartao">{desatualizada ? traduzir('ajustar-desatualizada') : ''}</p>
            {s.fotos.length > 1 && proprio && (
              <button type="button" class="btn btn-ghost" disabled={rodando} onClick={usar_em_todas}>
                {traduzir('ajustar-usar-todas')}
              </button>
            )}
            <button
              type="button"
              class="btn btn-outline"
              data-acao="ver"
              data-foco
              aria-describedby={com_erro}
              aria-disabled={rodando || atualizada ? 'true' : undefined}
              onClick={() => {
                if (!rodando && !atualizada) fazer_previa(indice, ajustes);
              }}
            >
              <Icone i={Eye} />
              {traduzir('ajustar-ver')}
            </button>
          </div>
        </div>
      </div>
      <footer class="foot" ref={rodape}>
        <button type="button" class="btn btn-ghost voltar" disabled={rodando} onClick={voltar}>
          <Icone i={ArrowLeft} flip />
          <span class="rotulo">{traduzir('passo-fotos')}</span>
        </button>
        <span class="foot-note nota-desatualizada">{desatualizada ? traduzir('ajustar-desatualizada') : ''}</span>
        <div class="end">
          {rodando && (
            <button type="button" class="btn btn-ghost" onClick={() => invocar('cancelar').catch(() => {})}>
              {traduzir('ajustar-parar')}
            </button>
          )}
          <button type="button" class="btn btn-primary btn-lg" data-foco disabled={rodando} onClick={seguir}>
            {traduzir('ajustar-seguir')}
            <Icone i={ArrowRight} flip />
          </button>
        </div>
      </footer>
    </section>
  );
}
