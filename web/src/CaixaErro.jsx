import { OctagonAlert } from 'lucide-preact';
import { Icone } from './Icone.jsx';
import { exibir } from './exibir.js';

/**
 * An error box inside an alert region that is on the page before the error
 * comes, so that screen readers announce the text the moment it shows. The
 * box has its own id, for the control that holds the focus to point at.
 */
export function CaixaErro({ id, texto }) {
  return (
    <div class="regiao-erro" role="alert">
      {texto != null && (
        <div class="erro-box" id={id}>
          <Icone i={OctagonAlert} tam={16} />
          <span>{exibir(texto)}</span>
        </div>
      )}
    </div>
  );
}
