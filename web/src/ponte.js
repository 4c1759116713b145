// The page's only door to the desktop shell. Nothing else in the page knows
// what the shell looks like.

const casca = () => globalThis.window?.ormelle;

export const EXTENSOES_FOTO = ['jpg', 'jpeg', 'png', 'webp', 'tif', 'tiff', 'bmp'];

/** Calls a native command; resolves with its reply, rejects with its error value. */
export function invocar(comando, argumentos = {}) {
  try {
    return Promise.resolve(casca().invoke(comando, argumentos));
  } catch (e) {
    return Promise.reject(e);
  }
}

/** Listens to a native event; resolves with the function that ends the subscription. */
export async function ouvir(evento, aoReceber) {
  return casca().listen(evento, (e) => {
    aoReceber(e && typeof e === 'object' && 'payload' in e ? e.payload : e);
  });
}

/** The rejection of a long command as {codigo, mensagem, ferramenta}. */
export function erro_comando(valor) {
  if (valor && typeof valor === 'object' && 'codigo' in valor) return valor;
  return { codigo: 'outro', mensagem: String(valor), ferramenta: null };
}

/** File-open dialog for photos; a cancelled dialog gives an empty list. */
export async function escolher_fotos(titulo, nomeFiltro) {
  const r = await casca().abrirArquivos({
    titulo,
    filtro: { nome: nomeFiltro, extensoes: EXTENSOES_FOTO },
  });
  if (r == null) return [];
  return Array.isArray(r) ? r : [r];
}

/** Folder dialog; the chosen folder or null. */
export async function escolher_pasta(titulo) {
  const r = await casca().abrirPasta({ titulo });
  if (Array.isArray(r)) return r[0] ?? null;
  return r ?? null;
}

export function controle_janela(acao) {
  const j = casca().janela;
  if (acao === 'minimizar') return j.minimizar();
  if (acao === 'maximizar') return j.alternarMaximizar();
  if (acao === 'fechar') return j.fechar();
  return undefined;
}

/** Files dropped on the window; gives back the function that stops listening. */
export function ao_soltar(aoReceber) {
  return casca().aoSoltar((caminhos) => aoReceber(Array.isArray(caminhos) ? caminhos : []));
}

/** Paths opened from outside the page (the command line, another start of the program). */
export function ao_abrir(aoReceber) {
  return casca().aoAbrir((caminhos) => aoReceber(Array.isArray(caminhos) ? caminhos : []));
}

export function idiomaDaWebview() {
  return casca()?.idiomaWebview ?? '';
}

/**
 * Keeps the page's state on the native side, with the texts of the message
 * shown if the window is lost twice in a row. Without the shell, nothing.
 */
export function guardar_estado(estado, textos) {
  casca()?.guardar?.(estado, textos);
}

/** The state kept before the page was lost and loaded again; null otherwise. */
export async function recuperar_estado() {
  const c = casca();
  if (!c?.recuperar) return null;
  try {
    return (await c.recuperar()) ?? null;
  } catch {
    return null;
  }
}

/** Has the window present a text for screen readers; without the shell, nothing. */
export function anunciar_nativo(texto) {
  casca()?.anunciar?.(texto);
}

/** Whether the window presents announcements itself. */
export function anuncia_nativo() {
  return typeof casca()?.anunciar === 'function';
}
