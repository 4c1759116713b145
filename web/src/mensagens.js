// Texts, languages and number formats of the page.
import { FluentBundle, FluentResource } from '@fluent/bundle';
import { idiomaDaWebview } from './ponte.js';

const arquivosTelas = import.meta.glob('../../locales/*/restauro-telas.ftl', {
  query: '?raw', import: 'default', eager: true,
});
const arquivosMotor = import.meta.glob('../../locales/*/restauro.ftl', {
  query: '?raw', import: 'default', eager: true,
});

/** The nine languages in menu order: code, menu label, formatting locale, guide prefix. */
export const IDIOMAS = [
  { codigo: 'pt-BR', rotulo: 'Português (Brasil)', local: 'pt-BR', prefixo: '' },
  { codigo: 'pt-PT', rotulo: 'Português (Portugal)', local: 'pt-PT', prefixo: '/pt-pt' },
  { codigo: 'en', rotulo: 'English', local: 'en-US', prefixo: '/en' },
  { codigo: 'es', rotulo: 'Español', local: 'es', prefixo: '/es' },
  { codigo: 'fr', rotulo: 'Français', local: 'fr', prefixo: '/fr' },
  { codigo: 'de', rotulo: 'Deutsch', local: 'de', prefixo: '/de' },
  { codigo: 'it', rotulo: 'Italiano', local: 'it', prefixo: '/it' },
  { codigo: 'ja', rotulo: '日本語', local: 'ja', prefixo: '/ja' },
  { codigo: 'ar', rotulo: 'العربية', local: 'ar-u-nu-latn', prefixo: '/ar' },
];
const POR_CODIGO = new Map(IDIOMAS.map((i) => [i.codigo, i]));

const SITE = typeof __ORMELLE_SITE__ === 'string' ? __ORMELLE_SITE__ : 'https://ormelle.example';

let atual = 'pt-BR';
const pacotes = new Map();
const numeros = new Map();

export function arquivoTelas(codigo) {
  return arquivosTelas[`../../locales/${codigo}/restauro-telas.ftl`] ?? '';
}
export function arquivoMotor(codigo) {
  return arquivosMotor[`../../locales/${codigo}/restauro.ftl`] ?? '';
}

/** The bundle of a language, made the first time it is needed. */
export function pacote(codigo) {
  let p = pacotes.get(codigo);
  if (p) return p;
  const info = POR_CODIGO.get(codigo);
  if (!info) return null;
  // Default isolation: placeables get FSI/PDI marks so that Latin names and
  // numbers keep their order inside Arabic text.
  p = new FluentBundle(info.local);
  for (const texto of [arquivoTelas(codigo), arquivoMotor(codigo)]) {
    const erros = p.addResource(new FluentResource(texto));
    if (erros.length) console.error(`locales/${codigo}`, erros);
  }
  pacotes.set(codigo, p);
  return p;
}

export function idiomaAtual() {
  return atual;
}

/** Text of a message in the current language, else pt-BR, else the id itself. */
export function traduzir(id, args) {
  for (const codigo of [atual, 'pt-BR']) {
    const p = pacote(codigo);
    const m = p && p.getMessage(id);
    if (m && m.value) return p.formatPattern(m.value, args ?? null);
  }
  return id;
}

const MARCAS = /[\u2068\u2069]/g;

/**
 * A text without the isolation marks. What assistive technology reads (names,
 * descriptions, values, live regions) takes no layout, and speech engines and
 * braille displays handle the marks unevenly.
 */
export function sem_marcas(texto) {
  return String(texto).replace(MARCAS, '');
}

/** `traduzir` for an accessible name, description, value or announcement. */
export function traduzir_falado(id, args) {
  return sem_marcas(traduzir(id, args));
}

