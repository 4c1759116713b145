// Light and dark theme: the stored choice, or the system's preference.

export function ler_tema() {
  try {
    const t = globalThis.localStorage?.getItem('tema');
    return t === 'claro' || t === 'escuro' ? t : null;
  } catch {
    return null;
  }
}

export function sistema_escuro() {
  try {
    return Boolean(globalThis.matchMedia?.('(prefers-color-scheme: dark)').matches);
  } catch {
    return false;
  }
}

export function esta_escuro(escolha) {
  return escolha === 'escuro' || (escolha == null && sistema_escuro());
}

export function aplicar_tema(escolha, escuro) {
  const raiz = globalThis.document?.documentElement;
  if (raiz) {
    raiz.classList.toggle('dark', escuro);
    raiz.classList.toggle('light', !escuro);
  }
  if (escolha) {
    try {
      globalThis.localStorage?.setItem('tema', escolha);
    } catch {
      // not remembered
    }
  }
}
