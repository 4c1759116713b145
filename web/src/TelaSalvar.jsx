import { ArrowLeft, ArrowRight, FolderOpen } from 'lucide-preact';
import { Icone } from './Icone.jsx';
import { CaixaErro } from './CaixaErro.jsx';
import { BarraProgresso } from './BarraProgresso.jsx';
import {
  args_contagem, formatar_numero, nome_do_caminho, rotulo_etapa, sem_marcas, traduzir,
} from './mensagens.js';
import { exibir } from './exibir.js';
import { Segmentos } from './Segmentos.jsx';
import { escolher_pasta, invocar } from './ponte.js';
import { ajustes_de, porcento_lote } from './estado.js';
import { useFocoSeguro } from './foco.js';
import { useAnuncioEspacado } from './anuncio.js';

export function TelaSalvar({ s, mudar, gravar, voltar }) {
  const gravando = s.salvar.tipo === 'gravando';
  const progresso = gravando ? s.salvar.progresso : null;
  const pasta = traduzir('pasta-restauradas');
  const porcento = porcento_lote(progresso, (i) => ajustes_de(s, i));
  const etapa = progresso ? rotulo_etapa(progresso.etapa) : traduzir('comecando');
  const contagem = progresso
    ? traduzir('x-de-y', {
      x: formatar_numero(Math.min(progresso.feitos + 1, progresso.total)),
      y: formatar_numero(progresso.total),
    })
    : '';
  // Screen readers hear the progress once per photo at most, and not more
  // often than every few seconds; the bar and its line show every stage.
  const anuncio = useAnuncioEspacado(gravando && progresso ? sem_marcas(`${etapa}, ${contagem}`) : '', contagem);
  // The start and stop buttons take each other's place: the focus goes along.
  const rodape = useFocoSeguro(gravando);

  const trocar = () => {
    escolher_pasta(traduzir('salvar-dialogo')).then((p) => {
      if (p) mudar({ destino: p });
    }, () => {});
  };

  return (
    <section class="screen active tela-salvar">
      <div class="scroll">
        <div class="wrap">
          <div class="eyebrow">{exibir(traduzir('passo-n', { n: 3, total: 4 }))}</div>
          <h1 class="h1">{traduzir(gravando ? 'salvar-restaurando' : 'salvar-titulo')}</h1>
          <p class="lead">{exibir(traduzir('salvar-lead', { pasta }))}</p>
          <div class="card bloco">
            <div class="rotulo-campo">{exibir(traduzir('salvar-criar-em', { pasta }))}</div>
            <div class="acoes">
              <div class="pathbox mono destino" dir="auto">{s.destino}</div>
              <button type="button" class="btn btn-outline" disabled={gravando} onClick={trocar}>
                <Icone i={FolderOpen} />
                {traduzir('salvar-trocar')}
              </button>
            </div>
            <div class="rotulo-campo formato" id="formato-rotulo">{traduzir('salvar-formato')}</div>
            <Segmentos
              class="formato-seg"
              rotulo="formato-rotulo"
              valor={s.png}
              opcoes={[
                { valor: false, texto: traduzir('salvar-jpeg'), desativada: gravando },
                { valor: true, texto: traduzir('salvar-png'), desativada: gravando },
              ]}
              escolher={(png) => mudar({ png })}
            />
            <p class="muted small sem-margem">{traduzir('salvar-data-nota')}</p>
          </div>
          {gravando && (
            <div class="card bloco progresso-lote">
              <BarraProgresso
                rotulo={traduzir('salvar-progresso-aria')}
                porcento={porcento}
                texto={contagem ? `${etapa} · ${contagem}` : etapa}
              />
              <div class="muted small linha-progresso">
                <span class="linha-etapa">
                  {progresso ? `${etapa} · ${nome_do_caminho(progresso.atual)}` : etapa}
                </span>
                <span class="num linha-contagem">{exibir(contagem)}</span>
              </div>
            </div>
          )}
          <div class="so-leitor" role="status" aria-live="polite">{anuncio}</div>
          <CaixaErro id="salvar-erro" texto={s.salvar.tipo === 'erro' ? s.salvar.mensagem : null} />
        </div>
      </div>
      <footer class="foot" ref={rodape}>
        <button type="button" class="btn btn-ghost voltar" disabled={gravando} onClick={voltar}>
          <Icone i={ArrowLeft} flip />
          <span class="rotulo">{traduzir('passo-ajustar')}</span>
        </button>
        <div class="end">
          {gravando ? (
            <button type="button" class="btn btn-outline" data-foco onClick={() => invocar('cancelar').catch(() => {})}>
              {traduzir('cancelar')}
            </button>
          ) : (
            <button
              type="button"
              class="btn btn-primary btn-lg"
              data-foco
              disabled={!s.destino}
              aria-describedby={s.salvar.tipo === 'erro' ? 'salvar-erro' : undefined}
              onClick={gravar}
            >
              {exibir(traduzir('salvar-seguir', args_contagem(s.fotos.length)))} <Icone i={ArrowRight} flip />
            </button>
          )}
        </div>
      </footer>
    </section>
  );
}
