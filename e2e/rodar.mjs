// End-to-end runs of the built program: the real window under an X server,
// driven through its page over WebDriver (WebKitGTK's WebKitWebDriver) as a
// person would use it, then the files it wrote checked on disk.
//
//   ORMELLE_PROGRAMA=<build>/bin/ormelle ORMELLE_REDES=<build>/redes_teste \
//     xvfb-run -a -s '-screen 0 1280x800x24' node e2e/rodar.mjs
//
// The program must be built with the test networks' manifest embedded (the
// e2e build tree does that), so that the networks in ORMELLE_REDES are the
// models it knows. Screenshots of every step go to artefatos/e2e/.
//
// Run 1: models installed; a folder of eight photos is restored to JPEG.
// Run 2: no models; a scratch-filling download from a loopback server, first
// with one byte of the file changed, then whole.
//
// Ends with "N passed, M failed" (checks after a failed step of the same run
// are counted as skipped) and exits non-zero on any failure.
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder, By, Key } from 'selenium-webdriver';
import { DRIVER, iniciar_driver } from './webdriver.mjs';

const AQUI = path.dirname(fileURLToPath(import.meta.url));
const RAIZ = path.resolve(AQUI, '..');
const PROGRAMA = process.env.ORMELLE_PROGRAMA ?? path.join(RAIZ, 'build-e2e/bin/ormelle');
const REDES = process.env.ORMELLE_REDES ?? path.join(RAIZ, 'build-e2e/redes_teste');
const ARTEFATOS = process.env.ORMELLE_ARTEFATOS ?? path.join(RAIZ, 'artefatos/e2e');
const PYTHON = process.env.ORMELLE_PYTHON ?? '/usr/bin/python3';
// Generous: a 2-core machine under load runs the preview and the batch slowly.
const ESPERA_MS = Number(process.env.ORMELLE_E2E_ESPERA_MS ?? 120000);

// ---- The page's own texts (pt-BR), read from its message file. ----

const ISOLAR = /[\u2068\u2069]/g;
function ler_mensagens(arquivo) {
  const m = new Map();
  for (const linha of fs.readFileSync(arquivo, 'utf8').split('\n')) {
    const r = /^([a-z0-9-]+) = (.*\S)\s*$/.exec(linha);
    if (r) m.set(r[1], r[2]);
  }
  return m;
}
const TELAS = ler_mensagens(path.join(RAIZ, 'locales/pt-BR/restauro-telas.ftl'));
const MOTOR = ler_mensagens(path.join(RAIZ, 'locales/pt-BR/restauro.ftl'));
function t(id, args = {}) {
  const texto = TELAS.get(id) ?? MOTOR.get(id);
  if (texto === undefined) throw new Error(`no message ${id}`);
  return texto.replace(/\{ \$([a-z_]+) \}/g, (_, nome) => String(args[nome]));
}
const limpo = (s) => String(s ?? '').replace(ISOLAR, '').trim();

// ---- Checks and their count. ----

const contagem = { passou: 0, falhou: 0, pulou: 0 };
let passos_pulados = false;

function checar(condicao, descricao) {
  if (!condicao) throw new Error(`check failed: ${descricao}`);
}
function igual(obtido, esperado, descricao) {
  const a = JSON.stringify(obtido);
  const b = JSON.stringify(esperado);
  if (a !== b) throw new Error(`${descricao}: got ${a}, expected ${b}`);
}

async function passo(nome, corpo) {
  if (passos_pulados) {
    contagem.pulou += 1;
    console.log(`  SKIP ${nome}`);
    return;
  }
  const inicio = Date.now();
  try {
    await corpo();
    contagem.passou += 1;
    console.log(`  ok   ${nome} (${((Date.now() - inicio) / 1000).toFixed(1)} s)`);
  } catch (e) {
    contagem.falhou += 1;
    passos_pulados = true;
    await foto_da_tela(null, 'falha');
    console.log(`  FAIL ${nome}\n       ${String(e?.stack ?? e).split('\n').slice(0, 4).join('\n       ')}`);
  }
}

// ---- Files. ----

function sha256(arquivo) {
  return createHash('sha256').update(fs.readFileSync(arquivo)).digest('hex');
}
function hashes_da_pasta(pasta) {
  const r = {};
  for (const nome of fs.readdirSync(pasta).sort()) r[nome] = sha256(path.join(pasta, nome));
  return r;
}

// Tag values of a file as exiv2 prints them, key -> value.
function etiquetas(arquivo) {
  const r = spawnSync('exiv2', ['-q', '-PEXkv', 'pr', arquivo], { encoding: 'utf8' });
  const m = new Map();
  for (const linha of (r.stdout ?? '').split('\n')) {
    const i = linha.indexOf(' ');
    if (i > 0) m.set(linha.slice(0, i), linha.slice(i).trim());
  }
  return m;
}

// Width and height of a JPEG from its frame header.
function tamanho_jpeg(arquivo) {
  const b = fs.readFileSync(arquivo);
  let i = 2;
  while (i + 9 < b.length) {
    if (b[i] !== 0xff) throw new Error(`${arquivo}: not a JPEG segment at ${i}`);
    const marca = b[i + 1];
    const comprimento = b.readUInt16BE(i + 2);
    if (marca >= 0xc0 && marca <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marca)) {
      return [b.readUInt16BE(i + 7), b.readUInt16BE(i + 5)];
    }
    i += 2 + comprimento;
  }
  throw new Error(`${arquivo}: no frame header`);
}

