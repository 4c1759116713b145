"""A stand-in for the speech-dispatcher client, put first on the screen
reader's PYTHONPATH in the end-to-end run: every call succeeds and nothing is
said aloud, so no sound device or speech daemon is needed. What the reader
says is taken from its debug log."""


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

    def __getattr__(self, nome):
        return lambda *args, **kwargs: None
