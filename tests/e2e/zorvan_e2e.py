"""Drives the real zorvan binary under Xvfb: start it, look at its screen, press keys,
listen to what it played. Pictures through Debian's python3-pil, the X server through
python3-xlib, sound through python3-numpy (scripts/install-deps), key presses through
xdotool's XTEST.

Pictures are compared in the game's own 640x480 coordinates: `Game.frame()` undoes the
full-screen scaling and letterboxing (or crops the window), so every check reads like the
game's drawing calls. `Game` is also the one way the Windows tests (tests/windows/wine_e2e.py)
and the benchmarks (bench/) start a program.
"""

import glob
import os
import select
import signal
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import wave

try:
    import numpy as np
    from PIL import Image as PIL
    from PIL import ImageChops
    from Xlib import X, Xatom
    from Xlib import display as xdisplay
    from Xlib import error as xerror
    from Xlib.protocol import event as xevent
except ImportError as missing:  # a python3 that does not see Debian's packages
    sys.exit(f"{missing}: the tests need python3-numpy, python3-pil and python3-xlib "
             f"(scripts/install-deps) and Debian's python3 to see them (this is "
             f"{sys.executable})")

SCREEN_W, SCREEN_H = 640, 480
# A display of another shape than the game's, at twice its height: full-screen then shows
# black bars left and right and every game pixel as an exact 2x2 block.
DISPLAY_W, DISPLAY_H = 1600, 960
BYTES_PER_SECOND = 44100 * 2 * 2  # what the game opens: S16 little-endian stereo 44.1 kHz
ASSET_DIRS = ("グラフィック", "Zorvan音楽")
# A few files the scenarios lean on: a missing one would only show as a puzzling failure.
KEY_ASSETS = ("グラフィック/タイトル.png", "グラフィック/道路5-1.png", "グラフィック/バイクマソ.png",
              "Zorvan音楽/title.mp3", "Zorvan音楽/bike1.ogg", "Zorvan音楽/bike1after.mp3")
RED, GREEN, BLUE = (255, 0, 0), (0, 255, 0), (0, 0, 255)
YELLOW, CYAN = (255, 255, 0), (0, 255, 255)
# Boxes of the title screen, (x0, y0, x1, y1) half-open in game coordinates.
TEXT_LINE = (30, 378, 200, 398)     # around "High Time mm:ss:ff" at (30, 380)
LOADING_LINE = (30, 418, 200, 438)  # around "Now Loading..." at (30, 420)
KEYS_LINE = (30, 398, 330, 418)     # the line naming the title's other keys, at (30, 400)
FACE = (230, 40, 390, 180)          # where the face drawn on one title in ten sits


class E2EError(AssertionError):
    pass


def title_loaded(frame):
    """The title with its best-time line and loading over."""
    return bool(frame.inked(RED, TEXT_LINE)) and not frame.inked(CYAN, LOADING_LINE)


def title_match(frame, picture):
    """The worst share of agreement with the title picture over the bands outside the
    text lines and the face."""
    bands = [(0, 0, 640, FACE[1]), (0, FACE[1], FACE[0], FACE[3]),
             (FACE[2], FACE[1], 640, FACE[3]), (0, FACE[3], 640, TEXT_LINE[1]),
             (0, KEYS_LINE[1], KEYS_LINE[0], KEYS_LINE[3]),
             (KEYS_LINE[2], KEYS_LINE[1], 640, KEYS_LINE[3]),
             (0, LOADING_LINE[3], 640, 480)]
    return min(frame.match(picture, b) for b in bands)