// ---- Processes. ----

const dormir = (ms) => new Promise((r) => setTimeout(r, ms));

async function esperar(condicao, descricao, ms = ESPERA_MS) {
  const fim = Date.now() + ms;
  let ultimo;
  for (;;) {
    try {
      const v = await condicao();
      if (v) return v;
    } catch (e) {
      if (e?.fatal) throw e;
      ultimo = e;
    }
    if (Date.now() > fim) {
      throw new Error(`timed out after ${ms / 1000} s waiting for ${descricao}${ultimo ? ` (last error: ${ultimo.message})` : ''}`);
    }
    await dormir(150);
  }
}

// One WebDriver server per run: it starts the program with its own
// environment, which is how each run gets its own home, models folder and
// model host.
async function abrir_programa(ambiente, registro) {
  const saida = fs.openSync(registro, 'w');
  let driver;
  let endereco;
  try {
    ({ driver, endereco } = await iniciar_driver({ env: { ...process.env, ...ambiente }, stdio: ['ignore', saida, saida] }));
  } finally {
    fs.closeSync(saida);
  }
  const fechar_driver = () => {
    if (driver.exitCode === null && driver.signalCode === null) driver.kill('SIGTERM');
  };
  try {
    const web = await new Builder()
      .usingServer(endereco)
      .withCapabilities({
        browserName: 'Ormelle',
        'webkitgtk:browserOptions': { binary: PROGRAMA, args: [] },
      })
      .build();
    await web.manage().setTimeouts({ script: 30000, implicit: 0 });
    return { web, driver, fechar_driver };
  } catch (e) {
    fechar_driver();
    throw e;
  }
}

async function fechar_programa(sessao) {
  if (!sessao) return;
  try {
    // The page's own close button, as a person ends the program.
    const fechar = await sessao.web.findElements(By.css(`header button.fechar[aria-label="${t('tb-fechar')}"]`));
    if (fechar.length) await fechar[0].click();
  } catch {
    // the window may already be gone
  }
  try {
    await sessao.web.quit();
  } catch {
    // the session ends with the window
  }
  sessao.fechar_driver();
  await Promise.race([new Promise((r) => sessao.driver.once('exit', r)), dormir(5000)]);
  if (sessao.driver.exitCode === null) sessao.driver.kill('SIGKILL');
}

// ---- The page. ----

let numero_foto = 0;
// The X screen as a person sees it. (WebDriver's own screenshot command does
// not answer with this program on WebKitGTK 2.50, and it would show the page only.)
async function foto_da_tela(_web, nome) {
  numero_foto += 1;
  const arquivo = path.join(ARTEFATOS, `${String(numero_foto).padStart(2, '0')}-${nome}.png`);
  const r = spawnSync(PYTHON, ['-c', 'import sys\nfrom PIL import ImageGrab\nImageGrab.grab().save(sys.argv[1])', arquivo],
    { encoding: 'utf8', timeout: 20000 });
  if (r.status !== 0) console.log(`       (no screenshot ${nome}: ${r.stderr || r.error})`);
}

const js = (web, corpo, ...args) => web.executeScript(corpo, ...args);

async function texto_de(web, seletor) {
  return limpo(await js(web, 'const e = document.querySelector(arguments[0]); return e ? e.textContent : null;', seletor));
}

// The enabled button whose own text is `texto` (icons carry no text).
async function botao(web, texto, dentro = 'body') {
  const alvo = limpo(texto);
  return esperar(async () => {
    for (const b of await web.findElements(By.css(`${dentro} button`))) {
      if (limpo(await b.getText()) === alvo && (await b.isEnabled())) return b;
    }
    return null;
  }, `an enabled button "${alvo}"`);
}

async function clicar(web, texto, dentro) {
  await (await botao(web, texto, dentro)).click();
}

async function opcao(web, campo) {
  return js(web, `const e = document.querySelector('[role=checkbox][data-campo="' + arguments[0] + '"]');
    return e ? { ligada: e.getAttribute('aria-checked') === 'true', desativada: e.getAttribute('aria-disabled') === 'true' } : null;`, campo);
}

// The state of the before/after view: 'ok', 'erro' with its texts, or 'fazendo'.
async function estado_previa(web) {
  return js(web, `
    const ok = document.querySelector('.comparador img.comp-img');
    if (ok && ok.getAttribute('src').startsWith('data:image/jpeg;base64,')) {
      return { tipo: 'ok', chips: [...document.querySelectorAll('.chips .chip')].map((c) => c.textContent) };
    }
    const erro = document.querySelector('.comparador-estado.erro');
    if (erro) return { tipo: 'erro', texto: erro.textContent };
    return { tipo: 'fazendo' };`);
}

async function esperar_previa(web, nome) {
  const r = await esperar(async () => {
    const e = await estado_previa(web);
    if (e.tipo === 'erro') throw Object.assign(new Error(`preview failed: ${limpo(e.texto)}`), { fatal: true });
    const mostrada = await texto_de(web, '.meio-nome');
    return e.tipo === 'ok' && mostrada === nome ? e : null;
  }, `the preview of ${nome}`);
  return { ...r, chips: r.chips.map(limpo) };
}

