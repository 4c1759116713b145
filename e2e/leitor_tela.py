#!/usr/bin/python3
"""The window as a screen-reader user meets it: the real program under an X
server with its own session bus, the accessibility bus and the Orca screen
reader. What Orca says is written down by a stand-in speech client (no sound
device needed), where the focus is, from the accessibility bus; and the page is
reached over WebDriver only to add photos and to wait for it.

    ORMELLE_PROGRAMA=<build>/bin/ormelle \
      xvfb-run -a -s '-screen 0 1280x800x24' dbus-run-session -- /usr/bin/python3 e2e/leitor_tela.py

Ends with "N passed, M failed" and exits non-zero on any failure. What Orca
said on each screen goes to artefatos/leitor/.
"""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

AQUI = os.path.dirname(os.path.abspath(__file__))
RAIZ = os.path.dirname(AQUI)
PROGRAMA = os.path.realpath(os.environ.get("ORMELLE_PROGRAMA", os.path.join(RAIZ, "build-e2e/bin/ormelle")))
DRIVER = os.environ.get("ORMELLE_WEBDRIVER", "/usr/bin/WebKitWebDriver")
ARTEFATOS = os.environ.get("ORMELLE_ARTEFATOS_LEITOR", os.path.join(RAIZ, "artefatos/leitor"))
ESPERA = float(os.environ.get("ORMELLE_E2E_ESPERA_S", "120"))
ISOLAMENTO = re.compile("[\u2068\u2069]")


# ---- The page's own texts (English), read from its message file. ----

def ler_mensagens():
    m = {}
    with open(os.path.join(RAIZ, "locales/en/restauro-telas.ftl"), encoding="utf-8") as f:
        for linha in f.read().splitlines():
            r = re.match(r"^([a-z0-9-]+) = (.*\S)\s*$", linha)
            if r:
                m[r.group(1)] = r.group(2)
    return m


TEXTOS = ler_mensagens()


def t(id_, **args):
    return re.sub(r"\{ \$([a-z_]+) \}", lambda r: str(args[r.group(1)]), TEXTOS[id_])


# ---- Checks. ----

contagem = {"passou": 0, "falhou": 0, "pulou": 0}
parar = False


class Falha(Exception):
    pass


def checar(condicao, descricao):
    if not condicao:
        raise Falha(descricao)


def passo(nome):
    def envolver(corpo):
        global parar
        if parar:
            contagem["pulou"] += 1
            print(f"  SKIP {nome}", flush=True)
            return
        inicio = time.monotonic()
        try:
            corpo()
            contagem["passou"] += 1
            print(f"  ok   {nome} ({time.monotonic() - inicio:.1f} s)", flush=True)
        except Exception as e:  # every failure ends the run's later steps
            contagem["falhou"] += 1
            parar = True
            foto_da_tela("falha")
            print(f"  FAIL {nome}\n       {type(e).__name__}: {e}", flush=True)
        return corpo

    return envolver


def foto_da_tela(nome):
    try:
        from PIL import ImageGrab

        os.makedirs(ARTEFATOS, exist_ok=True)
        ImageGrab.grab().save(os.path.join(ARTEFATOS, f"{nome}.png"))
    except Exception as e:
        print(f"       (no screenshot: {e})", flush=True)


def esperar(condicao, descricao, segundos=ESPERA):
    fim = time.monotonic() + segundos
    ultimo = None
    while True:
        try:
            v = condicao()
            if v:
                return v
        except Falha:
            raise
        except Exception as e:
            ultimo = e
        if time.monotonic() > fim:
            raise Falha(f"timed out after {segundos:.0f} s waiting for {descricao}" + (f" ({ultimo})" if ultimo else ""))
        bombear(0.15)


# ---- Processes. ----

def porta_livre():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def filhos(pid):
    r = []
    for p in os.listdir("/proc"):
        if not p.isdigit():
            continue
        try:
            with open(f"/proc/{p}/stat") as f:
                campos = f.read().rsplit(")", 1)[1].split()
            if int(campos[1]) == pid:
                r.append(int(p))
        except OSError:
            pass
    return r