def wait_for(what, predicate, timeout, interval=0.05):
    """Polls predicate() until it returns something truthy; raises after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise E2EError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def run(args, env, timeout=10, check=True):
    p = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=timeout)
    if check and p.returncode != 0:
        raise E2EError(f"{' '.join(args)} failed ({p.returncode}): {p.stderr.decode()}")
    return p.stdout.decode(errors="replace")


# --- Pictures ---

class Image:
    """An RGB picture: w, h, the PIL image and `a`, its pixels as an h x w x 3 array."""

    def __init__(self, picture):
        self.pil = picture if picture.mode == "RGB" else picture.convert("RGB")
        self.a = np.asarray(self.pil)
        self.h, self.w = self.a.shape[:2]

    @property
    def data(self):
        return self.a.tobytes()

    def px(self, x, y):
        return tuple(int(v) for v in self.a[y, x])

    def crop(self, x, y, w, h):
        return Image(self.pil.crop((x, y, x + w, y + h)))

    def sample(self, x0, y0, w, h):
        """The 640x480 picture shown nearest-scaled in the box (x0, y0, w, h): game pixel x
        is the screen's x0 + (2x + 1) * w // 1280, and so for y."""
        return Image(self.pil.resize((SCREEN_W, SCREEN_H), PIL.NEAREST,
                                     box=(x0, y0, x0 + w, y0 + h)))

    def _box(self, box):
        x0, y0, x1, y1 = box or (0, 0, self.w, self.h)
        return x0, y0, self.a[y0:y1, x0:x1].astype(np.int16)

    def pixels(self, box=None):
        x0, y0, part = self._box(box)
        for y, row in enumerate(part):
            for x, c in enumerate(row):
                yield x0 + x, y0 + y, tuple(int(v) for v in c)

    def _near(self, colour, box, tol):
        x0, y0, part = self._box(box)
        return x0, y0, np.all(np.abs(part - np.array(colour, np.int16)) <= tol, axis=2)

    @staticmethod
    def _positions(x0, y0, mask):
        return [(x0 + int(x), y0 + int(y)) for y, x in np.argwhere(mask)]

    def count(self, colour, box=None, tol=40):
        """Pixels in the half-open box (x0, y0, x1, y1) within tol of colour."""
        return int(np.count_nonzero(self._near(colour, box, tol)[2]))

    def where(self, colour, box=None, tol=40):
        return self._positions(*self._near(colour, box, tol))

    def inked(self, colour, box=None):
        """Positions in box of a text colour's strokes: its lit channels bright, the others
        dark, so smoothed edges over any background still count and the background does not."""
        x0, y0, part = self._box(box)
        lit = np.array([bool(v) for v in colour])
        ink = np.all(np.where(lit, part >= 170, part <= 90), axis=2)
        return self._positions(x0, y0, ink)

    def _differ(self, other, box, tol):
        assert (self.w, self.h) == (other.w, other.h)
        box = box or (0, 0, self.w, self.h)
        diff = np.asarray(ImageChops.difference(self.pil.crop(box), other.pil.crop(box)))
        return box, diff.max(axis=2) > tol

    def differing(self, other, box=None, tol=24):
        """Positions in box where the two pictures differ by more than tol in a channel."""
        box, mask = self._differ(other, box, tol)
        return self._positions(box[0], box[1], mask)

    def match(self, other, box=None, tol=24):
        """The share of pixels in box where the two pictures agree within tol."""
        _, mask = self._differ(other, box, tol)
        return 1.0 - np.count_nonzero(mask) / mask.size

    def mean(self, box=None):
        _, _, part = self._box(box)
        return tuple(float(v) for v in part.reshape(-1, 3).mean(axis=0))

    def save_png(self, path):
        self.pil.save(path, "PNG")


def near(a, b, tol):
    return abs(a[0] - b[0]) <= tol and abs(a[1] - b[1]) <= tol and abs(a[2] - b[2]) <= tol


def open_png(path):
    with PIL.open(path) as picture:
        if picture.format != "PNG":
            raise E2EError(f"{path} is not a PNG")
        picture.load()
        return picture


def load_png(path, background=(0, 0, 0)):
    """A PNG as an Image, alpha composited over background."""
    picture = open_png(path)
    if "A" not in picture.getbands():
        return Image(picture)
    under = PIL.new("RGBA", picture.size, tuple(background) + (255,))
    return Image(PIL.alpha_composite(under, picture.convert("RGBA")))


