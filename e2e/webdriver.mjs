// The WebDriver server that starts the program: WebKitGTK's WebKitWebDriver
// on a free loopback port, ready once it answers its status request.
import { spawn } from 'node:child_process';
import net from 'node:net';

export const DRIVER = process.env.ORMELLE_WEBDRIVER ?? '/usr/bin/WebKitWebDriver';

export function porta_livre() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

const dormir = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Starts the server with `opcoes` (as for spawn) and waits up to `ms` for it
 * to answer. Gives back the process and its address; a server that ends or
 * never answers is ended and reported as an error.
 */
export async function iniciar_driver(opcoes, ms = 20000) {
  const porta = await porta_livre();
  const driver = spawn(DRIVER, [`--port=${porta}`, '--host=127.0.0.1'], opcoes);
  let falha = null;  // a server that cannot start (missing, not executable) says so here
  driver.once('error', (e) => { falha = e; });
  const fim = Date.now() + ms;
  for (;;) {
    if (falha) throw new Error(`WebKitWebDriver did not start: ${falha.message}`);
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver ended with ${driver.exitCode}`);
    try {
      if ((await fetch(`http://127.0.0.1:${porta}/status`)).ok) return { driver, endereco: `http://127.0.0.1:${porta}` };
    } catch {
      // not listening yet
    }
    if (Date.now() > fim) {
      driver.kill('SIGTERM');
      throw new Error('the WebDriver server did not answer');
    }
    await dormir(100);
  }
}