def nome_processo(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def processo_do_programa(driver_pid):
    for p in filhos(driver_pid):
        try:
            if os.path.realpath(f"/proc/{p}/exe") == PROGRAMA:
                return p
        except OSError:
            pass
    return None


def processo_web(programa_pid):
    for p in filhos(programa_pid):
        if nome_processo(p).startswith("WebKitWebProces"):
            return p
    return None


# ---- WebDriver, just enough of it. ----

class Pagina:
    def __init__(self, porta):
        self.base = f"http://127.0.0.1:{porta}"
        r = self._pedir("POST", "/session", {"capabilities": {"alwaysMatch": {
            "browserName": "Ormelle",
            "webkitgtk:browserOptions": {"binary": PROGRAMA, "args": []},
        }}})
        self.sessao = r["sessionId"]

    def _pedir(self, metodo, caminho, corpo=None):
        dados = json.dumps(corpo).encode() if corpo is not None else None
        pedido = urllib.request.Request(self.base + caminho, data=dados, method=metodo,
                                        headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(pedido, timeout=60) as r:
            return json.loads(r.read() or b"null").get("value")

    def js(self, corpo, *args):
        return self._pedir("POST", f"/session/{self.sessao}/execute/sync", {"script": corpo, "args": list(args)})

    def reencontrar(self):
        """After the page was loaded again, WebDriver has to be pointed at it anew."""
        for janela in self._pedir("GET", f"/session/{self.sessao}/window/handles") or []:
            self._pedir("POST", f"/session/{self.sessao}/window", {"handle": janela})
            return True
        return False

    def fechar(self):
        try:
            self._pedir("DELETE", f"/session/{self.sessao}")
        except Exception:
            pass

    def clicar(self, texto):
        """Clicks the enabled button whose own text is `texto`."""
        alvo = ISOLAMENTO.sub("", texto).strip()
        esperar(lambda: self.js("""
            const alvo = arguments[0];
            for (const b of document.querySelectorAll('button')) {
              if (b.textContent.replace(/[\\u2068\\u2069]/g, '').trim() === alvo && !b.disabled) { b.click(); return true; }
            }
            return false;""", alvo), f'a button "{alvo}"')


# ---- What Orca says, and where the focus is. ----

class Leitor:
    """Orca's speech, one utterance a line, and focus changes from the bus."""

    # Key echo, not speech about the window.
    TECLAS = re.compile(r"^(tab|left shift|shift|escape|space|return|enter)\s*$", re.I)

    def __init__(self, arquivo):
        self.arquivo = arquivo
        self.lido = 0
        self.falas = []  # everything said, in order
        self.focos = []  # (name, role) of focus changes not yet taken
        self.ouvinte = Atspi.EventListener.new(self._foco)
        self.ouvinte.register("object:state-changed:focused")

    def _foco(self, evento):
        if evento.detail1 != 1:
            return
        try:
            app = evento.source.get_application()
            if app is None or app.get_name() not in ("ormelle", "Ormelle", "com.kavrin.Ormelle"):
                return
            papel = evento.source.get_role_name() or ""
            # The web view's own widget takes the focus as the focus enters the
            # page: that is no stop of the page.
            if papel == "filler":
                return
            self.focos.append((evento.source.get_name() or "", papel))
        except GLib.Error:
            pass

    def novas(self):
        """The utterances said since the last call."""
        try:
            with open(self.arquivo, "rb") as f:
                f.seek(self.lido)
                bloco = f.read()
        except OSError:
            return []
        fim = bloco.rfind(b"\n")
        if fim < 0:
            return []
        self.lido += fim + 1
        r = []
        for linha in bloco[:fim].decode("utf-8", "replace").splitlines():
            if linha and not self.TECLAS.match(linha):
                r.append(linha)
        self.falas += r
        return r

    def ouvir(self, segundos=1.0, ate=None, limite=ESPERA):
        """Collects speech until it has been quiet for a moment (and `ate` holds)."""
        r = []
        fim = time.monotonic() + limite
        quieto = time.monotonic() + segundos
        while time.monotonic() < fim:
            bombear(0.1)
            n = self.novas()
            if n:
                r += n
                quieto = time.monotonic() + segundos
            if time.monotonic() > quieto and (ate is None or ate(r)):
                break
        return r


def bombear(segundos):
    fim = time.monotonic() + segundos
    contexto = GLib.MainContext.default()
    while time.monotonic() < fim:
        while contexto.pending():
            contexto.iteration(False)
        time.sleep(0.02)


def tecla(*teclas):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *teclas], check=True)