class Sprite:
    """A picture drawn centred at a point: found in a frame by its opaque pixels."""

    def __init__(self, path):
        self.name = os.path.basename(path)
        picture = open_png(path)
        if picture.mode != "RGBA":
            raise E2EError(f"{path} has no alpha")
        px = np.asarray(picture)
        self.h, self.w = px.shape[:2]
        # Every seventh opaque pixel is plenty to tell one picture and place from another.
        ys, xs = np.nonzero(px[:, :, 3] == 255)
        self.ys, self.xs = ys[::7], xs[::7]
        self.colours = px[self.ys, self.xs, :3].astype(np.int16)

    def match(self, frame, cx, cy, tol=24):
        """The share of the sprite's opaque pixels that the frame shows when the sprite is
        centred on (cx, cy) (DrawRotaGraph at scale 1 puts its top left at centre - size/2)."""
        fx, fy = cx - self.w // 2 + self.xs, cy - self.h // 2 + self.ys
        inside = (fx >= 0) & (fx < frame.w) & (fy >= 0) & (fy < frame.h)
        total = np.count_nonzero(inside)
        if not total:
            return 0.0
        shown = frame.a[fy[inside], fx[inside]].astype(np.int16)
        hits = np.all(np.abs(shown - self.colours[inside]) <= tol, axis=1)
        return np.count_nonzero(hits) / total

    def find(self, frame, cy, xs=range(0, SCREEN_W + 1, 4)):
        """(share, x) of the best centre along the row cy."""
        return max((self.match(frame, x, cy), x) for x in xs)


# --- Sound ---

