"""The Windows release under Wine: zorvan.exe from the zip, unzipped into a fresh folder,
run in a fresh Wine prefix on its own Xvfb, driven with real key presses. The launch, screen,
key and window helpers are the Linux end-to-end tests' (tests/e2e/zorvan_e2e.py).

    python3 test_x.py ZIP [unittest options]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import zorvan_e2e as e2e  # noqa: E402

WINE_ENV = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}


class Config:
    zip = None


class WinePrefix:
    """A fresh Wine prefix in a temporary folder."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="zorvan-wineprefix-")
        self.env = dict(os.environ, WINEPREFIX=self.dir, **WINE_ENV)
        for k in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(k, None)
        start = time.monotonic()
        # Its complaint about a 32-bit rundll32 is harmless on a 64-bit-only Wine.
        subprocess.run(["wine", "wineboot", "-i"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)
        self.wait_server()
        self.seconds = time.monotonic() - start
        if not os.path.isfile(os.path.join(self.dir, "system.reg")):
            raise e2e.E2EError(f"wineboot made no prefix in {self.dir}")
        print(f"wine prefix made in {self.seconds:.1f} s", file=sys.stderr)

    def wait_server(self):
        """Waits for the prefix's wineserver to end, as it does a few seconds after its last
        program: a program started meanwhile could lose its connection to it."""
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=120)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.dir, ignore_errors=True)


_prefix = None


def shared_prefix():
    """The prefix of this run of the tests, made on first use, removed at their end."""
    global _prefix
    if _prefix is None:
        _prefix = WinePrefix()
        unittest.addModuleCleanup(_prefix.close)
    return _prefix


class WineGame(e2e.Game):
    """One run of zorvan.exe, unzipped afresh into a folder of its own, which is its working
    folder; `without` names files or folders of the zip's to take away first."""

    def __init__(self, prefix, x, records=None, without=(), env=None):
        self.prefix = prefix
        self.without = without
        super().__init__(["wine", "zorvan.exe"], x=x, records=records, env=env,
                         base_env=prefix.env)

    def prepare(self, _):
        with zipfile.ZipFile(Config.zip) as z:
            z.extractall(self.top)
        folder = os.path.join(self.top, "Zorvan")
        for name in self.without:
            shutil.rmtree(os.path.join(folder, name))
        return folder

    def audio_file(self):
        return "audio.raw"  # in the working folder, which Wine shows the game as it is

    def close(self):
        # Wine's services started with this run belong to its X server: the next run
        # gets a server of its own, and with it services on its own display.
        super().close()
        self.prefix.wait_server()


class WineRun(unittest.TestCase):
    """Checks that all look at one run of the game under Wine: setUpClass makes the prefix,
    starts an X server and the game, plays the subclass's `scenario(game)` once, and cleans
    up afterwards. Subclasses may set `records`, `without` and `env` for the run."""

    records = None
    without = ()
    env = None

    @classmethod
    def setUpClass(cls):
        cls.prefix = shared_prefix()
        cls.x = e2e.XServer()
        cls.addClassCleanup(cls.x.close)
        cls.game = WineGame(cls.prefix, cls.x, cls.records, cls.without, cls.env)
        cls.addClassCleanup(cls.game.close)
        cls.scenario(cls.game)

    @classmethod
    def scenario(cls, game):
        raise NotImplementedError


def main():
    if len(sys.argv) < 2:
        sys.exit(f"usage: {sys.argv[0]} zorvan-windows-x64.zip [unittest args]")
    Config.zip = os.path.abspath(sys.argv[1])
    e2e.keep_artifacts(sys.argv[0])
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
