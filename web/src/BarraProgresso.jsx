import { sem_marcas } from './mensagens.js';

// A progress bar a screen reader can read: its value from 0 to 100 and a text.
export function BarraProgresso({ rotulo, porcento, texto }) {
  return (
    <div
      class="bar"
      role="progressbar"
      aria-label={rotulo}
      aria-valuemin="0"
      aria-valuemax="100"
      aria-valuenow={porcento}
      aria-valuetext={sem_marcas(texto)}
    >
      <div class="bar-fill" style={{ width: `${porcento}%` }} />
    </div>
  );
}