def read_pcm(path, start=0, end=None):
    """Signed 16-bit little-endian samples, both channels interleaved, from byte offsets."""
    with open(path, "rb") as f:
        f.seek(start)
        data = f.read(None if end is None else max(0, end - start))
    return np.frombuffer(data[:len(data) // 4 * 4], dtype="<i2")


def rms(samples):
    if len(samples) == 0:
        return 0.0
    return float(np.sqrt(np.mean(np.square(samples, dtype=np.float64)))) / 32768.0


def envelope(samples, block_seconds=0.05):
    """RMS of each block of the stereo stream: a tune's outline, robust to decoder details."""
    n = int(44100 * block_seconds) * 2
    blocks = np.asarray(samples[:len(samples) // n * n], dtype=np.float64).reshape(-1, n)
    return np.sqrt(np.mean(np.square(blocks), axis=1)) / 32768.0


def best_match(recorded, reference, lags=None):
    """(correlation, lag): the highest normalised correlation of the recorded outline with
    a stretch of the reference outline of the same length, and where that stretch starts
    (in blocks; any start, or those in lags)."""
    n = len(recorded)
    if n < 4 or len(reference) < n:
        return 0.0, 0

    def centred(v):
        d = v - v.mean(axis=-1, keepdims=True)
        s = np.sqrt(np.sum(np.square(d), axis=-1, keepdims=True))
        return d / np.where(s == 0, 1.0, s)
    stretches = centred(np.lib.stride_tricks.sliding_window_view(reference, n))
    corr = stretches @ centred(np.asarray(recorded))
    starts = np.arange(len(corr))
    if lags is not None:
        starts = np.array([lag for lag in lags if 0 <= lag < len(corr)], dtype=int)
        if not len(starts):
            return -1.0, 0
    # The latest start among equals, as a max over (correlation, lag) pairs picks.
    best = starts[np.flatnonzero(corr[starts] == corr[starts].max())[-1]]
    return max((-1.0, 0), (float(corr[best]), int(best)))


def match_tune(recorded, tune, within=None, block=0.05):
    """(correlation, seconds): how well the recorded samples follow the tune's samples
    from some point on, and that point. within=(a, b) limits the point to a..b seconds
    into the tune. The recording is tried at 5 ms steps, so block edges fall alike."""
    ref = envelope(tune, block)
    lags = None
    if within is not None:
        lags = range(max(0, int(within[0] / block)), int(within[1] / block) + 2)
    best = (-1.0, 0.0)
    step = int(44100 * 0.005) * 2
    for k in range(int(block / 0.005)):
        corr, lag = best_match(envelope(recorded[k * step:], block), ref, lags)
        best = max(best, (corr, lag * block - k * 0.005))
    return best


def find_tune(recorded, tune, head=2.0):
    """(correlation, seconds): where in the recorded samples the tune's first `head`
    seconds sound best."""
    return match_tune(tune[:int(head * 44100) * 2], recorded)


def decode_tune(path, workdir):
    """The tune's samples as this machine's decoders see them (lame for MP3, sox for OGG)."""
    out = os.path.join(workdir, os.path.basename(path) + ".wav")
    if path.endswith(".mp3"):
        run(["lame", "--quiet", "--decode", path, out], os.environ, timeout=60)
    else:
        run(["sox", path, "-e", "signed", "-b", "16", "-c", "2", "-r", "44100", out],
            os.environ, timeout=60)
    with wave.open(out, "rb") as w:
        if w.getnchannels() != 2 or w.getsampwidth() != 2:
            raise E2EError(f"{out}: not 16-bit stereo")
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")


# --- Processes ---

def _die_with_parent():
    # Runs in the child before exec: should the test be killed (a ctest timeout), its
    # X server and game go with it instead of lingering.
    import ctypes
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def spawn(args, **kw):
    return subprocess.Popen(args, preexec_fn=_die_with_parent, **kw)


# --- X ---

def x_connect(display):
    """A connection to the X server on display number `display`."""
    try:
        return xdisplay.Display(f":{display}")
    except (xerror.DisplayError, OSError) as e:
        raise E2EError(f"cannot connect to :{display}: {e}") from None


class WindowsShown:
    """Every window put on the screen from now on, in order: the X server's MapNotify
    events for children of the root, or ReparentNotify where a window manager takes them
    into its frames. A window made twice shows as two."""

    def __init__(self, display):
        self.conn = x_connect(display)
        self.id_mask = self.conn.display.info.resource_id_mask
        self.shown = []
        self.conn.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.conn.sync()  # the selection is in force from here

    def sync(self):
        """Takes in every event the server sent before now: events come before the reply
        to a request made after them."""
        self.conn.sync()
        while self.conn.pending_events():
            e = self.conn.next_event()
            if e.type in (X.MapNotify, X.ReparentNotify) and e.window.id not in self.shown:
                self.shown.append(e.window.id)

    def by_owner_of(self, window):
        """The windows shown by the program that made `window`, as far as the server has
        told by now."""
        self.sync()
        base = window & ~self.id_mask
        return [w for w in self.shown if w & ~self.id_mask == base]

    def close(self):
        try:
            self.conn.close()
        except (xerror.ConnectionClosedError, OSError):
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class XServer:
    """Xvfb on a display number of its own choosing (so tests run in parallel), with
    openbox as window manager unless wm=False."""

    def __init__(self, width=DISPLAY_W, height=DISPLAY_H, wm=True):
        self.procs = []
        self._conn = None
        r, w = os.pipe()
        try:
            self.xvfb = spawn(
                ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{width}x{height}x24",
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.procs.append(self.xvfb)
            os.close(w)
            w = None
            text = b""
            deadline = time.monotonic() + 15
            while not text.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([r], [], [], left)[0]:
                    raise E2EError("Xvfb did not report its display")
                part = os.read(r, 64)
                if not part:
                    raise E2EError("Xvfb exited at start")
                text += part
        except BaseException:
            self.close()
            raise
        finally:
            os.close(r)
            if w is not None:
                os.close(w)
        self.display = int(text)
        self.env = dict(os.environ, DISPLAY=f":{self.display}")
        for k in ("XAUTHORITY", "WAYLAND_DISPLAY"):
            self.env.pop(k, None)
        self.wm = wm
        if wm:
            try:
                self.procs.append(spawn(
                    ["openbox", "--sm-disable"], env=self.env,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
                wait_for("the window manager", self._wm_running, timeout=15)
            except BaseException:
                self.close()
                raise

    @property
    def conn(self):
        """This test's own connection to the server, made on first use."""
        if self._conn is None:
            self._conn = x_connect(self.display)
        return self._conn

    @property
    def root(self):
        return self.conn.screen().root

    def window(self, wid):
        return self.conn.create_resource_object("window", wid)

    def _wm_running(self):
        check = self.root.get_full_property(self.conn.intern_atom("_NET_SUPPORTING_WM_CHECK"),
                                            Xatom.WINDOW)
        return check is not None and len(check.value) == 1

    def screenshot(self):
        """The whole screen, read with the X protocol's GetImage (a 24-bit screen holds
        each pixel in four bytes, blue first)."""
        screen = self.conn.screen()
        if self.conn.display.info.image_byte_order != X.LSBFirst or screen.root_depth != 24:
            raise E2EError("the screen is not 24-bit least significant byte first")
        w, h = screen.width_in_pixels, screen.height_in_pixels
        data = self.root.get_image(0, 0, w, h, X.ZPixmap, 0xFFFFFFFF).data
        if len(data) != w * h * 4:
            raise E2EError("the screen does not hold four bytes a pixel")
        return Image(PIL.frombuffer("RGB", (w, h), data, "raw", "BGRX", 0, 1))

    def _name(self, window):
        net = window.get_full_property(self.conn.intern_atom("_NET_WM_NAME"),
                                       self.conn.intern_atom("UTF8_STRING"))
        if net is not None:
            return net.value.decode(errors="replace")
        name = window.get_wm_name()
        return name.decode(errors="replace") if isinstance(name, bytes) else name

    def windows_named(self, name):
        """The ids of the windows on the screen (mapped, with every ancestor mapped) whose
        title is `name`, frames and all searched."""
        found = []
        pending = [self.root]
        while pending:
            try:
                children = pending.pop().query_tree().children
            except xerror.XError:  # gone meanwhile
                continue
            for child in children:
                try:
                    if child.get_attributes().map_state != X.IsViewable:
                        continue
                    if self._name(child) == name:
                        found.append(child.id)
                except xerror.XError:
                    continue
                pending.append(child)
        return found

    def geometry(self, wid):
        """(x, y, width, height) of a window's drawing area on the screen."""
        window = self.window(wid)
        size = window.get_geometry()
        at = self.root.translate_coords(window, 0, 0)
        return at.x, at.y, size.width, size.height

    def send_wm_delete(self, wid):
        """Asks a window to close the way a window manager's close button does: a
        WM_PROTOCOLS/WM_DELETE_WINDOW client message (xdotool of this vintage only destroys
        windows, which is another thing)."""
        window = self.window(wid)
        message = xevent.ClientMessage(
            window=window, client_type=self.conn.intern_atom("WM_PROTOCOLS"),
            data=(32, [self.conn.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        caught = xerror.CatchError()
        window.send_event(message, event_mask=0, onerror=caught)
        self.conn.sync()  # the server has handled it
        if caught.get_error():
            raise E2EError(f"X error sending WM_DELETE_WINDOW: {caught.get_error()}")

    def xdotool(self, *args, check=True):
        return run(["xdotool", *args], self.env, check=check)

    def close(self):
        if self._conn is not None:
            try:
                self._conn.close()
            except (xerror.ConnectionClosedError, OSError):
                pass
            self._conn = None
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait(5)
        self.procs = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def link_assets(asset_root, folder):
    """The asset folders of `asset_root`, linked into a game's working folder."""
    for d in ASSET_DIRS:
        src = os.path.join(asset_root, d)
        if not os.path.isdir(src):
            raise E2EError(f"missing asset folder {src}: build the art and sound targets")
        os.symlink(src, os.path.join(folder, d))
    for f in KEY_ASSETS:
        if not os.path.isfile(os.path.join(asset_root, f)):
            raise E2EError(f"missing asset {f} in {asset_root}: build the art and sound targets")


class Game:
    """One run of a program in a fresh working folder, on an X server or none, with SDL's
    disk audio recording what it plays; its stdout and stderr are kept beside the folder.
    The one start of a game for the Linux tests, the Windows ones (wine_e2e.WineGame) and
    the benchmarks: a subclass fills the folder (`prepare`) and names the command."""

    def __init__(self, command, asset_root=None, x=None, records=None, env=None, audio=True,
                 pass_fds=(), base_env=None):
        self.x = x
        self.window = None
        self.top = tempfile.mkdtemp(prefix="zorvan-e2e-")
        try:
            self.dir = self.prepare(asset_root)
            if records is not None:
                self.write_records(records)
        except BaseException:
            shutil.rmtree(self.top, ignore_errors=True)
            raise
        self.audio_path = os.path.join(self.dir, "audio.raw")
        e = dict(os.environ if base_env is None else base_env)
        for k in ("SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "SDL_RENDER_DRIVER", "DISPLAY",
                  "WAYLAND_DISPLAY", "XAUTHORITY"):
            e.pop(k, None)
        if x is not None:
            e["DISPLAY"] = x.env["DISPLAY"]
        if audio:
            e.update(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=self.audio_file())
        # The player's settings.ini of the test's own: none of the machine's, no board.
        self.config_dir = os.path.join(self.top, "config")
        e["XDG_CONFIG_HOME"] = self.config_dir
        e.pop("ZORVAN_BOARD", None)
        e.update(env or {})
        self._without_leak_check(e)
        self.stdout = open(os.path.join(self.top, "stdout.txt"), "wb")
        self.stderr = open(os.path.join(self.top, "stderr.txt"), "wb")
        command = [command] if isinstance(command, str) else list(command)
        self.started_ns = time.monotonic_ns()  # just before the exec, for start-up figures
        self.proc = spawn(command, cwd=self.dir, env=e, stdin=subprocess.DEVNULL,
                          stdout=self.stdout, stderr=self.stderr, pass_fds=pass_fds)

    def prepare(self, asset_root):
        """Makes the working folder in self.top and returns it: here the asset folders of
        a native build, linked."""
        folder = os.path.join(self.top, "game")
        os.mkdir(folder)
        link_assets(asset_root, folder)
        return folder

    def audio_file(self):
        """SDL_DISKAUDIOFILE as the program names it."""
        return self.audio_path

    @staticmethod
    def _without_leak_check(env):
        # SDL unloads libX11 and the other libraries it opened before LeakSanitizer
        # reports, so their leftovers show with no module to suppress them by; the leak
        # check stays with the headless tests, memory errors are still caught here.
        if "ASAN_OPTIONS" in env or "LSAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"

    # lifecycle

    def wait_exit(self, timeout=30):
        """The exit code; what the game wrote on stderr stays in exit_stderr."""
        try:
            code = self.proc.wait(timeout)
            self.exit_stderr = self.stderr_text()
            return code
        except subprocess.TimeoutExpired:
            raise E2EError(f"the game did not exit within {timeout} s; its stderr: "
                           f"{self.stderr_text()!r}") from None

    def signal(self, sig):
        self.proc.send_signal(sig)

    def stderr_text(self):
        self.stderr.flush()
        with open(os.path.join(self.top, "stderr.txt"), encoding="utf-8",
                  errors="replace") as f:
            return f.read()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(5)
        self.stdout.close()
        self.stderr.close()
        if not os.environ.get("ZORVAN_E2E_KEEP"):
            shutil.rmtree(self.top, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # records

    @property
    def records_path(self):
        return os.path.join(self.dir, "time.txt")

    def write_records(self, text):
        # Replaced whole, so a frame never reads half a file.
        tmp = self.records_path + ".new"
        with open(tmp, "w") as f:
            f.write(text)
        os.replace(tmp, self.records_path)

    def show_records(self, text, timeout=20):
        """Replaces the record file and waits until the game has read the new one twice:
        the title reads it once a frame, so the frame drawn from the first read is on the
        screen by the second."""
        with FileOpens(self.dir, "time.txt") as opens:
            self.write_records(text)
            wait_for("the title to read the records", lambda: opens.count() >= 2, timeout)

    # window

    def find_window(self, timeout=60):
        def look():
            if self.proc.poll() is not None:
                raise E2EError(f"the game exited ({self.proc.returncode}) before its window "
                               f"showed: {self.stderr_text()}")
            ids = self.x.windows_named("Zorvan")
            return ids[0] if len(ids) == 1 else None
        self.window = wait_for("the game's window", look, timeout, interval=0.1)
        return self.window

    def geometry(self):
        """(x, y, width, height) of the window's drawing area on the screen."""
        return self.x.geometry(self.window)

    def settled_geometry(self, predicate, what, timeout=20):
        """The window's geometry once it satisfies predicate and has not changed for a
        moment: a window is often sized first and placed after."""
        last = [None]

        def look():
            geo = self.geometry()
            settled = geo == last[0] and predicate(geo)
            last[0] = geo
            return geo if settled else None
        return wait_for(what, look, timeout, interval=0.25)

    def frame(self, shot=None):
        """What the game drew, in its own 640x480 coordinates, undoing the letterbox."""
        gx, gy, gw, gh = self.geometry()
        shot = shot or self.x.screenshot()
        w, h = gw, gw * SCREEN_H // SCREEN_W
        if h > gh:
            h, w = gh, gh * SCREEN_W // SCREEN_H
        return shot.sample(gx + (gw - w) // 2, gy + (gh - h) // 2, w, h)

    def stable_frame(self, predicate=lambda f: True, timeout=20, what="a stable frame"):
        """The first frame that equals the one before it and satisfies predicate (the
        first frames can still be black)."""
        last = [None]

        def look():
            f = self.frame()
            ok = last[0] is not None and f.data == last[0].data and predicate(f)
            last[0] = f
            return f if ok else None
        return self._watch(what, look, last, timeout)

    def wait_frame(self, predicate, timeout=20, what="a frame"):
        last = [None]

        def look():
            last[0] = self.frame()
            return last[0] if predicate(last[0]) else None
        return self._watch(what, look, last, timeout)

    def look_for(self, predicate, timeout=20, what="a frame"):
        """The first frame that satisfies predicate; after timeout, the last frame seen
        (kept as an artifact) for the test to judge."""
        deadline = time.monotonic() + timeout
        while True:
            f = self.frame()
            if predicate(f):
                return f
            if time.monotonic() > deadline:
                if Config.artifacts:
                    save_artifact("not seen " + what, f)
                return f
            time.sleep(0.05)

    def moving(self, timeout=20):
        """A frame and a later one that differs from it: the game is still drawing, however
        slowly it goes. (The road's eight pictures come round about every 0.6 s, so two
        frames can also look alike while it runs.)"""
        first = self.frame()
        return [first, self.look_for(lambda f: f.match(first) < 0.95, timeout,
                                     "a frame unlike the one before")]

    def _watch(self, what, look, last, timeout):
        try:
            return wait_for(what, look, timeout, interval=0.1)
        except E2EError as e:
            if last[0] is not None and Config.artifacts:
                raise E2EError(f"{e}; last frame: "
                               f"{save_artifact('timeout ' + what, last[0])}") from None
            raise

    # keyboard (XTEST: real key events, which reach only the focused window)

    def focus(self):
        if self.x.wm:
            self.x.xdotool("windowactivate", "--sync", str(self.window))
        else:
            self.x.xdotool("windowfocus", "--sync", str(self.window))

    def press(self, *keys, hold=0.15):
        """Holds the keys down together for a moment, as a hand does: the game reads key
        states once a frame, so a press and release within one frame goes unseen."""
        for k in keys:
            self.x.xdotool("keydown", k)
        time.sleep(hold)
        for k in reversed(keys):
            self.x.xdotool("keyup", k)

    def ride_race(self, key, limit):
        """Taps `key` once a second, spending each boost as it comes and, past the goal,
        leaving the race, until its time is stored; the seconds that took. The stored time, not
        the title's picture, says the race was left: a loaded machine can take longer than the
        pause between taps to draw the title, and a tap on it would start a second race."""
        started = time.monotonic()
        while time.monotonic() - started < limit:
            if os.path.exists(self.records_path):
                break
            self.press(key, hold=0.1)
            time.sleep(0.9)
        return time.monotonic() - started

    def kept_race(self, tool):
        """What a finished race left: time.txt's text, the replays' paths, and `tool verify`
        run on them (its CompletedProcess)."""
        wait_for("time.txt", lambda: os.path.exists(self.records_path), 10)
        with open(self.records_path) as f:
            records = f.read()
        # The replay is put in place after the record, synced first: a busy disk takes a while.
        pattern = os.path.join(self.dir, "replays", "*.zrp")
        wait_for("the race's replay", lambda: glob.glob(pattern), 30)
        replays = sorted(glob.glob(pattern))
        verify = subprocess.run([tool, "verify"] + replays, capture_output=True, text=True,
                                timeout=60)
        return records, replays, verify

    def press_until(self, key, predicate, what, timeout=20):
        """Holds key down until the game shows a frame satisfying predicate, and returns
        that frame: a press the game cannot miss, however long its frames take."""
        self.keydown(key)
        try:
            return self.wait_frame(predicate, timeout, what)
        finally:
            self.keyup(key)

    def keydown(self, key):
        self.x.xdotool("keydown", key)

    def keyup(self, key):
        self.x.xdotool("keyup", key)

    def close_window(self):
        self.x.send_wm_delete(self.window)

    # sound

    def audio_position(self):
        """Bytes the disk audio driver has written so far: the game's sound clock. The
        driver sleeps a buffer's length between writes, so it runs near real time but
        drifts (0.94 to 1.02 of it measured here): moments are located by these positions,
        never by the wall clock."""
        try:
            return os.path.getsize(self.audio_path)
        except FileNotFoundError:
            return 0

    def wait_audio(self, position, timeout=60):
        """Waits until the game's sound clock has reached `position` bytes."""
        wait_for(f"{position / BYTES_PER_SECOND:.1f} s of sound", lambda:
                 self.audio_position() >= position, timeout)

    def wait_sound(self, sounding, seconds=0.3, timeout=20):
        """The sound clock once the last `seconds` written were all silent (sounding=False)
        or all sounding; None if that did not come within timeout."""
        n = int(seconds * BYTES_PER_SECOND) // 4 * 4

        def look():
            end = self.audio_position() // 4 * 4
            if end < n:
                return None
            level = rms(read_pcm(self.audio_path, end - n, end))
            return end if (level > 0.02 if sounding else level < 0.001) else None
        try:
            return wait_for("sound" if sounding else "silence", look, timeout)
        except E2EError:
            return None


class FileOpens:
    """Counts from now on how often a file in a folder is opened (inotify), to know when the
    game has read it."""

    def __init__(self, folder, name):
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_NONBLOCK)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, folder.encode(), 0x20) < 0:  # IN_OPEN
            raise E2EError(f"inotify: {os.strerror(ctypes.get_errno())}")
        self.name, self.opens = name.encode(), 0

    def count(self):
        try:
            data = os.read(self.fd, 65536)
        except BlockingIOError:
            data = b""
        pos = 0
        while pos + 16 <= len(data):
            _, _, _, length = struct.unpack_from("iIII", data, pos)
            self.opens += data[pos + 16:pos + 16 + length].rstrip(b"\0") == self.name
            pos += 16 + length
        return self.opens

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        os.close(self.fd)


def check_one_verified_race(test, records, replays, verify):
    """A finished race left one line in time.txt and one replay, which `zorvan-replay verify`
    (its CompletedProcess) re-ran to that time; the time."""
    test.assertRegex(records, r"^\d+\n$")
    time_txt = int(records)
    test.assertEqual(len(replays), 1, replays)
    test.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
    test.assertRegex(verify.stdout, r"agrees, time %d frames claimed, %d replayed\n$"
                     % (time_txt, time_txt))
    return time_txt


# --- The options screen ---

OPTIONS_ROWS = {"key left": 98, "key right": 120, "key boost": 142, "effects": 308}


def options_row_chosen(frame, row):
    """Whether the options screen's marker, a yellow ">" at x = 72, is on the row."""
    y = OPTIONS_ROWS[row]
    return len(frame.inked(YELLOW, (70, y, 82, y + 16))) > 5


def choose_options_row(g, row, tries=20):
    """DOWN until the marker is on the row: each press seen on the screen, since a press and
    release between two frames of a busy machine's game go unseen."""
    for _ in range(tries):
        if options_row_chosen(g.frame(), row):
            return
        g.press("Down")
        time.sleep(0.2)
    raise E2EError(f"the options' marker never came to {row}")


# --- Running the scenarios ---

class OneRun(unittest.TestCase):
    """Checks that all look at one run of the game: setUpClass starts an X server and the
    game, plays the subclass's `scenario(game)` once, and cleans both up afterwards."""

    @classmethod
    def setUpClass(cls):
        cls.x = XServer()
        cls.addClassCleanup(cls.x.close)
        cls.shown = WindowsShown(cls.x.display)
        cls.addClassCleanup(cls.shown.close)
        cls.game = Game(Config.binary, Config.assets, cls.x)
        cls.addClassCleanup(cls.game.close)
        cls.scenario(cls.game)

    @classmethod
    def scenario(cls, game):
        raise NotImplementedError


class Config:
    binary = None
    assets = None
    artifacts = None


def save_artifact(name, image):
    """Keeps a frame beside the test's output, to look at when a check fails."""
    os.makedirs(Config.artifacts, exist_ok=True)
    safe = "".join(c if c.isalnum() else "_" for c in name).strip("_")
    path = os.path.join(Config.artifacts, safe + ".png")
    image.save_png(path)
    return path


def keep_artifacts(script):
    """save_artifact keeps frames in $ZORVAN_E2E_ARTIFACTS, or e2e-artifacts/<script's name>."""
    Config.artifacts = os.path.abspath(os.environ.get(
        "ZORVAN_E2E_ARTIFACTS",
        os.path.join("e2e-artifacts", os.path.splitext(os.path.basename(script))[0])))


def main():
    """python3 test_x.py ZORVAN_BINARY ASSET_DIR [unittest options]"""
    if len(sys.argv) < 3:
        sys.exit(f"usage: {sys.argv[0]} path/to/zorvan dir/holding/the/assets [unittest args]")
    Config.binary = os.path.abspath(sys.argv[1])
    Config.assets = os.path.abspath(sys.argv[2])
    keep_artifacts(sys.argv[0])
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
