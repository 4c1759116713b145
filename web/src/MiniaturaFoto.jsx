import { useEffect, useRef, useState } from 'preact/hooks';
import { Images } from 'lucide-preact';
import { Icone } from './Icone.jsx';
import { invocar } from './ponte.js';

/**
 * A photo's thumbnail, asked of the native side only once the box is seen:
 * each thumbnail decodes the whole original there.
 */
export function MiniaturaFoto({ indice, grande = false }) {
  const [src, setSrc] = useState(null);
  const caixa = useRef(null);
  const pedidos = useRef(new Set());

  useEffect(() => {
    if (pedidos.current.has(indice)) return undefined;
    let vivo = true;
    const observador = new IntersectionObserver((entradas) => {
      if (!entradas.some((e) => e.isIntersecting)) return;
      observador.disconnect();
      pedidos.current.add(indice);
      invocar('miniatura', { indice }).then((r) => {
        if (vivo && r && r.src) setSrc(r.src);
      }, () => {});
    });
    observador.observe(caixa.current);
    return () => {
      vivo = false;
      observador.disconnect();
    };
  }, [indice]);

  return (
    <span ref={caixa} class={`mini${grande ? ' mini-grande' : ''}`} data-indice={indice}>
      {src ? <img src={src} alt="" draggable={false} /> : <Icone i={Images} tam={16} />}
    </span>
  );
}
