// The page's way to the native side, installed before any of the page's own
// scripts run. The native side wraps this file in a function that receives the
// web view's language tag.
'use strict';
if (!window.ormelle && window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ormelle) {
  const canal = window.webkit.messageHandlers.ormelle;
  const enviar = (mensagem) => canal.postMessage(JSON.stringify(mensagem));

  let proximo = 1;
  const pendentes = new Map();
  const ouvintes = new Map();
  const aoSoltar = new Set();
  // Replies to calls of a page that was lost (its web process ended) come as
  // this event; they are kept until the new page listens for them.
  const ORFA = 'resposta-orfa';
  const orfas = [];
  const aoAbrir = new Set();

  const pedir = (mensagem) =>
    new Promise((resolve, reject) => {
      const id = proximo++;
      pendentes.set(id, { resolve, reject });
      enviar({ ...mensagem, id });
    });

  const chamarTodos = (funcoes, valor) => {
    for (const f of [...funcoes]) {
      try {
        f(valor);
      } catch (erro) {
        console.error(erro);
      }
    }
  };

  const nativo = Object.freeze({
    resposta(id, ok, valor) {
      const p = pendentes.get(id);
      if (!p) return;
      pendentes.delete(id);
      (ok ? p.resolve : p.reject)(valor);
    },
    evento(nome, payload) {
      const lista = ouvintes.get(nome);
      if (lista && lista.size > 0) chamarTodos(lista, { event: nome, payload });
      else if (nome === ORFA) orfas.push(payload);
    },
    soltar(caminhos) {
      chamarTodos(aoSoltar, caminhos);
    },
    abertos(caminhos) {
      chamarTodos(aoAbrir, caminhos);
    },
  });
  Object.defineProperty(window, '__ormelle', { value: nativo });

  const ormelle = Object.freeze({
    invoke(comando, argumentos) {
      return pedir({ tipo: 'invoke', comando: String(comando), argumentos: JSON.stringify(argumentos ?? {}) });
    },
    listen(evento, callback) {
      const nome = String(evento);
      if (!ouvintes.has(nome)) ouvintes.set(nome, new Set());
      const f = (e) => callback(e);
      ouvintes.get(nome).add(f);
      if (nome === ORFA) {
        for (const payload of orfas.splice(0)) f({ event: nome, payload });
      }
      return Promise.resolve(() => {
        ouvintes.get(nome)?.delete(f);
      });
    },
    abrirArquivos({ titulo, filtro } = {}) {
      return pedir({
        tipo: 'arquivos',
        titulo: String(titulo ?? ''),
        filtro: filtro
          ? { nome: String(filtro.nome ?? ''), extensoes: Array.from(filtro.extensoes ?? [], String) }
          : null,
      });
    },
    abrirPasta({ titulo } = {}) {
      return pedir({ tipo: 'pasta', titulo: String(titulo ?? '') });
    },
    janela: Object.freeze({
      minimizar: () => enviar({ tipo: 'janela', acao: 'minimizar' }),
      alternarMaximizar: () => enviar({ tipo: 'janela', acao: 'alternarMaximizar' }),
      fechar: () => enviar({ tipo: 'janela', acao: 'fechar' }),
    }),
    aoSoltar(callback) {
      const f = (caminhos) => callback(caminhos);
      aoSoltar.add(f);
      return () => {
        aoSoltar.delete(f);
      };
    },
    // What the page keeps on the native side, to come back with if its web
    // process ends: its state (any JSON value) and the texts of the message
    // the window shows if it is lost again soon ({aviso, tentar, fechar}).
    guardar(estado, textos) {
      enviar({ tipo: 'guardar', estado: JSON.stringify(estado ?? null), textos: JSON.stringify(textos ?? {}) });
    },
    // The kept state after the page was lost and loaded again, once; else null.
    recuperar() {
      return pedir({ tipo: 'recuperar' });
    },
    // A text for screen readers, presented by the window itself.
    anunciar(texto) {
      enviar({ tipo: 'anunciar', texto: String(texto ?? '') });
    },
    // Paths opened from outside the page; those that came before the first
    // listener arrive once it is there.
    aoAbrir(callback) {
      const f = (caminhos) => callback(caminhos);
      aoAbrir.add(f);
      enviar({ tipo: 'ouvirAbertos' });
      return () => {
        aoAbrir.delete(f);
      };
    },
    idiomaWebview: String(idiomaWebview),
  });
  Object.defineProperty(window, 'ormelle', { value: ormelle, enumerable: true });

  // Drag regions: a press of the primary button directly on an element marked
  // data-arrastar="true" (not on anything inside it) moves the window; a double
  // click there toggles maximised.
  document.addEventListener(
    'mousedown',
    (e) => {
      if (e.button !== 0 || !(e.target instanceof Element)) return;
      if (e.target.getAttribute('data-arrastar') !== 'true') return;
      e.preventDefault();
      if (e.detail === 2) enviar({ tipo: 'janela', acao: 'alternarMaximizar' });
      else if (e.detail === 1) enviar({ tipo: 'arrastar' });
    },
    true,
  );
}