# Orca's words for the roles of the stops it reaches by Tab.
PAPEL_FALADO = {"push button": "button", "toggle button": "toggle button", "combo box": "combo box",
                "check box": "check box", "radio button": "radio button", "link": "link", "slider": "slider",
                "entry": "entry", "spin button": "spin button", "list item": "list item", "heading": "heading",
                "menu item": "menu item", "list box": "list box", "tab": "page tab"}
SEM_PAPEL = ("document web", "frame", "section", "panel", "paragraph", "static", "label", "image")


class Sessao:
    def __init__(self, base):
        self.base = base
        self.leitor = None
        self.pagina = None
        self.driver = None
        self.orca = None
        self.programa = None
        self.falado_por_tela = {}

    def web_viva(self):
        return self.programa is not None and processo_web(self.programa) is not None

    def percorrer(self, tela, voltas=3):
        """Tab through the screen until the focus comes back round, then a few
        Shift+Tab: every stop is spoken with its name and role, and the web
        process lives through it."""
        vistos = []
        falado = self.falado_por_tela.setdefault(tela, [])
        self.leitor.ouvir(0.5)
        for n in range(60):
            self._parar(("Tab",), tela, vistos, falado)
            if len(vistos) > 1 and vistos[-1] == vistos[0]:
                break
        else:
            raise Falha(f"{tela}: the focus did not come round in 60 Tabs: {vistos}")
        for _ in range(voltas):
            self._parar(("shift+Tab",), tela, [], falado)
        return vistos

    def _parar(self, teclas, tela, vistos, falado):
        self.leitor.focos.clear()
        tecla(*teclas)
        try:
            esperar(lambda: self.leitor.focos, f"{tela}: a focus change after {teclas[0]}", 4)
        except Falha:
            # Leaving the last control of the page, the focus can stop on the
            # web view itself (no stop of the page; nothing is said) once.
            falado.append(f"[no stop after {teclas[0]}]")
            tecla(*teclas)
            esperar(lambda: self.leitor.focos, f"{tela}: a focus change after {teclas[0]}", 10)
        ditos = self.leitor.ouvir(0.5, ate=lambda r: r, limite=5)
        checar(self.web_viva(), f"{tela}: the web process ended after {teclas[0]} (spoken: {ditos})")
        nome, papel = self.leitor.focos[-1]
        fala = ISOLAMENTO.sub("", " ".join(ditos))
        falado.append(f"[{papel}] {fala}")
        vistos.append((nome, papel))
        nome_limpo = ISOLAMENTO.sub("", nome).strip()
        checar(not nome_limpo or nome_limpo.lower() in fala.lower(),
               f'{tela}: the stop "{nome_limpo}" ({papel}) was not spoken by name: {ditos}')
        if papel not in SEM_PAPEL:
            palavra = PAPEL_FALADO.get(papel, papel)
            checar(palavra in fala.lower(), f'{tela}: the stop "{nome_limpo}" was not spoken as {palavra}: {ditos}')

    def ir_ate(self, tela, inicio):
        """Tab until the stop whose name starts with `inicio`."""
        vistos = []
        for _ in range(40):
            self._parar(("Tab",), tela, vistos, self.falado_por_tela.setdefault(tela, []))
            if ISOLAMENTO.sub("", vistos[-1][0]).startswith(inicio):
                return
        raise Falha(f'{tela}: no stop "{inicio}" in 40 Tabs: {vistos}')

    def gravar_falas(self):
        os.makedirs(ARTEFATOS, exist_ok=True)
        for tela, linhas in self.falado_por_tela.items():
            with open(os.path.join(ARTEFATOS, f"{tela}.txt"), "w", encoding="utf-8") as f:
                f.write("\n".join(linhas) + "\n")
        with open(os.path.join(ARTEFATOS, "tudo.txt"), "w", encoding="utf-8") as f:
            f.write("\n".join(self.leitor.falas if self.leitor else []) + "\n")


