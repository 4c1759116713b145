"""A stand-in for the speech-dispatcher client, put first on the screen
reader's PYTHONPATH in the end-to-end run: every call succeeds and nothing is
said aloud, so no sound device or speech daemon is needed. Each text the
reader speaks is written, as a line, to the file named by ORMELLE_FALA."""
import html
import os
import re

_MARCACAO = re.compile(r"<[^>]*>")


def _escrever(texto):
    arquivo = os.environ.get("ORMELLE_FALA")
    if not arquivo:
        return
    linha = " ".join(html.unescape(_MARCACAO.sub("", texto)).split())
    if linha:
        with open(arquivo, "a", encoding="utf-8") as f:
            f.write(linha + "\n")


class SSIPCommunicationError(Exception):
    pass


class SSIPCommandError(Exception):
    pass


class _Constantes:
    def __getattr__(self, nome):
        return nome


Priority = _Constantes()
DataMode = _Constantes()
PunctuationMode = _Constantes()


class CallbackType:
    BEGIN = "begin"
    END = "end"
    CANCEL = "cancel"
    PAUSE = "pause"
    RESUME = "resume"
    INDEX_MARK = "index_mark"


class SSIPClient:
    def __init__(self, *args, **kwargs):
        pass

    def list_synthesis_voices(self, *args, **kwargs):
        return []

    def list_output_modules(self, *args, **kwargs):
        return []

    def get_rate(self):
        return 0

    def get_pitch(self):
        return 0

    def get_volume(self):
        return 0

    def get_language(self):
        return "en"

    def speak(self, texto, *args, **kwargs):
        _escrever(texto)

    def char(self, caractere, *args, **kwargs):
        _escrever(caractere)

    def __getattr__(self, nome):
        return lambda *args, **kwargs: None
