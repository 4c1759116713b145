// Starts a program with one photo on its command line, through WebKitWebDriver,
// and waits until that photo is in the window's photo list. Run under an X
// server; exits non-zero when the photo does not show within a minute.
//
//   xvfb-run -a node e2e/foto_na_lista.mjs <program> <photo>
import path from 'node:path';
import { Builder } from 'selenium-webdriver';
import { iniciar_driver } from './webdriver.mjs';

const [programa, foto] = process.argv.slice(2);
if (!programa || !foto) {
  console.error('usage: node foto_na_lista.mjs <program> <photo>');
  process.exit(2);
}
const LISTA = "return [...document.querySelectorAll('.lista-fotos .linha-foto')].map((e) => e.dataset.caminho)";

const dormir = (ms) => new Promise((r) => setTimeout(r, ms));
const { driver, endereco } = await iniciar_driver({ stdio: 'inherit' });
let web;
let lista = [];
try {
  web = await new Builder()
    .usingServer(endereco)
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
