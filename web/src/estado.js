// The root state shared by every screen, and the pure steps that change it.

export const FERRAMENTAS = ['riscos', 'rostos', 'colorir', 'ampliar'];
export const TELAS = ['fotos', 'ajustar', 'salvar', 'pronto'];

export const ajustes_padrao = Object.freeze({
  recortar_borda: true,
  desbotado: 0.8,
  riscos: true,
  rostos: true,
  forca_rostos: 0.8,
  colorir: false,
  intensidade_cor: 1,
  tirar_tom: false,
  ampliar: 1,
});

export function estado_inicial({ tema = null, idioma = 'pt-BR' } = {}) {
  return {
    tela: 'fotos',
    fotos: [],
    pastas_puladas: null,
    atual: 0,
    ajustes_todas: { ...ajustes_padrao, riscos: false, rostos: false },
    proprios: {},
    modelos: [],
    pedido: null,
    salvar: { tipo: 'escolhendo' },
    destino: '',
    png: false,
    tema,
    sobre: null,
    idioma,
  };
}

export function instalado(modelos, ferramenta) {
  return Boolean(modelos.find((m) => m.ferramenta === ferramenta)?.instalado);
}

export function ia_disponivel(s) {
  return s.sobre ? Boolean(s.sobre.ia_disponivel) : true;
}

export function indice_mostrado(s) {
  return Math.max(0, Math.min(s.atual, s.fotos.length - 1));
}

export function ajustes_de(s, indice) {
  return s.proprios[indice] ?? s.ajustes_todas;
}

/** After the native list dropped photo k: the new list, the own settings re-keyed, the shown photo kept. */
export function apos_tirar(s, k, fotos) {
  const proprios = {};
  for (const [chave, a] of Object.entries(s.proprios)) {
    const i = Number(chave);
    if (i < k) proprios[i] = a;
    else if (i > k) proprios[i - 1] = a;
  }
  let atual = s.atual > k ? s.atual - 1 : s.atual;
  atual = Math.max(0, Math.min(atual, fotos.length - 1));
  return { fotos, proprios, atual };
}

export function com_ajustes_proprios(s, ajustes) {
  return { proprios: { ...s.proprios, [indice_mostrado(s)]: ajustes } };
}

export function usando_em_todas(s) {
  return { ajustes_todas: ajustes_de(s, indice_mostrado(s)), proprios: {} };
}

/** Own settings as [index, settings] pairs in ascending index order. */
export function por_foto(proprios) {
  return Object.keys(proprios)
    .map(Number)
    .sort((a, b) => a - b)
    .map((i) => [i, proprios[i]]);
}

export function apos_recomecar() {
  return { fotos: [], proprios: {}, atual: 0, salvar: { tipo: 'escolhendo' }, tela: 'fotos' };
}

/**
 * What photos opened from outside the page do now: 'juntar' adds them to the
 * list; 'recomecar' starts over with them, the last batch being done;
 * 'guardar' keeps them until the batch being written ends.
 */
export function destino_abertos(s) {
  if (s.salvar.tipo === 'gravando') return 'guardar';
  return s.tela === 'pronto' ? 'recomecar' : 'juntar';
}

/** The tools of a list that are not installed, in the order asked. */
export function faltando(modelos, ferramentas) {
  return ferramentas.filter((f) => !instalado(modelos, f));
}

/** Equal for a preview: every field but the upscale factor, which a preview never applies. */
export function mesma_previa(a, b) {
  return Object.keys(ajustes_padrao).every((k) => k === 'ampliar' || a[k] === b[k]);
}

/** The stages of one photo, in the order the engine runs them. */
export const ETAPAS = [
  'abrindo', 'borda', 'rostos', 'riscos', 'cor', 'colorir', 'ampliar', 'restaurando_rostos', 'gravando',
];

/** The stages a photo with these settings goes through. */
export function etapas_da_foto(a) {
  return ETAPAS.filter((e) => {
    switch (e) {
      case 'borda': return a.recortar_borda;
      // faces are searched for their own restoration and to spare them from the scratch filling
      case 'rostos': return a.rostos || a.riscos;
      case 'riscos': return a.riscos;
      case 'cor': return a.desbotado > 0;
      case 'colorir': return a.colorir;
      case 'ampliar': return a.ampliar >= 2;
      case 'restaurando_rostos': return a.rostos;
      default: return true;
    }
  });
}

/**
 * Share of one photo done at a stage report: the stages before it, plus the
 * fraction within it. A stage the settings did not foresee (a detector that
 * is missing, an upscale given up for a large photo) counts as a point with
 * no width, so the value only ever moves forward.
 */
export function fracao_foto(etapas, etapa, fracao) {
  const n = etapas.length;
  if (!n) return 0;
  const ordem = ETAPAS.indexOf(etapa);
  if (ordem < 0) return 0;
  const antes = etapas.filter((e) => ETAPAS.indexOf(e) < ordem).length;
  const f = Number.isFinite(fracao) ? Math.max(0, Math.min(1, fracao)) : 0;
  const dentro = etapas.includes(etapa) ? f : 0;
  return Math.min(1, (antes + dentro) / n);
}

/**
 * Whole percentage of a batch progress. `ajustes_da(i)` gives the settings of
 * the batch's photo i, whose stages divide that photo's share of the bar.
 */
export function porcento_lote(p, ajustes_da = () => ajustes_padrao) {
  if (!p || !p.total) return 0;
  // The batch's last report is {feitos: total, fracao: 1}: a full bar, not more.
  if (p.feitos >= p.total) return 100;
  const foto = fracao_foto(etapas_da_foto(ajustes_da(p.feitos) ?? ajustes_padrao), p.etapa, p.fracao);
  return Math.min(100, Math.floor(((p.feitos + foto) / p.total) * 100));
}

export function porcento_baixar(p) {
  if (!p || !p.total) return 0;
  return Math.round((p.feitos / p.total) * 100);
}

export function falhas(resultado) {
  return (resultado.itens ?? []).filter((i) => typeof i.erro === 'string' && i.erro !== '');
}
