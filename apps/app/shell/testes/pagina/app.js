const o = window.ormelle;
const estado = document.getElementById('estado');
if (o) {
  document.getElementById('minimizar').addEventListener('click', () => o.janela.minimizar());
  document.getElementById('maximizar').addEventListener('click', () => o.janela.alternarMaximizar());
  document.getElementById('fechar').addEventListener('click', () => o.janela.fechar());
  o.invoke('sobre').then(
    (s) => (estado.textContent = `Ormelle ${s.versao}`),
    (e) => (estado.textContent = String(e)),
  );
} else {
  estado.textContent = 'sem ponte';
}
