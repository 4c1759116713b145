// Serves the built page on the loopback interface and opens it in chromium
// with the shell stand-in.
import { createServer } from 'node:http';
import { mkdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { instalarDuble } from './duble.js';

const WEB = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const DIST = join(WEB, 'dist');
export const ARTEFATOS = resolve(WEB, '..', 'artefatos', 'web');

// The policy the desktop shell serves the page under.
const CSP = "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self' data:";
const TIPOS = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
};

function servidor() {
  const srv = createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname === '/favicon.ico') {
      res.writeHead(204).end();
      return;
    }
    const rel = url.pathname === '/' ? 'index.html' : decodeURIComponent(url.pathname).replace(/^\/+/, '');
    const caminho = normalize(join(DIST, rel));
    if (!caminho.startsWith(DIST)) {
      res.writeHead(403).end();
      return;
    }
    try {
      if (!statSync(caminho).isFile()) throw new Error('não é arquivo');
      res.writeHead(200, {
        'Content-Type': TIPOS[extname(caminho)] ?? 'application/octet-stream',
        'Content-Security-Policy': CSP,
      });
      res.end(readFileSync(caminho));
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((ok) => {
    srv.listen(0, '127.0.0.1', () => ok(srv));
  });
}

export async function abrirAmbiente() {
  statSync(join(DIST, 'index.html'));
  const srv = await servidor();
  const navegador = await chromium.launch({
    executablePath: process.env.ORMELLE_CHROMIUM || '/usr/bin/chromium',
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
    // launch() gives chromium a new, empty profile directory of its own.
  });
  const base = `http://127.0.0.1:${srv.address().port}/`;

  // One page for the whole file: a new page costs more than a test. Each test
  // navigates it afresh with its own stand-in settings and empty storage.
  const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 }, locale: 'en-US' });
  const pagina = await contexto.newPage();
  await pagina.addInitScript(instalarDuble);
  let erros = [];
  pagina.on('console', (m) => {
    if (m.type() === 'error') erros.push(m.text());
  });
  pagina.on('pageerror', (e) => erros.push(String(e)));

  async function abrir(cfg = {}, { largura = 1280, altura = 800, escuro = false } = {}) {
    erros = [];
    await pagina.setViewportSize({ width: largura, height: altura });
    await pagina.emulateMedia({ colorScheme: escuro ? 'dark' : 'light' });
    const endereco = (limpar) => `${base}?limpar=${limpar ? 1 : 0}&duble=${encodeURIComponent(JSON.stringify(cfg))}`;
    const ir = async (limpar) => {
      await pagina.goto(endereco(limpar), { waitUntil: 'domcontentloaded' });
      await pagina.waitForSelector('.app');
    };
    await ir(true);
    const p = {
      pagina,
      get erros() { return erros; },
      recarregar: () => ir(false),
      duble: (f, arg) => pagina.evaluate(f, arg),
      chamadas: () => pagina.evaluate(() => window.__duble.chamadas),
      de: (comando) => pagina.evaluate((c) => window.__duble.de(c), comando),
      esperarPendente: (comando, n = 1) => pagina.waitForFunction(
        ([c, k]) => window.__duble.esperando(c) >= k, [comando, n],
      ),
      responder: (comando, valor) => pagina.evaluate(([c, v]) => window.__duble.responder(c, v), [comando, valor]),
      rejeitar: (comando, valor) => pagina.evaluate(([c, v]) => window.__duble.rejeitar(c, v), [comando, valor]),
      emitir: (evento, payload) => pagina.evaluate(([e, v]) => window.__duble.emitir(e, v), [evento, payload]),
      soltar: async (caminhos) => {
        await pagina.evaluate((c) => window.__duble.soltar(c), caminhos);
      },
      abrir: async (caminhos) => {
        await pagina.evaluate((c) => window.__duble.abrir(c), caminhos);
      },
      fotografar: async (nome) => {
        mkdirSync(ARTEFATOS, { recursive: true });
        await pagina.screenshot({ path: join(ARTEFATOS, `${nome}.png`), animations: 'disabled' });
      },
      artefato: async (nome) => {
        mkdirSync(ARTEFATOS, { recursive: true });
        return join(ARTEFATOS, `${nome}.png`);
      },
      fechar: async () => {},
    };
    return p;
  }

  async function encerrar() {
    await navegador.close();
    await new Promise((ok) => srv.close(ok));
  }

  return { abrir, encerrar, base };
}

