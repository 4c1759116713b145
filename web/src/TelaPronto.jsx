import {
  ArrowRight, CircleCheck, FileText, FolderOpen, Images, Info, TriangleAlert,
} from 'lucide-preact';
import { useState } from 'preact/hooks';
import { Icone } from './Icone.jsx';
import { CaixaErro } from './CaixaErro.jsx';
import { args_contagem, nome_do_caminho, traduzir, url_guia } from './mensagens.js';
import { exibir } from './exibir.js';
import { invocar } from './ponte.js';
import { falhas } from './estado.js';

const abrir = (caminho) => invocar('abrir', { caminho }).catch(() => {});

export function TelaPronto({ resultado: r, recomecar }) {
  const erros = falhas(r);
  // What the desktop could not open, named, until the next try.
  const [nao_abriu, setNaoAbriu] = useState(null);
  const abrir_e_contar = (caminho) => {
    setNaoAbriu(null);
    invocar('abrir', { caminho }).catch((erro) => setNaoAbriu(traduzir('pronto-nao-abriu', { caminho, erro: String(erro) })));
  };
  // The originals are vouched for only when every check of them passed.
  const lead = r.mudaram?.length
    ? traduzir('pronto-lead-mudaram', { nomes: r.mudaram.map(nome_do_caminho).join(', ') })
    : traduzir('pronto-lead');
  return (
    <section class="screen active tela-pronto">
      <div class="scroll">
        <div class="wrap">
          <div class="eyebrow">{exibir(traduzir('passo-n', { n: 4, total: 4 }))}</div>
          <div class="pronto-cab">
            <span class={`pronto-ic${erros.length ? ' com-falhas' : ''}`}>
              <Icone i={erros.length ? TriangleAlert : CircleCheck} tam={28} />
            </span>
            <div>
              <h1 class="h1">{exibir(traduzir('rel-restauradas', args_contagem(r.restauradas)))}</h1>
              <p class="lead">{exibir(lead)}</p>
            </div>
          </div>
          <div class="card bloco">
            <div class="rotulo-campo">{traduzir('pronto-pasta')}</div>
            <div class="acoes">
              <div class="pathbox mono" dir="auto">{r.pasta}</div>
              <button type="button" class="btn btn-primary" onClick={() => abrir_e_contar(r.pasta)}>
                <Icone i={FolderOpen} />
                {traduzir('pronto-abrir')}
              </button>
              <button type="button" class="btn btn-outline" onClick={() => abrir_e_contar(r.relatorio)}>
                <Icone i={FileText} />
                {traduzir('pronto-relatorio')}
              </button>
            </div>
            <CaixaErro id="pronto-nao-abriu" texto={nao_abriu} />
          </div>
          {erros.length > 0 && (
            <div class="card bloco falhas">
              <h2 class="h3">{traduzir('pronto-erros')}</h2>
              <ul class="itens">
                {erros.slice(0, 50).map((item, i) => (
                  <li class="item" key={i}>
                    <span class="item-ic"><Icone i={TriangleAlert} /></span>
                    <span class="item-t">
                      <b>{nome_do_caminho(item.original)}</b>
                      <span>{item.erro}</span>
                    </span>
                  </li>
                ))}
              </ul>
            </div>
          )}
          <div class="nota">
            <Icone i={Info} />
            <span>{traduzir('pronto-nota-ia')}</span>
          </div>
          <button
            type="button"
            class="link pronto-guia"
            onClick={() => abrir(url_guia('como-guardar-fotos-antigas'))}
          >
            {traduzir('pronto-guia')} <Icone i={ArrowRight} tam={14} flip />
          </button>
        </div>
      </div>
      <footer class="foot">
        <div class="end">
          <button type="button" class="btn btn-outline" onClick={recomecar}>
            <Icone i={Images} />
            {traduzir('pronto-recomecar')}
          </button>
        </div>
      </footer>
    </section>
  );
}