// Adds photos the way a drop on the window does: the shell hands the dropped
// paths to the page's drop listener (the native file dialogs cannot be driven
// over WebDriver).
async function soltar(web, caminhos) {
  await js(web, 'window.__ormelle.soltar(arguments[0]);', caminhos);
}

// ---- The model host: the test networks in <id>/<file> layout. ----

function servidor_modelos() {
  const estado = {
    danificar: new Set(), // "id/file" served with one byte changed
    segurar: null, // { caminho, meio: promise resolve } to hold a body halfway
    pedidos: [],
  };
  const servidor = http.createServer(async (req, res) => {
    const r = /^\/modelos\/([A-Za-z0-9._-]+)\/([A-Za-z0-9._-]+)$/.exec(req.url ?? '');
    estado.pedidos.push(req.url);
    const arquivo = r && path.join(REDES, r[1], r[2]);
    if (!r || req.method !== 'GET' || !fs.existsSync(arquivo)) {
      res.writeHead(404).end();
      return;
    }
    const chave = `${r[1]}/${r[2]}`;
    const corpo = Buffer.from(fs.readFileSync(arquivo));
    if (estado.danificar.has(chave)) corpo[corpo.length >> 1] ^= 0x01;
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': corpo.length });
    const s = estado.segurar;
    if (s && s.caminho === chave) {
      const meio = corpo.length >> 1;
      res.write(corpo.subarray(0, meio));
      s.chegou();
      await Promise.race([s.liberado, dormir(60000)]);
      res.end(corpo.subarray(meio));
    } else {
      res.end(corpo);
    }
  });
  return new Promise((resolve) => {
    servidor.listen(0, '127.0.0.1', () => resolve({ servidor, estado, porta: servidor.address().port }));
  });
}

function segurar_no_meio(estado, caminho) {
  let chegou;
  let liberar;
  const s = {
    caminho,
    chegada: new Promise((r) => { chegou = r; }),
    liberado: new Promise((r) => { liberar = r; }),
  };
  s.chegou = chegou;
  s.liberar = () => {
    liberar();
    estado.segurar = null;
  };
  estado.segurar = s;
  return s;
}

// ---- Run 1: a folder of photos restored with the models installed. ----

const FOTOS = {
  'scan-cinza.jpg': { data: '1962:07:14 10:30:00' },
  'sepia.jpg': { data: null },
  'colorida.jpg': { data: '1988:12:24 19:05:00' },
  'retrato-16bit.png': { data: null },
  'girada.jpg': { data: '1975:03:02 08:15:30' },
  'mini.bmp': { data: null },
  'praia.webp': { data: '1999:08:01 16:40:00' },
  'documento.tif': { data: '1955:05:20 12:00:00' },
};
const tronco = (nome) => nome.slice(0, nome.lastIndexOf('.'));

function copiar_modelos(para) {
  const manifesto = JSON.parse(fs.readFileSync(path.join(REDES, 'modelos.json'), 'utf8'));
  for (const m of manifesto.modelos) {
    fs.mkdirSync(path.join(para, m.id), { recursive: true });
    for (const a of m.arquivos) {
      for (const nome of [a.nome, `${a.nome}.sha256`]) {
        fs.copyFileSync(path.join(REDES, m.id, nome), path.join(para, m.id, nome));
      }
    }
  }
  return manifesto;
}