def fotos_de_teste(pasta):
    from PIL import Image, ImageDraw

    os.makedirs(pasta, exist_ok=True)
    nomes = []
    for i, cor in enumerate([(120, 90, 60), (90, 90, 90), (60, 100, 140)], 1):
        img = Image.new("RGB", (640, 480), cor)
        d = ImageDraw.Draw(img)
        d.rectangle([80 * i, 60, 80 * i + 200, 300], fill=(200, 180, 150))
        nome = os.path.join(pasta, f"foto-{i}.jpg")
        img.save(nome, quality=90)
        nomes.append(nome)
    return nomes


def principal():
    base = tempfile.mkdtemp(prefix="ormelle-leitor-")
    casa = os.path.join(base, "casa")
    os.makedirs(casa)
    ambiente = dict(os.environ, HOME=casa, XDG_DATA_HOME=os.path.join(casa, ".local/share"),
                    XDG_CONFIG_HOME=os.path.join(casa, ".config"), XDG_CACHE_HOME=os.path.join(casa, ".cache"),
                    ORMELLE_IDIOMA="en", LANGUAGE="en", LANG="C.UTF-8",
                    KAVRIN_MODELOS_PASTA=os.path.join(base, "modelos"))
    os.makedirs(ambiente["KAVRIN_MODELOS_PASTA"])
    fala = os.path.join(base, "fala.txt")
    s = Sessao(base)
    processos = []
    try:
        print("Screen reader run: the window with Orca", flush=True)
        barramento = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=ambiente,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processos.append(barramento)
        time.sleep(1)
        Atspi.init()
        s.leitor = Leitor(fala)
        s.orca = subprocess.Popen(["orca", "--replace"],
                                  env=dict(ambiente, PYTHONPATH=os.path.join(AQUI, "leitor"), ORMELLE_FALA=fala),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processos.append(s.orca)
        esperar(lambda: s.leitor.novas() or s.leitor.falas, "Orca", 60)
        porta = porta_livre()
        os.makedirs(ARTEFATOS, exist_ok=True)
        with open(os.path.join(ARTEFATOS, "webdriver.log"), "wb") as registro:
            s.driver = subprocess.Popen([DRIVER, f"--port={porta}", "--host=127.0.0.1"], env=ambiente,
                                        stdout=registro, stderr=subprocess.STDOUT)
        processos.append(s.driver)
        esperar(lambda: urllib.request.urlopen(f"http://127.0.0.1:{porta}/status", timeout=5).status == 200,
                "the WebDriver server", 30)
        correr(s, porta, base, ambiente)
    finally:
        s.gravar_falas()
        if s.programa and os.path.exists(f"/proc/{s.programa}"):
            os.kill(s.programa, signal.SIGTERM)
        if s.pagina:
            s.pagina.fechar()
        for p in reversed(processos):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(base, ignore_errors=True)
    print(f"{contagem['passou']} passed, {contagem['falhou']} failed, {contagem['pulou']} skipped", flush=True)
    return 1 if contagem["falhou"] else 0


NOMES_NA_LISTA = "return [...document.querySelectorAll('[data-caminho]')].map((e) => e.dataset.caminho);"


def soltar(pagina, fotos):
    """Adds the photos as a drop on the window does (the page listens for drops
    a moment after it shows)."""
    def uma_vez():
        if not pagina.js(NOMES_NA_LISTA):
            pagina.js("window.__ormelle.soltar(arguments[0]);", fotos)
            bombear(1)
        return len(pagina.js(NOMES_NA_LISTA)) == 3

    esperar(uma_vez, "three photos in the list")


def fotos_faladas(vistos):
    return sorted({n for n, _ in vistos if re.fullmatch(r"foto-\d\.jpg", ISOLAMENTO.sub("", n).strip())})


def correr_perda(s, ambiente, fotos):
    """A second program: its photos added over WebDriver, which is then let go
    (its session would end with the web process), and its web process killed."""
    antes = []

    @passo("a second program with three photos: the adjust screen is spoken")
    def _():
        porta = porta_livre()
        with open(os.path.join(ARTEFATOS, "webdriver-2.log"), "wb") as registro:
            s.driver = subprocess.Popen([DRIVER, f"--port={porta}", "--host=127.0.0.1"], env=ambiente,
                                        stdout=registro, stderr=subprocess.STDOUT)
        esperar(lambda: urllib.request.urlopen(f"http://127.0.0.1:{porta}/status", timeout=5).status == 200,
                "the WebDriver server", 30)
        s.pagina = Pagina(porta)
        s.programa = esperar(lambda: processo_do_programa(s.driver.pid), "the program")
        esperar(lambda: s.pagina.js("return !!document.querySelector('main h1');"), "the first screen")
        soltar(s.pagina, fotos)
        s.pagina.clicar(t("fotos-seguir"))
        esperar(lambda: s.pagina.js("return !!document.querySelector('.comparador img.comp-img');"), "the preview")
        s.pagina = None
        s.driver.kill()
        s.driver.wait(10)
        bombear(1)
        checar(s.web_viva(), "the program ended with its WebDriver server")
        antes.extend(fotos_faladas(s.percorrer("segundo-ajustar", voltas=0)))
        checar(len(antes) == 3, f"the three photos were not spoken on the adjust screen: {antes}")

    @passo("after the web process is killed, the page is back within 15 s with its photos, and is spoken")
    def _():
        web = processo_web(s.programa)
        s.leitor.ouvir(0.3, limite=5)
        inicio = time.monotonic()
        os.kill(web, signal.SIGKILL)
        esperar(lambda: (processo_web(s.programa) or web) != web, "a new web process", 15)
        aviso = ISOLAMENTO.sub("", t("janela-recarregada"))
        ditos = s.leitor.ouvir(0.5, ate=lambda r: any(aviso in ISOLAMENTO.sub("", x) for x in r), limite=15)
        s.falado_por_tela["recarregada"] = ditos
        checar(any(aviso in ISOLAMENTO.sub("", x) for x in ditos), f"the reload was not told: {ditos}")
        s.leitor.focos.clear()
        tecla("Tab")
        esperar(lambda: s.leitor.focos, "a focus change in the new page", max(1, 15 - (time.monotonic() - inicio)))
        checar(time.monotonic() - inicio <= 15, "the page came back after more than 15 s")
        depois = fotos_faladas(s.percorrer("segundo-ajustar-recarregada", voltas=1))
        checar(depois == antes, f"the photo list came back as {depois}, not {antes}")
        os.kill(s.programa, signal.SIGTERM)


def correr(s, porta, base, ambiente):
    fotos = fotos_de_teste(os.path.join(base, "fotos"))
    js = lambda corpo, *a: s.pagina.js(corpo, *a)  # noqa: E731

    @passo("the program starts with Orca running; its first screen is spoken stop by stop")
    def _():
        s.pagina = Pagina(porta)
        s.programa = esperar(lambda: processo_do_programa(s.driver.pid), "the program")
        esperar(lambda: js("return !!document.querySelector('main h1');"), "the first screen")
        esperar(s.web_viva, "the web process")
        s.percorrer("fotos-vazia")

    @passo("three photos are added; the photo screen is spoken")
    def _():
        soltar(s.pagina, fotos)
        s.percorrer("fotos")

    @passo("the adjust screen is spoken")
    def _():
        s.pagina.clicar(t("fotos-seguir"))
        esperar(lambda: js("return !!document.querySelector('.comparador img.comp-img');"), "the preview")
        s.percorrer("ajustar")

    @passo("the model panel is spoken")
    def _():
        js("document.querySelector('[role=checkbox][data-campo=\"colorir\"]').click();")
        esperar(lambda: js("return !!document.querySelector('[role=dialog]');"), "the model panel")
        s.leitor.ouvir(1.0)
        s.percorrer("painel-modelos")
        tecla("Escape")
        esperar(lambda: js("return !document.querySelector('[role=dialog]');"), "the panel to close", 15)

    @passo("a failed preview's alert is heard")
    def _():
        alvo = fotos[2]
        guardado = open(alvo, "rb").read()
        try:
            with open(alvo, "wb") as f:
                f.write(guardado[:200])
            s.leitor.ouvir(0.3)
            js("document.querySelectorAll('.tira-foto')[2].click();")
            esperado = ISOLAMENTO.sub("", t("previa-erro"))
            ditos = s.leitor.ouvir(1.0, ate=lambda r: any(esperado in x for x in r))
            checar(any(esperado in ISOLAMENTO.sub("", x) for x in ditos), f"the alert was not heard: {ditos}")
            s.falado_por_tela["alerta-previa"] = ditos
        finally:
            with open(alvo, "wb") as f:
                f.write(guardado)

    @passo("a batch of three photos is heard: one progress line per photo at most, and the result")
    def _():
        pronta = ISOLAMENTO.sub("", t("previa-pronta"))
        js("document.querySelectorAll('.tira-foto')[0].click();")
        # The first photo's preview is told as it ends; leaving before that,
        # its notification would be read over the next screen's first stop.
        ditos = s.leitor.ouvir(1.0, ate=lambda r: any(pronta in ISOLAMENTO.sub("", x) for x in r))
        checar(any(pronta in ISOLAMENTO.sub("", x) for x in ditos), f"the preview's end was not heard: {ditos}")
        s.pagina.clicar(t("ajustar-seguir"))
        esperar(lambda: js("return !!document.querySelector('.foot');"), "the save screen")
        s.percorrer("salvar")
        s.leitor.ouvir(0.3)
        js("""for (const b of document.querySelectorAll('.foot button')) {
                if (/3/.test(b.textContent) && !b.disabled) { b.click(); return; } }""")
        ditos = s.leitor.ouvir(1.5, ate=lambda _: js("return !!document.querySelector('.pronto-cab');"))
        s.falado_por_tela["lote"] = ditos
        por_foto = {}
        for x in ditos:
            m = re.search(r", (\d) of 3\.?$", ISOLAMENTO.sub("", x))
            if m:
                por_foto[m.group(1)] = por_foto.get(m.group(1), 0) + 1
        checar(all(n <= 1 for n in por_foto.values()), f"more than one progress line for a photo: {ditos}")
        checar(por_foto, f"no progress line was heard: {ditos}")
        resultado = [x for x in ditos if re.search(r"\b3\b", ISOLAMENTO.sub("", x)) and "of 3" not in x]
        checar(resultado, f"the result was not heard: {ditos}")
        s.percorrer("pronto")

    if s.pagina:
        s.pagina.fechar()
        s.pagina = None
    if s.driver.poll() is None:
        s.driver.terminate()
        s.driver.wait(10)
    correr_perda(s, ambiente, fotos)

    @passo("nothing Orca said holds U+2068 or U+2069")
    def _():
        s.leitor.novas()
        marcadas = [x for x in s.leitor.falas if ISOLAMENTO.search(x)]
        checar(not marcadas, f"{len(marcadas)} utterances hold isolation marks, as {marcadas[:3]!r}")


if __name__ == "__main__":
    # A run ended from outside (by its time limit) still ends what it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(124))
    sys.exit(principal())
