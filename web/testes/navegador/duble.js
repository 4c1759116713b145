// A stand-in for the desktop shell, installed in the page before its script
// runs. It records every call and answers like the native side; long
// commands wait until the test answers them.
export function instalarDuble() {
  const busca = new URLSearchParams(location.search);
  if (!busca.has('duble')) return;
  const cfg = JSON.parse(busca.get('duble'));
  if (busca.get('limpar') === '1') localStorage.clear();
  const FERRAMENTAS = ['riscos', 'rostos', 'colorir', 'ampliar'];
  const LICENCAS = { riscos: ['Apache-2.0'], rostos: ['MIT', 'Apache-2.0'], colorir: ['Apache-2.0'], ampliar: ['BSD-3-Clause'] };
  const TAMANHOS = { riscos: 208044816, rostos: 340489275, colorir: 912680550, ampliar: 67040989 };
  const d = {
    chamadas: [],
    escutas: [],
    dialogos: [],
    janela: [],
    pendentes: {},
    ouvintes: {},
    soltar: null,
    abrir: null,
    caminhos: [...(cfg.caminhos ?? [])],
    instalados: new Set(cfg.instalados ?? []),
    respostasArquivos: [...(cfg.respostasArquivos ?? [])],
    respostasPasta: [...(cfg.respostasPasta ?? [])],
  };

  const situacoes = () => FERRAMENTAS.map((f) => ({
    ferramenta: f,
    instalado: d.instalados.has(f),
    bytes_faltando: d.instalados.has(f) ? 0 : TAMANHOS[f],
    bytes_total: TAMANHOS[f],
    modelos: [`modelo-${f}`],
    licencas: LICENCAS[f],
  }));
  const nome = (c) => c.split(/[\\/]/).filter(Boolean).pop() ?? '';
  const fotos = () => d.caminhos.map((c, i) => ({ indice: i, nome: nome(c), caminho: c, bytes: 1536 * (i + 1) * 1000 }));
  const imagem = (i, cor) => {
    const tons = ['#8a7152', '#6f5a44', '#9b8466', '#5d4c3a'];
    const fundo = cor ? `hsl(${(i * 67) % 360} 55% 62%)` : tons[i % tons.length];
    const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300" viewBox="0 0 400 300">`
      + `<rect width="400" height="300" fill="${fundo}"/><circle cx="200" cy="130" r="60" fill="${cor ? '#f1c8a4' : '#c9b79f'}"/>`
      + `<rect x="120" y="195" width="160" height="105" rx="30" fill="${cor ? '#35569a' : '#4a4036'}"/></svg>`;
    return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
  };
  const esperar = (comando) => new Promise((resolve, reject) => {
    (d.pendentes[comando] ??= []).push({ resolve, reject });
  });

  const nativo = {
    sobre: () => (cfg.sobre === 'esperar' ? esperar('sobre')
      : cfg.sobre === 'rejeitar' ? Promise.reject('falhou')
        : { versao: '1.4.2', pasta_sugerida: '/home/ana/Imagens', ia_disponivel: true, ...(cfg.sobre ?? {}) }),
    modelos: () => (cfg.modelos === 'rejeitar' ? Promise.reject('poisoned lock: another task failed inside') : situacoes()),
    definir_idioma: () => null,
    adicionar_fotos: ({ origens }) => {
      for (const o of origens) {
        const dentro = cfg.pastas?.[o] ?? [o];
        for (const c of dentro) if (!d.caminhos.includes(c)) d.caminhos.push(c);
      }
      return fotos();
    },
    tirar_foto: ({ indice }) => {
      if (indice >= d.caminhos.length) return Promise.reject('Foto não encontrada.');
      d.caminhos.splice(indice, 1);
      return fotos();
    },
    miniatura: ({ indice }) => (indice < d.caminhos.length && !(cfg.semMiniatura ?? []).includes(d.caminhos[indice])
      ? { src: imagem(indice, false), largura: 400, altura: 300 }
      : Promise.reject('Foto não encontrada.')),
    previa: () => esperar('previa'),
    restaurar: () => esperar('restaurar'),
    baixar_modelos: () => esperar('baixar_modelos'),
    remover_modelos: ({ ferramenta }) => {
      d.instalados.delete(ferramenta);
      return situacoes();
    },
    cancelar: () => {
      // The running long command stops and rejects as the native side does.
      for (const cmd of ['previa', 'restaurar']) {
        for (const p of d.pendentes[cmd]?.splice(0) ?? []) p.reject({ codigo: 'cancelado', ferramenta: null, mensagem: 'cancelado' });
      }
      for (const p of d.pendentes.baixar_modelos?.splice(0) ?? []) p.reject('cancelado');
      return null;
    },
    limpar: () => {
      d.caminhos = [];
      return null;
    },
    abrir: ({ caminho }) => (cfg.naoAbre?.[caminho] ? Promise.reject(cfg.naoAbre[caminho]) : null),
  };

  d.previaOk = (op = {}) => d.responder('previa', {
    antes: imagem(op.foto ?? 0, false),
    depois: imagem(op.foto ?? 0, true),
    passos: op.passos ?? [
      { texto: 'Borda do scanner recortada (3800 x 2600 pixels ficaram)', ia: false },
      { texto: 'Riscos, poeira e manchas preenchidos (1,2% da foto)', ia: true },
    ],
    avisos: op.avisos ?? [],
    monocromatica: op.monocromatica ?? true,
    rostos: 0,
  });
  d.situacoes = situacoes;
  d.imagem = imagem;
  d.instalar = (f) => d.instalados.add(f);
  d.emitir = (evento, payload) => {
    for (const cb of d.ouvintes[evento] ?? []) cb({ event: evento, payload });
  };
  d.responder = (comando, valor) => d.pendentes[comando].shift().resolve(valor);
  d.rejeitar = (comando, valor) => d.pendentes[comando].shift().reject(valor);
  d.esperando = (comando) => (d.pendentes[comando] ?? []).length;
  d.ouvindo = (evento) => (d.ouvintes[evento]?.size ?? 0);
  d.de = (comando) => d.chamadas.filter((c) => c.comando === comando).map((c) => c.argumentos);

  window.__duble = d;
  window.ormelle = {
    idiomaWebview: cfg.idiomaWebview ?? 'pt-BR',
    invoke(comando, argumentos) {
      d.chamadas.push({ comando, argumentos: JSON.parse(JSON.stringify(argumentos ?? {})) });
      const f = nativo[comando];
      if (!f) return Promise.reject(`Command ${comando} not found`);
      try {
        return Promise.resolve(f(argumentos ?? {}));
      } catch (e) {
        return Promise.reject(String(e));
      }
    },
    listen(evento, cb) {
      d.escutas.push(evento);
      (d.ouvintes[evento] ??= new Set()).add(cb);
      return Promise.resolve(() => d.ouvintes[evento].delete(cb));
    },
    abrirArquivos(opcoes) {
      d.dialogos.push({ tipo: 'arquivos', ...opcoes });
      return Promise.resolve(d.respostasArquivos.length ? d.respostasArquivos.shift() : null);
    },
    abrirPasta(opcoes) {
      d.dialogos.push({ tipo: 'pasta', ...opcoes });
      return Promise.resolve(d.respostasPasta.length ? d.respostasPasta.shift() : null);
    },
    janela: {
      minimizar: () => d.janela.push('minimizar'),
      alternarMaximizar: () => d.janela.push('maximizar'),
      fechar: () => d.janela.push('fechar'),
    },
    aoSoltar(cb) {
      d.soltar = cb;
      return () => {
        d.soltar = null;
      };
    },
    aoAbrir(cb) {
      d.abrir = cb;
      return () => {
        d.abrir = null;
      };
    },
  };
  if (cfg.armazenado) {
    for (const [k, v] of Object.entries(cfg.armazenado)) localStorage.setItem(k, v);
  }
}