function ambiente_da_rodada(base, extra) {
  const casa = path.join(base, 'casa');
  // The user's folders name the pictures folder, which the program suggests
  // as the destination.
  fs.mkdirSync(path.join(casa, '.config'), { recursive: true });
  fs.writeFileSync(path.join(casa, '.config/user-dirs.dirs'), 'XDG_PICTURES_DIR="$HOME/Pictures"\n');
  return {
    casa,
    ambiente: {
      HOME: casa,
      XDG_DATA_HOME: path.join(casa, '.local/share'),
      XDG_CONFIG_HOME: path.join(casa, '.config'),
      XDG_CACHE_HOME: path.join(casa, '.cache'),
      // No session bus: the run's program is a copy of its own, whatever else runs.
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(casa, 'sem-barramento')}`,
      ORMELLE_IDIOMA: 'pt-BR',
      LANGUAGE: 'pt_BR',
      ...extra,
    },
  };
}

async function rodada_1(base) {
  console.log('Run 1: eight photos, models installed, saved as JPEG');
  passos_pulados = false;
  const fotos = path.join(base, 'fotos');
  const modelos = path.join(base, 'modelos');
  const gerado = spawnSync(PYTHON, [path.join(AQUI, 'fotos.py'), fotos], { encoding: 'utf8' });
  if (gerado.status !== 0) throw new Error(`fotos.py: ${gerado.stderr}`);
  copiar_modelos(modelos);
  const antes = hashes_da_pasta(fotos);
  const { casa, ambiente } = ambiente_da_rodada(base, { KAVRIN_MODELOS_PASTA: modelos });
  const destino = path.join(casa, 'Pictures');
  const saida = path.join(destino, t('pasta-restauradas'));

  let s = null;
  let web = null;
  let resultado_tela = null;
  try {
    await passo('the program starts on the photos step, in Portuguese', async () => {
      s = await abrir_programa(ambiente, path.join(base, 'webdriver.log'));
      web = s.web;
      igual(await web.getTitle(), 'Ormelle', 'window title');
      await esperar(async () => (await texto_de(web, 'h1')) === t('fotos-titulo'), 'the photos heading');
      igual(await js(web, 'return document.documentElement.lang'), 'pt-BR', 'page language');
      // Every tool installed: the model list offers to delete, not to download.
      await esperar(async () => (await js(web, `return [...document.querySelectorAll('.trilho .modelo')]
        .map((m) => m.dataset.ferramenta + ':' + !!m.querySelector('button[aria-label^="${t('ia-apagar', { recurso: '' }).trim()}"]'))
        .join(',')`)) === 'riscos:true,rostos:true,colorir:true,ampliar:true', 'the four tools listed as installed');
      await foto_da_tela(web, 'r1-inicio');
    });

    await passo('dropping the folder lists its eight photos with thumbnails', async () => {
      await soltar(web, [fotos]);
      const nomes = await esperar(async () => {
        const n = await js(web, "return [...document.querySelectorAll('.linha-foto .linha-nome')].map((e) => e.textContent)");
        return n.length === 8 ? n : null;
      }, 'eight rows in the photo list');
      igual([...nomes].sort(), Object.keys(FOTOS).sort(), 'listed photos (the text file is left out)');
      await esperar(async () => (await js(web,
        "return [...document.querySelectorAll('.linha-foto .mini img')].filter((i) => i.src.startsWith('data:image/jpeg;base64,')).length")) >= 4,
      'thumbnails of the visible rows');
      await foto_da_tela(web, 'r1-fotos');
    });

    await passo('the adjust step shows the first preview, with scratch filling and faces on', async () => {
      await clicar(web, t('fotos-seguir'), 'footer');
      const primeira = await js(web, "return document.querySelector('.tira-foto.mostrada .balao').textContent");
      const previa = await esperar_previa(web, primeira);
      checar(previa.chips.length > 0, 'the preview lists its steps');
      // With the models installed the page turns both on for all photos at start;
      // a person who finds them off turns them on here.
      for (const campo of ['riscos', 'rostos']) {
        const o = await opcao(web, campo);
        checar(o && !o.desativada, `${campo} can be used`);
        if (!o.ligada) await (await web.findElement(By.css(`[role=checkbox][data-campo="${campo}"]`))).click();
        await esperar(async () => (await opcao(web, campo)).ligada, `${campo} on`);
      }
      await foto_da_tela(web, 'r1-previa');
    });

    await passo('the sepia print gets settings of its own', async () => {
      // Brought into view, the thumbnail loads; the click waits until it shows,
      // as a person's would.
      const sepia = await web.findElement(By.css('.tira-foto[data-caminho$="/sepia.jpg"]'));
      await js(web, 'arguments[0].scrollIntoView({ block: "center" });', sepia);
      await esperar(async () => (await js(web,
        "return !!document.querySelector('.tira-foto[data-caminho$=\"/sepia.jpg\"] .mini img')")), 'the sepia thumbnail');
      await sepia.click();
      const previa = await esperar_previa(web, 'sepia.jpg');
      checar(previa.chips.length > 0, 'the preview lists its steps');
      // Remove the tint, a stronger fade correction, and a 2x enlargement.
      const tom = await web.findElements(By.css('[role=checkbox][data-campo="tirar_tom"]'));
      checar(tom.length === 1, 'the sepia print is seen as black and white, so the tint option is offered');
      await tom[0].click();
      await esperar(async () => (await opcao(web, 'tirar_tom')).ligada, 'tint removal on');
      const regua = await web.findElement(By.css('input[type=range][data-campo="desbotado"]'));
      await regua.sendKeys(Key.ARROW_RIGHT, Key.ARROW_RIGHT);
      igual(await regua.getAttribute('value'), '90', 'fade slider moved two steps from 80');
      await (await web.findElement(By.css('.seg button[data-fator="2"]'))).click();
      await esperar(async () => (await js(web,
        "return document.querySelector('.seg button[data-fator=\"2\"]').getAttribute('aria-checked')")) === 'true', '2x checked');
      igual(await texto_de(web, '.ajustes-cab'), t('ajustar-titulo-foto'), 'settings card title');
      igual(await texto_de(web, '.tira-foto[data-caminho$="/sepia.jpg"] .marca-propria'), t('ajustar-proprios-marca'), 'own-settings badge');
      igual(await texto_de(web, '.nota-desatualizada'), limpo(t('ajustar-desatualizada')), 'stale preview note');
      await clicar(web, t('ajustar-ver'));
      const nova = await esperar(async () => {
        const e = await estado_previa(web);
        return e.tipo === 'ok' && !(await texto_de(web, '.nota-desatualizada')) ? e : null;
      }, 'the new preview');
      checar(nova.chips.map(limpo).includes(t('passo-tom')), `the tint step among ${JSON.stringify(nova.chips)}`);
      await foto_da_tela(web, 'r1-ajustes-proprios');
    });

    await passo('focus rings, the settings footer and the language list in German and Arabic', async () => {
      // The sepia print has its own settings: the card's footer holds both buttons.
      const escolher_idioma = async (codigo) => {
        await (await web.findElement(By.css('.menu-idioma-botao'))).click();
        await (await web.findElement(By.css(`[role=option][lang="${codigo}"]`))).click();
        await esperar(async () => (await js(web, 'return document.documentElement.lang')) === codigo, `the page in ${codigo}`);
      };
      const teclas = (...k) => web.actions().sendKeys(...k).perform();
      for (const codigo of ['de', 'ar']) {
        await escolher_idioma(codigo);
        // Shift+Tab then Tab from the preview button: a keyboard focus on the card's footer.
        await js(web, "document.querySelector('[data-acao=\"ver\"]').focus()");
        await web.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
        await teclas(Key.TAB);
        igual(await js(web, "return document.activeElement.dataset.acao ?? ''"), 'ver', `${codigo}: focus on the preview button`);
        const caixas = await js(web, `const c = document.querySelector('.ajustes').getBoundingClientRect();
          return [...document.querySelectorAll('.ajustes-pe .btn')].every((b) => {
            const r = b.getBoundingClientRect();
            return r.left >= c.left - 0.5 && r.right <= c.right + 0.5 && r.bottom <= c.bottom + 0.5;
          });`);
        checar(caixas, `${codigo}: the footer buttons stay inside the settings card`);
        const anel = await js(web, "const s = getComputedStyle(document.activeElement); return s.outlineStyle + ' ' + s.outlineWidth");
        igual(anel, 'solid 2px', `${codigo}: focus ring of the preview button`);
        await foto_da_tela(web, `r1-foco-rodape-${codigo}`);
        // The main button of the footer, focused from the keyboard.
        await js(web, "document.querySelector('footer .btn-primary.btn-lg').focus()");
        await web.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
        await teclas(Key.TAB);
        await foto_da_tela(web, `r1-foco-seguir-${codigo}`);
      }
      // The dark theme with the language list open: the list takes the theme's colours.
      await (await web.findElement(By.css('.botao-tema'))).click();
      await esperar(async () => (await js(web, 'return document.documentElement.className')) === 'dark', 'the dark theme');
      await (await web.findElement(By.css('.menu-idioma-botao'))).click();
      const fundo = await js(web, "return getComputedStyle(document.querySelector('[role=listbox]')).backgroundColor");
      igual(fundo, 'rgb(19, 19, 27)', 'the open language list in the dark surface colour');
      await foto_da_tela(web, 'r1-idiomas-escuro');
      await teclas(Key.ESCAPE);
      await escolher_idioma('pt-BR');
      await foto_da_tela(web, 'r1-idioma-escolhido-escuro');
      await (await web.findElement(By.css('.botao-tema'))).click();
      await esperar(async () => (await js(web, 'return document.documentElement.className')) === 'light', 'the light theme');
    });

    await passo('the save step offers the suggested folder; JPEG is chosen', async () => {
      await clicar(web, t('ajustar-seguir'), 'footer');
      await esperar(async () => (await texto_de(web, 'h1')) === t('salvar-titulo'), 'the save heading');
      igual(await texto_de(web, '.pathbox.destino'), destino, 'destination');
      await clicar(web, t('salvar-jpeg'));
      igual(await js(web, "return document.querySelector('.formato-seg button').getAttribute('aria-checked')"), 'true', 'JPEG checked');
      await foto_da_tela(web, 'r1-salvar');
    });

    await passo('the batch runs with visible progress and lands on the done step', async () => {
      // Every rendering of the progress card, as the page drew it.
      await js(web, `window.__vistos = [];
        new MutationObserver(() => {
          const c = document.querySelector('.progresso-lote');
          if (!c) return;
          const v = [c.querySelector('.linha-etapa')?.textContent ?? '', c.querySelector('.linha-contagem')?.textContent ?? '',
            c.querySelector('.bar-fill')?.style.width ?? ''].join(' | ');
          if (window.__vistos[window.__vistos.length - 1] !== v) window.__vistos.push(v);
        }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });`);
      // And every report of the native side, as it came.
      await js(web, `window.__relatos = [];
        window.ormelle.listen('restaurando', (e) => window.__relatos.push(e && 'payload' in e ? e.payload : e));`);
      await (await web.findElement(By.css('footer .btn-primary.btn-lg'))).click();
      await foto_da_tela(web, 'r1-restaurando');
      await esperar(async () => {
        const erro = await texto_de(web, '.erro-box');
        if (erro) throw Object.assign(new Error(`the save failed: ${erro}`), { fatal: true });
        return (await js(web, "return !!document.querySelector('.tela-pronto')"));
      }, 'the done step');
      const vistos = (await js(web, 'return window.__vistos')).map(limpo);
      console.log(`       progress seen: ${JSON.stringify(vistos)}`);
      checar(vistos.length > 0, 'the progress card was shown');
      const contas = vistos.map((v) => /(\d+) de (\d+)/.exec(v.split(' | ')[1])).filter(Boolean);
      checar(contas.length > 0, 'the progress counted photos');
      for (let i = 0; i < contas.length; i++) {
        igual(contas[i][2], '8', 'progress total');
        if (i > 0) checar(Number(contas[i][1]) >= Number(contas[i - 1][1]), 'progress never goes back');
      }
      const etapas = [t('etapa-abrindo'), t('etapa-borda'), t('etapa-rostos'), t('etapa-riscos'), t('etapa-cor'),
        t('etapa-colorir'), t('etapa-ampliar'), t('etapa-restaurando-rostos'), t('etapa-gravando'), t('comecando')];
      for (const v of vistos) {
        checar(etapas.some((e) => v.startsWith(e)), `progress line names a stage: ${v}`);
        const largura = Number.parseInt(v.split(' | ')[2], 10);
        checar(largura >= 0 && largura <= 100, `progress bar within 0 to 100 percent: ${v}`);
      }
      checar(contas[contas.length - 1][1] === '8', 'the last progress counts the eighth photo');
      const larguras = vistos.map((v) => Number.parseInt(v.split(' | ')[2], 10)).filter((l) => !Number.isNaN(l));
      const recuos = larguras.flatMap((l, i) => (i > 0 && l < larguras[i - 1] ? [`${vistos[i - 1]} -> ${vistos[i]}`] : []));
      igual(recuos, [], 'the bar never goes back');
      const relatos = await js(web, 'return window.__relatos');
      fs.writeFileSync(path.join(ARTEFATOS, 'r1-relatos-restaurando.json'), `${JSON.stringify(relatos, null, 1)}\n`);
      await foto_da_tela(web, 'r1-pronto');
    });

    await passo('the done step shows the new folder and no failures', async () => {
      igual(await texto_de(web, '.tela-pronto .pathbox'), saida, 'output folder on screen');
      checar(!(await js(web, "return !!document.querySelector('.tela-pronto .falhas')")), 'no failures listed');
      resultado_tela = await texto_de(web, '.tela-pronto h1');
      checar(/8/.test(resultado_tela), `heading counts eight photos: ${resultado_tela}`);
    });
  } finally {
    await fechar_programa(s);
  }

  let json = null;
  await passo('on disk: one JPEG per photo, both reports, nothing else', async () => {
    checar(fs.statSync(saida).isDirectory(), `${saida} is a folder`);
    const esperados = Object.keys(FOTOS).map((n) => `${t('arquivo-restaurada', { nome: tronco(n) })}.jpg`);
    const relatorios = [`${t('arquivo-relatorio')}.html`, 'relatorio.json'];
    igual(fs.readdirSync(saida).sort(), [...esperados, ...relatorios].sort(), 'files in the output folder');
    json = JSON.parse(fs.readFileSync(path.join(saida, 'relatorio.json'), 'utf8'));
    igual([json.pasta, json.relatorio, json.restauradas, json.com_erro],
      [saida, path.join(saida, relatorios[0]), 8, 0], 'JSON report summary');
    igual(json.itens.length, 8, 'JSON report items');
    const html = fs.readFileSync(path.join(saida, relatorios[0]), 'utf8');
    checar(html.startsWith('<!doctype html><html lang="pt-BR" dir="ltr">'), 'HTML report in Portuguese');
    igual((html.match(/<section>/g) ?? []).length, 8, 'HTML report sections');
    igual((html.match(/src="data:image\/jpeg;base64,/g) ?? []).length, 16, 'before and after pictures in the HTML report');
  });

  await passo('on disk: each output matches its report item and settings', async () => {
    for (const item of json.itens) {
      const nome = path.basename(item.original);
      igual(path.dirname(item.original), fotos, `${nome}: original path`);
      igual(item.sha256_original, antes[nome], `${nome}: digest of the original`);
      igual(item.erro, null, `${nome}: error`);
      igual(item.saida, path.join(saida, `${t('arquivo-restaurada', { nome: tronco(nome) })}.jpg`), `${nome}: output path`);
      igual(tamanho_jpeg(item.saida), item.depois, `${nome}: output size`);
      const ids = item.passos.map((p) => p.id);
      // Scratch filling and faces were on for every photo.
      checar(ids.includes('riscos') && ids.includes('rostos'), `${nome}: scratch and face steps in ${ids}`);
      if (nome === 'sepia.jpg') {
        checar(ids.includes('tom') && ids.includes('ampliar'), `sepia.jpg: own settings applied (${ids})`);
        igual(item.depois, [item.antes[0] * 2, item.antes[1] * 2], 'sepia.jpg: enlarged 2x');
      } else {
        checar(!ids.includes('tom') && !ids.includes('ampliar'), `${nome}: shared settings only (${ids})`);
      }
    }
    const porNome = Object.fromEntries(json.itens.map((i) => [path.basename(i.original), i]));
    igual(porNome['girada.jpg'].antes, [480, 640], 'girada.jpg opened upright');
    const scan = porNome['scan-cinza.jpg'];
    checar(scan.passos.some((p) => p.id === 'borda'), 'scan-cinza.jpg: scanner border trimmed');
    checar(scan.depois[0] < 640 && scan.depois[1] < 480, `scan-cinza.jpg: smaller after the trim (${scan.depois})`);
    checar(scan.passos.some((p) => p.id === 'riscos' && p.ia), 'scan-cinza.jpg: the hair was filled in by AI');
  });

  await passo('on disk: capture dates and XMP in the outputs', async () => {
    for (const item of json.itens) {
      const nome = path.basename(item.original);
      const e = etiquetas(item.saida);
      const data = FOTOS[nome].data;
      igual(e.get('Exif.Photo.DateTimeOriginal') ?? null, data, `${nome}: DateTimeOriginal`);
      igual(e.get('Exif.Photo.DateTimeDigitized') ?? null, data, `${nome}: DateTimeDigitized`);
      checar((e.get('Xmp.xmp.CreatorTool') ?? '').startsWith('Ormelle '), `${nome}: XMP creator tool`);
      igual(e.get('Xmp.dc.source'), nome, `${nome}: XMP source`);
      checar((e.get('Xmp.dc.description') ?? '').includes('Ormelle'), `${nome}: XMP description`);
      const ia = item.passos.some((p) => p.ia);
      igual((e.get('Xmp.iptcExt.DigitalSourceType') ?? '').endsWith('compositeWithTrainedAlgorithmicMedia'), ia,
        `${nome}: marked as made with AI exactly when an AI step ran`);
    }
  });

  await passo('on disk: every original is byte-identical and the photo folder unchanged', async () => {
    igual(hashes_da_pasta(fotos), antes, 'digests of the photo folder');
  });
}

// ---- Run 2: downloading a tool from the model host. ----

async function rodada_2(base) {
  console.log('Run 2: no models; scratch filling downloaded from a loopback host');
  passos_pulados = false;
  const fotos = path.join(base, 'fotos');
  const modelos = path.join(base, 'modelos');
  fs.mkdirSync(modelos, { recursive: true });
  const gerado = spawnSync(PYTHON, [path.join(AQUI, 'fotos.py'), fotos], { encoding: 'utf8' });
  if (gerado.status !== 0) throw new Error(`fotos.py: ${gerado.stderr}`);
  const manifesto = JSON.parse(fs.readFileSync(path.join(REDES, 'modelos.json'), 'utf8'));
  const lama = manifesto.modelos.find((m) => m.ferramenta === 'riscos');
  const arquivo = lama.arquivos[0];
  const destino_modelo = path.join(modelos, lama.id);
  const host = await servidor_modelos();
  const { ambiente } = ambiente_da_rodada(base, {
    KAVRIN_MODELOS_PASTA: modelos,
    KAVRIN_MODELOS_URL: `http://127.0.0.1:${host.porta}/modelos/`,
  });

  let s = null;
  let web = null;
  try {
    await passo('the program starts with no tool installed', async () => {
      s = await abrir_programa(ambiente, path.join(base, 'webdriver.log'));
      web = s.web;
      await esperar(async () => (await texto_de(web, 'h1')) === t('fotos-titulo'), 'the photos heading');
      await esperar(async () => (await js(web, `return [...document.querySelectorAll('.trilho .modelo')]
        .map((m) => m.dataset.ferramenta + ':' + !!m.querySelector('button[aria-label^="${t('ia-baixar', { recurso: '' }).trim()}"]'))
        .join(',')`)) === 'riscos:true,rostos:true,colorir:true,ampliar:true', 'the four tools offered for download');
    });

    await passo('a dropped photo opens on the adjust step with the AI tools off', async () => {
      await soltar(web, [path.join(fotos, 'scan-cinza.jpg')]);
      await esperar(async () => (await js(web, "return document.querySelectorAll('.linha-foto').length")) === 1, 'one photo listed');
      await clicar(web, t('fotos-seguir'), 'footer');
      await esperar_previa(web, 'scan-cinza.jpg');
      for (const campo of ['riscos', 'rostos', 'colorir']) igual((await opcao(web, campo)).ligada, false, `${campo} off`);
      await foto_da_tela(web, 'r2-previa-sem-ia');
    });

    await passo('turning scratch filling on opens the model panel', async () => {
      await (await web.findElement(By.css('[role=checkbox][data-campo="riscos"]'))).click();
      await esperar(async () => (await js(web, "return !!document.querySelector('[role=dialog] .modal-painel')")), 'the model panel');
      igual(await js(web, "return [...document.querySelectorAll('[role=dialog] li[data-ferramenta]')].map((l) => l.dataset.ferramenta)"),
        ['riscos'], 'panel rows');
      igual(await js(web, "return document.querySelector('[role=dialog]').getAttribute('aria-label')"), t('ia-painel-aria'), 'panel name');
      igual((await opcao(web, 'riscos')).ligada, false, 'the option waits for the download');
      await foto_da_tela(web, 'r2-painel');
    });

    await passo('a served file with one byte changed shows the error and installs nothing', async () => {
      host.estado.danificar.add(`${lama.id}/${arquivo.nome}`);
      await clicar(web, t('ia-painel-baixar'), '[role=dialog]');
      const erro = await esperar(() => texto_de(web, '[role=dialog] .erro-box'), 'the panel error');
      const inicio = limpo(t('ia-painel-erro', { erro: '' })).split(':')[0];
      checar(erro.startsWith(inicio), `panel error text: ${erro}`);
      checar(erro.includes(arquivo.nome), `the error names the file: ${erro}`);
      for (const nome of [arquivo.nome, `${arquivo.nome}.sha256`, `${tronco(arquivo.nome)}.parcial`]) {
        checar(!fs.existsSync(path.join(destino_modelo, nome)), `${nome} not on disk`);
      }
      checar(host.estado.pedidos.includes(`/modelos/${lama.id}/${arquivo.nome}`), 'the file was asked of the host');
      // The panel stays open and the tool stays missing.
      await botao(web, t('ia-painel-baixar'), '[role=dialog]');
      igual(await js(web, `return !!document.querySelector('.trilho .modelo[data-ferramenta=riscos] button[aria-label^="${t('ia-baixar', { recurso: '' }).trim()}"]')`),
        true, 'the model list still offers the download');
      await foto_da_tela(web, 'r2-erro-download');
    });

    await passo('the whole file downloads with progress and the tool is installed', async () => {
      host.estado.danificar.clear();
      const seg = segurar_no_meio(host.estado, `${lama.id}/${arquivo.nome}`);
      // Every rendering of the panel's progress line, as the page drew it.
      await js(web, `window.__linhas = [];
        new MutationObserver(() => {
          const l = document.querySelector('[role=dialog] .modal-linha');
          const b = document.querySelector('[role=dialog] .bar-fill');
          if (!l) return;
          const v = l.textContent + ' | ' + (b ? b.style.width : '');
          if (window.__linhas[window.__linhas.length - 1] !== v) window.__linhas.push(v);
        }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });`);
      await clicar(web, t('ia-painel-baixar'), '[role=dialog]');
      checar(!(await texto_de(web, '[role=dialog] .erro-box')), 'a new attempt clears the error');
      await Promise.race([seg.chegada, dormir(ESPERA_MS).then(() => { throw new Error('the host was not asked for the file'); })]);
      // Half of the file has arrived and the host holds the rest: the panel is downloading.
      await esperar(async () => (await texto_de(web, '[role=dialog] .modal-linha')) !== null, 'the download progress line');
      checar(!(await js(web, "return [...document.querySelectorAll('[role=dialog] button')].some((b) => b.textContent.includes(arguments[0]))",
        t('ia-painel-baixar'))), 'no download button while downloading');
      await foto_da_tela(web, 'r2-baixando');
      seg.liberar();
      await esperar(async () => !(await js(web, "return !!document.querySelector('[role=dialog]')")), 'the panel to close');
      const linhas = (await js(web, 'return window.__linhas')).map(limpo);
      console.log(`       progress seen: ${JSON.stringify(linhas)}`);
      // Files this small arrive in one piece, so the line goes from "starting"
      // straight to the whole file.
      igual(linhas[0], `${t('comecando')} | 0%`, 'first progress line');
      const ultima = linhas[linhas.length - 1];
      checar(ultima.startsWith(`${t('recurso-riscos')}: `) && ultima.endsWith(' | 100%'), `last progress line: ${ultima}`);
      const [feitos, total] = ultima.split(' | ')[0].slice(t('recurso-riscos').length + 2).split(' de ');
      igual(feitos, total, 'the whole file counted');
      await esperar(async () => (await opcao(web, 'riscos')).ligada, 'scratch filling on after the download');
      igual(await js(web, `return !!document.querySelector('.trilho .modelo[data-ferramenta=riscos] button[aria-label^="${t('ia-apagar', { recurso: '' }).trim()}"]')`),
        true, 'the model list offers to delete the installed tool');
      igual(sha256(path.join(destino_modelo, arquivo.nome)), arquivo.sha256, 'installed file digest');
      igual(fs.readFileSync(path.join(destino_modelo, `${arquivo.nome}.sha256`), 'utf8'), arquivo.sha256, 'stamp file');
      checar(!fs.existsSync(path.join(destino_modelo, `${tronco(arquivo.nome)}.parcial`)), 'no partial file left');
      await foto_da_tela(web, 'r2-instalado');
    });

    await passo('the preview now fills the scratches with the downloaded model', async () => {
      await clicar(web, t('ajustar-ver'));
      const e = await esperar(async () => {
        const p = await estado_previa(web);
        if (p.tipo === 'erro') throw new Error(`preview failed: ${limpo(p.texto)}`);
        return p.tipo === 'ok' && !(await texto_de(web, '.nota-desatualizada')) ? p : null;
      }, 'the preview with scratch filling');
      const chips = e.chips.map(limpo);
      const riscos = limpo(MOTOR.get('passo-riscos')).split('(')[0].trim();
      checar(chips.some((c) => c.startsWith(riscos) || c === t('passo-sem-riscos')), `a scratch step among ${JSON.stringify(chips)}`);
      await foto_da_tela(web, 'r2-previa-com-ia');
    });
  } finally {
    await fechar_programa(s);
    host.servidor.closeAllConnections?.();
    await new Promise((r) => host.servidor.close(r));
  }
}

