import { ArrowRight, FolderPlus, ImagePlus, Info, ShieldCheck, X } from 'lucide-preact';
import { CaixaErro } from './CaixaErro.jsx';
import { Icone } from './Icone.jsx';
import { Dica } from './Dica.jsx';
import {
  formatar_tamanho, traduzir, traduzir_falado, url_guia,
} from './mensagens.js';
import { exibir } from './exibir.js';
import { escolher_fotos, escolher_pasta, invocar } from './ponte.js';
import { MiniaturaFoto } from './MiniaturaFoto.jsx';
import { useFocoSeguro } from './foco.js';

const nada = () => {};

export function TelaFotos({ fotos, pastas_puladas, juntar_fotos, tirar_da_lista, seguir }) {
  const escolherFotos = () => {
    escolher_fotos(traduzir('fotos-escolher'), traduzir('dialogo-fotos')).then(juntar_fotos, nada);
  };
  const escolherPasta = () => {
    escolher_pasta(traduzir('fotos-dialogo-pasta')).then((p) => {
      if (p) juntar_fotos([p]);
    }, nada);
  };
  // A photo taken off the list hands the focus to the rows that remain.
  const baixo = useFocoSeguro(fotos.length);
  return (
    <section class="screen active tela-fotos">
      <div class="scroll">
        <div class="wrap">
          <div class="brilho" aria-hidden="true" />
          <div class="eyebrow">{exibir(traduzir('passo-n', { n: 1, total: 4 }))}</div>
          <h1 class="h1">{traduzir('fotos-titulo')}</h1>
          <p class="lead">{traduzir('fotos-lead')}</p>
          <div class="escolhas">
            <button type="button" class="escolha" data-escolha="fotos" onClick={escolherFotos}>
              <span class="escolha-linha">
                <span class="escolha-ic"><Icone i={ImagePlus} tam={22} /></span>
                <span class="escolha-textos">
                  <span class="escolha-nome">{traduzir('fotos-escolher')}</span>
                  <span class="escolha-sub">{traduzir('fotos-escolher-sub')}</span>
                </span>
              </span>
            </button>
            <button type="button" class="escolha" data-escolha="pasta" onClick={escolherPasta}>
              <span class="escolha-linha">
                <span class="escolha-ic"><Icone i={FolderPlus} tam={22} /></span>
                <span class="escolha-textos">
                  <span class="escolha-nome">{traduzir('fotos-escolher-pasta')}</span>
                  <span class="escolha-sub">{traduzir('fotos-escolher-pasta-sub')}</span>
                </span>
              </span>
            </button>
          </div>
          <CaixaErro id="fotos-puladas" texto={pastas_puladas ?? null} />
          <div class="fotos-baixo" ref={baixo}>
            {fotos.length === 0 ? (
              <div class="card dica">
                <Icone i={Info} tam={20} />
                <b>{traduzir('fotos-dica-titulo')}</b>
                <p>{traduzir('fotos-dica-texto')}</p>
                <button
                  type="button"
                  class="link"
                  onClick={() => invocar('abrir', { caminho: url_guia('como-digitalizar-fotos-antigas') }).catch(nada)}
                >
                  {traduzir('fotos-dica-link')} <Icone i={ArrowRight} tam={14} flip />
                </button>
              </div>
            ) : (
              <div class="card lista-fotos">
                {fotos.map((f) => (
                  <div class="linha-foto" key={f.caminho} data-caminho={f.caminho}>
                    <MiniaturaFoto indice={f.indice} />
                    <span class="linha-textos">
                      <span class="linha-nome">{f.nome}</span>
                      <span class="linha-caminho mono" dir="auto">{f.caminho}</span>
                    </span>
                    <bdi class="linha-tamanho num">{formatar_tamanho(f.bytes)}</bdi>
                    <button
                      type="button"
                      class="tirar"
                      aria-label={traduzir_falado('fotos-tirar', { nome: f.nome })}
                      onClick={() => tirar_da_lista(f.indice)}
                    >
                      <Icone i={X} tam={14} />
                    </button>
                    <Dica>{traduzir('fotos-tirar-dica')}</Dica>
                  </div>
                ))}
              </div>
            )}
          </div>
        </div>
      </div>
      <footer class="foot">
        <span class="foot-note"><Icone i={ShieldCheck} tam={15} />{traduzir('fotos-rodape')}</span>
        <div class="end">
          <button type="button" class="btn btn-primary btn-lg" disabled={fotos.length === 0} onClick={seguir}>
            {traduzir('fotos-seguir')} <Icone i={ArrowRight} flip />
          </button>
        </div>
      </footer>
    </section>
  );
}
