import { h } from 'preact';

const FSI = '\u2068';
const PDI = '\u2069';

/**
 * A text with isolation marks, as nodes to render: each run between FSI and
 * PDI becomes a <bdi>, which the layout isolates just as the marks would
 * (first strong character decides), so a Latin name keeps its order inside
 * Arabic text. The text that screen readers take from the page then carries
 * no marks. Runs may nest (a count inside a selected variant); a stray PDI is
 * dropped and an unclosed run ends with the text. The whole text is one span,
 * so that in a flex row (a button with an icon) it stays one item, as a plain
 * text would.
 */
export function exibir(texto) {
  const s = String(texto ?? '');
  if (!s.includes(FSI) && !s.includes(PDI)) return s;
  const pilha = [[]];
  let trecho = '';
  const guardar = () => {
    if (trecho) pilha[pilha.length - 1].push(trecho);
    trecho = '';
  };
  const fechar = () => {
    const filhos = pilha.pop();
    pilha[pilha.length - 1].push(h('bdi', null, ...filhos));
  };
  for (const c of s) {
    if (c === FSI) {
      guardar();
      pilha.push([]);
    } else if (c === PDI) {
      guardar();
      if (pilha.length > 1) fechar();
    } else {
      trecho += c;
    }
  }
  guardar();
  while (pilha.length > 1) fechar();
  return h('span', null, ...pilha[0]);
}