// ---- Main. ----

async function principal() {
  for (const [o, p] of [['program', PROGRAMA], ['test networks', path.join(REDES, 'modelos.json')], ['WebDriver server', DRIVER]]) {
    if (!fs.existsSync(p)) {
      console.log(`missing ${o}: ${p}`);
      console.log('0 passed, 1 failed');
      process.exit(1);
    }
  }
  if (!process.env.DISPLAY) {
    console.log('no X display: run under xvfb-run');
    console.log('0 passed, 1 failed');
    process.exit(1);
  }
  fs.rmSync(ARTEFATOS, { recursive: true, force: true });
  fs.mkdirSync(ARTEFATOS, { recursive: true });
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'ormelle-e2e-'));
  let ok = false;
  try {
    await rodada_1(path.join(base, 'r1'));
    await rodada_2(path.join(base, 'r2'));
    ok = contagem.falhou === 0 && contagem.pulou === 0;
  } catch (e) {
    contagem.falhou += 1;
    console.log(`FAIL the run itself: ${e?.stack ?? e}`);
  } finally {
    if (ok && !process.env.ORMELLE_E2E_MANTER) fs.rmSync(base, { recursive: true, force: true });
    else console.log(`work folder kept: ${base}`);
  }
  console.log(`screenshots: ${ARTEFATOS}`);
  const pulados = contagem.pulou ? `, ${contagem.pulou} skipped` : '';
  console.log(`${contagem.passou} passed, ${contagem.falhou} failed${pulados}`);
  process.exit(contagem.falhou === 0 && contagem.pulou === 0 ? 0 : 1);
}

await principal();
