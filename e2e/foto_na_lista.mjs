// Starts a program with one photo on its command line, through WebKitWebDriver,
// and waits until that photo is in the window's photo list. Run under an X
// server; exits non-zero when the photo does not show within a minute.
//
//   xvfb-run -a node e2e/foto_na_lista.mjs <program> <photo>
import { spawn } from 'node:child_process';
import net from 'node:net';
import path from 'node:path';
import { Builder } from 'selenium-webdriver';

const [programa, foto] = process.argv.slice(2);
if (!programa || !foto) {
  console.error('usage: node foto_na_lista.mjs <program> <photo>');
  process.exit(2);
}
const DRIVER = process.env.ORMELLE_WEBDRIVER ?? '/usr/bin/WebKitWebDriver';
const LISTA = "return [...document.querySelectorAll('.lista-fotos .linha-foto')].map((e) => e.dataset.caminho)";

const dormir = (ms) => new Promise((r) => setTimeout(r, ms));
function porta_livre() {
  return new Promise((resolver, rejeitar) => {
    const s = net.createServer();
    s.once('error', rejeitar);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolver(port));
    });
  });
}

const porta = await porta_livre();
const driver = spawn(DRIVER, [`--port=${porta}`, '--host=127.0.0.1'], { stdio: 'inherit' });
let web;
let lista = [];
try {
  for (let i = 0; ; i += 1) {
    try {
      if ((await fetch(`http://127.0.0.1:${porta}/status`)).ok) break;
    } catch {
      if (i > 200) throw new Error('the WebDriver server did not answer');
    }
    await dormir(100);
  }
  web = await new Builder()
    .usingServer(`http://127.0.0.1:${porta}`)
    .withCapabilities({ browserName: 'Ormelle', 'webkitgtk:browserOptions': { binary: programa, args: [foto] } })
    .build();
  const fim = Date.now() + 60000;
  while (Date.now() < fim) {
    lista = (await web.executeScript(LISTA)) ?? [];
    if (lista.includes(path.resolve(foto))) break;
    await dormir(250);
  }
} finally {
  await web?.quit().catch(() => {});
  driver.kill('SIGTERM');
}
if (!lista.includes(path.resolve(foto))) {
  console.error(`${foto} is not in the photo list: ${JSON.stringify(lista)}`);
  process.exit(1);
}
console.log(`${foto} is in the photo list`);