/** Any language tag to one of the nine codes. */
export function normalizar_idioma(etiqueta) {
  const partes = String(etiqueta ?? '').trim().replace(/_/g, '-').toLowerCase().split('-');
  const primaria = partes[0];
  if (primaria === 'pt') {
    return ['pt', 'ao', 'mz', 'cv', 'gw', 'st', 'tl'].includes(partes[1] ?? '') ? 'pt-PT' : 'pt-BR';
  }
  if (['en', 'es', 'fr', 'de', 'it', 'ja', 'ar'].includes(primaria)) return primaria;
  return primaria ? 'en' : 'pt-BR';
}

/** The starting language: the stored choice, else the web view's own tag. */
export function ler_idioma(etiquetaWebview = idiomaDaWebview()) {
  try {
    const guardado = globalThis.localStorage?.getItem('idioma');
    if (guardado) return normalizar_idioma(guardado);
  } catch {
    // storage out of reach: follow the web view
  }
  return normalizar_idioma(etiquetaWebview ?? '');
}

export function aplicar_idioma(codigo, guardar) {
  atual = codigo;
  const raiz = globalThis.document?.documentElement;
  if (raiz) {
    raiz.lang = codigo;
    raiz.dir = codigo === 'ar' ? 'rtl' : 'ltr';
  }
  if (guardar) {
    try {
      globalThis.localStorage?.setItem('idioma', codigo);
    } catch {
      // the choice is simply not remembered
    }
  }
}

function formatador(digitos) {
  const local = POR_CODIGO.get(atual)?.local ?? 'pt-BR';
  const chave = `${local}|${digitos}`;
  let f = numeros.get(chave);
  if (!f) {
    f = new Intl.NumberFormat(local, digitos == null ? {} : {
      minimumFractionDigits: digitos, maximumFractionDigits: digitos, roundingMode: 'halfExpand',
    });
    numeros.set(chave, f);
  }
  return f;
}

export function formatar_numero(n) {
  return formatador(null).format(n);
}

/** A fraction from 0 to 1 as a percentage, written for the current language. */
export function formatar_porcento(fracao) {
  const local = POR_CODIGO.get(atual)?.local ?? 'pt-BR';
  const chave = `${local}|%`;
  let f = numeros.get(chave);
  if (!f) {
    f = new Intl.NumberFormat(local, { style: 'percent', maximumFractionDigits: 0 });
    numeros.set(chave, f);
  }
  return f.format(fracao);
}

export function args_contagem(n) {
  return { n, qtd: formatar_numero(n) };
}

const UNIDADES = ['B', 'KB', 'MB', 'GB', 'TB'];

export function formatar_tamanho(bytes) {
  let v = bytes;
  let u = 0;
  while (v >= 1024 && u < UNIDADES.length - 1) {
    v /= 1024;
    u += 1;
  }
  if (u === 0) return `${bytes} B`;
  return `${formatador(v >= 100 ? 0 : 1).format(v)} ${UNIDADES[u]}`;
}

export function nome_do_caminho(caminho) {
  const partes = String(caminho).split(/[\\/]/).filter((p) => p !== '');
  return partes.length ? partes[partes.length - 1] : caminho;
}

export function rotulo_etapa(etapa) {
  return traduzir(`etapa-${String(etapa).replace('_', '-')}`);
}

export function nome_ferramenta(f) {
  return traduzir(`recurso-${f}`);
}

export function descricao_ferramenta(f) {
  return traduzir(`recurso-${f}-faz`);
}

export function url_guia(slug) {
  const prefixo = POR_CODIGO.get(atual)?.prefixo ?? '/en';
  return `${SITE}${prefixo}/guias/${slug}`;
}

const FIM_DE_FRASE = /[\s.。．]+$/u;

/**
 * The panel's text for a failed download: the failure as it comes, ending
 * with one full stop of the language. Each failure carries its own advice (a
 * connection that failed says to check it; a file that arrived different or
 * a server that said no does not), so none is added here.
 */
export function texto_erro_baixar(erro) {
  const ponto = atual === 'ja' ? '。' : '.';
  const corpo = String(erro ?? '').replace(FIM_DE_FRASE, '');
  return `${traduzir('ia-painel-erro', { erro: corpo })}${ponto}`;
}
