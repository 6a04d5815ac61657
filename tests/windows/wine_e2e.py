"""The Windows release under Wine: zorvan.exe from the zip, unzipped into a fresh folder,
run in a fresh Wine prefix on its own Xvfb, driven with real key presses. The screen, key
and window helpers are the Linux end-to-end tests' (tests/e2e/zorvan_e2e.py).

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
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=120)
        self.seconds = time.monotonic() - start
        if not os.path.isfile(os.path.join(self.dir, "system.reg")):
            raise e2e.E2EError(f"wineboot made no prefix in {self.dir}")
        print(f"wine prefix made in {self.seconds:.1f} s", file=sys.stderr)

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
        self.x = x
        self.window = None
        self.top = tempfile.mkdtemp(prefix="zorvan-windows-")
        with zipfile.ZipFile(Config.zip) as z:
            z.extractall(self.top)
        self.dir = os.path.join(self.top, "Zorvan")
        for name in without:
            shutil.rmtree(os.path.join(self.dir, name))
        if records is not None:
            self.write_records(records)
        self.audio_path = os.path.join(self.dir, "audio.raw")
        e = dict(prefix.env, DISPLAY=x.env["DISPLAY"], SDL_AUDIODRIVER="disk",
                 SDL_DISKAUDIOFILE="audio.raw")
        for k in ("SDL_VIDEODRIVER", "SDL_RENDER_DRIVER"):
            e.pop(k, None)
        e.update(env or {})
        self.stdout = open(os.path.join(self.top, "stdout.txt"), "wb")
        self.stderr = open(os.path.join(self.top, "stderr.txt"), "wb")
        self.proc = e2e.spawn(["wine", os.path.join(self.dir, "zorvan.exe")], cwd=self.dir,
                              env=e, stdin=subprocess.DEVNULL, stdout=self.stdout,
                              stderr=self.stderr)

    def stderr_text(self):
        self.stderr.flush()
        with open(os.path.join(self.top, "stderr.txt"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def close(self):
        super().close()
        if not os.environ.get("ZORVAN_E2E_KEEP"):
            shutil.rmtree(self.top, ignore_errors=True)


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
    e2e.Config.artifacts = os.path.abspath(os.environ.get(
        "ZORVAN_E2E_ARTIFACTS",
        os.path.join("e2e-artifacts", os.path.splitext(os.path.basename(sys.argv[0]))[0])))
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
