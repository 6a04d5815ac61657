"""Drives the real zorvan binary under Xvfb: start it, look at its screen, press keys,
listen to what it played. Python standard library only, plus the X tools of install-deps.

Pictures are compared in the game's own 640x480 coordinates: `Game.frame()` undoes the
full-screen scaling and letterboxing (or crops the window), so every check reads like the
game's drawing calls.
"""

import array
import math
import os
import select
import signal
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import wave
import zlib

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
    """An RGB picture: w, h and w*h*3 bytes."""

    def __init__(self, w, h, data):
        assert len(data) == w * h * 3
        self.w, self.h, self.data = w, h, bytes(data)

    def px(self, x, y):
        i = (y * self.w + x) * 3
        return tuple(self.data[i:i + 3])

    def crop(self, x, y, w, h):
        rows = [self.data[((y + r) * self.w + x) * 3:((y + r) * self.w + x + w) * 3]
                for r in range(h)]
        return Image(w, h, b"".join(rows))

    def sample(self, x0, y0, w, h):
        """The 640x480 picture shown nearest-scaled in the box (x0, y0, w, h)."""
        cols = [x0 + (2 * x + 1) * w // (2 * SCREEN_W) for x in range(SCREEN_W)]
        step = cols[1] - cols[0]
        # A whole-number scale (as full screen and the window are) picks evenly spaced
        # pixels: slices do a row at a time.
        even = cols == list(range(cols[0], cols[0] + step * SCREEN_W, step))
        out = bytearray(SCREEN_W * SCREEN_H * 3)
        for y in range(SCREEN_H):
            sy = y0 + (2 * y + 1) * h // (2 * SCREEN_H)
            row = self.data[sy * self.w * 3:(sy + 1) * self.w * 3]
            o = y * SCREEN_W * 3
            if even:
                for c in range(3):
                    out[o + c:o + SCREEN_W * 3:3] = row[cols[0] * 3 + c::step * 3][:SCREEN_W]
                continue
            for x, sx in enumerate(cols):
                out[o + 3 * x:o + 3 * x + 3] = row[3 * sx:3 * sx + 3]
        return Image(SCREEN_W, SCREEN_H, out)

    def pixels(self, box=None):
        x0, y0, x1, y1 = box or (0, 0, self.w, self.h)
        for y in range(y0, y1):
            row = self.data[(y * self.w + x0) * 3:(y * self.w + x1) * 3]
            for i in range(0, len(row), 3):
                yield x0 + i // 3, y, (row[i], row[i + 1], row[i + 2])

    def count(self, colour, box=None, tol=40):
        """Pixels in the half-open box (x0, y0, x1, y1) within tol of colour."""
        return sum(1 for _, _, c in self.pixels(box) if near(c, colour, tol))

    def where(self, colour, box=None, tol=40):
        return [(x, y) for x, y, c in self.pixels(box) if near(c, colour, tol)]

    def inked(self, colour, box=None):
        """Positions in box of a text colour's strokes: its lit channels bright, the others
        dark, so smoothed edges over any background still count and the background does not."""
        def ink(c):
            return all(v >= 170 if on else v <= 90 for v, on in zip(c, colour))
        return [(x, y) for x, y, c in self.pixels(box) if ink(c)]

    def differing(self, other, box=None, tol=24):
        """Positions in box where the two pictures differ by more than tol in a channel."""
        assert (self.w, self.h) == (other.w, other.h)
        return [(x, y) for (x, y, a), (_, _, b) in zip(self.pixels(box), other.pixels(box))
                if not near(a, b, tol)]

    def match(self, other, box=None, tol=24):
        """The share of pixels in box where the two pictures agree within tol."""
        x0, y0, x1, y1 = box or (0, 0, self.w, self.h)
        return 1.0 - len(self.differing(other, box, tol)) / ((x1 - x0) * (y1 - y0))

    def mean(self, box=None):
        s, n = [0, 0, 0], 0
        for _, _, c in self.pixels(box):
            s = [a + b for a, b in zip(s, c)]
            n += 1
        return tuple(v / n for v in s)

    def save_png(self, path):
        raw = b"".join(b"\0" + self.data[y * self.w * 3:(y + 1) * self.w * 3]
                       for y in range(self.h))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body +
                    struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff))
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" +
                    chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 2, 0, 0, 0)) +
                    chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def near(a, b, tol):
    return abs(a[0] - b[0]) <= tol and abs(a[1] - b[1]) <= tol and abs(a[2] - b[2]) <= tol


def decode_png(path):
    """(w, h, channels, pixels) of an 8-bit non-interlaced RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise E2EError(f"{path} is not a PNG")
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            w, h, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or ctype not in (2, 6) or interlace:
                raise E2EError(f"{path}: unsupported PNG kind {depth}/{ctype}/{interlace}")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    bpp = 4 if ctype == 6 else 3
    raw = zlib.decompress(idat)
    stride = w * bpp
    prev = bytearray(stride)
    out = bytearray()
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pr = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pr) & 255
        prev = line
        out += line
    return w, h, bpp, bytes(out)


def load_png(path, background=(0, 0, 0)):
    """A PNG as an Image, alpha composited over background."""
    w, h, bpp, px = decode_png(path)
    if bpp == 3:
        return Image(w, h, px)
    out = bytearray()
    for i in range(0, len(px), 4):
        al = px[i + 3]
        for k in range(3):
            out.append((px[i + k] * al + background[k] * (255 - al) + 127) // 255)
    return Image(w, h, out)


class Sprite:
    """A picture drawn centred at a point: found in a frame by its opaque pixels."""

    def __init__(self, path):
        self.name = os.path.basename(path)
        self.w, self.h, bpp, px = decode_png(path)
        if bpp != 4:
            raise E2EError(f"{path} has no alpha")
        # Every seventh opaque pixel is plenty to tell one picture and place from another.
        self.opaque = [(i // 4 % self.w, i // 4 // self.w, tuple(px[i:i + 3]))
                       for i in range(0, len(px), 4) if px[i + 3] == 255][::7]

    def match(self, frame, cx, cy, tol=24):
        """The share of the sprite's opaque pixels that the frame shows when the sprite is
        centred on (cx, cy) (DrawRotaGraph at scale 1 puts its top left at centre - size/2)."""
        x0, y0 = cx - self.w // 2, cy - self.h // 2
        hits = total = 0
        for x, y, c in self.opaque:
            fx, fy = x0 + x, y0 + y
            if 0 <= fx < frame.w and 0 <= fy < frame.h:
                total += 1
                hits += near(frame.px(fx, fy), c, tol)
        return hits / total if total else 0.0

    def find(self, frame, cy, xs=range(0, SCREEN_W + 1, 4)):
        """(share, x) of the best centre along the row cy."""
        return max((self.match(frame, x, cy), x) for x in xs)


# --- Sound ---

def read_pcm(path, start=0, end=None):
    """Signed 16-bit little-endian samples, both channels interleaved, from byte offsets."""
    with open(path, "rb") as f:
        f.seek(start)
        data = f.read(None if end is None else max(0, end - start))
    data = data[:len(data) // 4 * 4]
    samples = array.array("h")
    samples.frombytes(data)
    if samples.itemsize != 2:
        raise E2EError("array('h') is not 16-bit here")
    return samples


def rms(samples):
    if not samples:
        return 0.0
    return math.sqrt(sum(s * s for s in samples) / len(samples)) / 32768.0


def envelope(samples, block_seconds=0.05):
    """RMS of each block of the stereo stream: a tune's outline, robust to decoder details."""
    n = int(44100 * block_seconds) * 2
    return [rms(samples[i:i + n]) for i in range(0, len(samples) - n + 1, n)]


def best_match(recorded, reference, lags=None):
    """(correlation, lag): the highest normalised correlation of the recorded outline with
    a stretch of the reference outline of the same length, and where that stretch starts
    (in blocks; any start, or those in lags)."""
    n = len(recorded)
    if n < 4 or len(reference) < n:
        return 0.0, 0

    def norm(v):
        m = sum(v) / len(v)
        d = [x - m for x in v]
        s = math.sqrt(sum(x * x for x in d)) or 1.0
        return [x / s for x in d]
    r = norm(recorded)
    best = (-1.0, 0)
    for lag in lags if lags is not None else range(len(reference) - n + 1):
        if lag + n > len(reference):
            continue
        best = max(best, (sum(a * b for a, b in zip(r, norm(reference[lag:lag + n]))), lag))
    return best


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
        samples = array.array("h")
        samples.frombytes(w.readframes(w.getnframes()))
        return samples


# --- Processes ---

def _die_with_parent():
    # Runs in the child before exec: should the test be killed (a ctest timeout), its
    # X server and game go with it instead of lingering.
    import ctypes
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def spawn(args, **kw):
    return subprocess.Popen(args, preexec_fn=_die_with_parent, **kw)


# --- X ---

def _recv(s, n):
    buf = bytearray(n)
    view = memoryview(buf)
    got = 0
    while got < n:
        part = s.recv_into(view[got:], n - got)
        if not part:
            raise E2EError("X server closed the connection")
        got += part
    return bytes(buf)


def x_connect(display, timeout=5):
    """A connection speaking the X protocol directly: (socket, the server's setup reply)."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(timeout)
    s.connect(f"/tmp/.X11-unix/X{display}")
    s.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
    head = _recv(s, 8)
    status, _, _, _, extra = struct.unpack("<BBHHH", head)
    setup = head + _recv(s, 4 * extra)
    if status != 1:
        raise E2EError("X server refused the connection")
    return s, setup


def send_wm_delete(display, window, timeout=5):
    """Asks a window to close the way a window manager's close button does: a
    WM_PROTOCOLS/WM_DELETE_WINDOW client message. Speaks the X protocol directly, as
    xdotool of this vintage only destroys windows, which no program survives cleanly."""
    s, _ = x_connect(display, timeout)

    def reply():
        # Skips events and reports errors until the 32-byte header of a reply arrives.
        while True:
            head = _recv(s, 32)
            if head[0] == 1:
                extra = struct.unpack("<I", head[4:8])[0]
                return head + _recv(s, 4 * extra)
            if head[0] == 0:
                raise E2EError(f"X error {head[1]} on request {head[10]}")

    def intern(name):
        b = name.encode()
        pad = (4 - len(b) % 4) % 4
        s.sendall(struct.pack("<BBHHxx", 16, 0, 2 + (len(b) + pad) // 4, len(b)) + b +
                  b"\0" * pad)
        return struct.unpack("<I", reply()[8:12])[0]

    protocols = intern("WM_PROTOCOLS")
    delete = intern("WM_DELETE_WINDOW")
    event = struct.pack("<BBHII5I", 33, 32, 0, window, protocols, delete, 0, 0, 0, 0)
    s.sendall(struct.pack("<BBHII", 25, 0, 11, window, 0) + event)
    s.sendall(struct.pack("<BxH", 43, 1))  # GetInputFocus: its reply means all was handled
    reply()
    s.close()


class WindowsShown:
    """Every window put on the screen from now on, in order: the X server's MapNotify
    events for children of the root, or ReparentNotify where a window manager takes them
    into its frames. A window made twice shows as two."""

    def __init__(self, display):
        self.sock, setup = x_connect(display)
        self.id_mask = struct.unpack("<I", setup[16:20])[0]
        vendor, formats = struct.unpack("<H", setup[24:26])[0], setup[29]
        at = 40 + (vendor + 3) // 4 * 4 + 8 * formats  # the first screen, led by its root
        root = struct.unpack("<I", setup[at:at + 4])[0]
        self.shown = []
        self.ready = threading.Event()
        # ChangeWindowAttributes(root, event mask: SubstructureNotify), then GetInputFocus,
        # whose reply says the selection is in force.
        self.sock.sendall(struct.pack("<BxHIII", 2, 4, root, 0x800, 0x80000) +
                          struct.pack("<BxH", 43, 1))
        self.sock.settimeout(None)
        threading.Thread(target=self._read, daemon=True).start()
        if not self.ready.wait(5):
            raise E2EError("the X server did not answer")

    def _read(self):
        try:
            while True:
                head = _recv(self.sock, 32)
                if head[0] == 1:
                    _recv(self.sock, 4 * struct.unpack("<I", head[4:8])[0])
                    self.ready.set()
                elif head[0] & 0x7F in (19, 21):  # MapNotify, ReparentNotify
                    window = struct.unpack("<I", head[8:12])[0]
                    if window not in self.shown:
                        self.shown.append(window)
        except (OSError, E2EError):
            return

    def sync(self):
        """Waits until every event the server sent before now has been read: events come
        before the reply to a request made after them."""
        self.ready.clear()
        self.sock.sendall(struct.pack("<BxH", 43, 1))  # GetInputFocus
        if not self.ready.wait(5):
            raise E2EError("the X server did not answer")

    def by_owner_of(self, window):
        """The windows shown by the program that made `window`, as far as the server has
        told by now."""
        self.sync()
        base = window & ~self.id_mask
        return [w for w in list(self.shown) if w & ~self.id_mask == base]

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class XServer:
    """Xvfb on a display number of its own choosing (so tests run in parallel), with
    openbox as window manager unless wm=False."""

    def __init__(self, width=DISPLAY_W, height=DISPLAY_H, wm=True):
        self.procs = []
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
        self.env.pop("XAUTHORITY", None)
        self.wm = wm
        if wm:
            try:
                self.procs.append(spawn(
                    ["openbox", "--sm-disable"], env=self.env,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
                wait_for("the window manager", lambda: "window id" in run(
                    ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], self.env, check=False),
                    timeout=15)
            except BaseException:
                self.close()
                raise

    def screenshot(self):
        """The whole screen, read with the X protocol's GetImage (a 24-bit screen holds
        each pixel in four bytes, blue first)."""
        sock, setup = x_connect(self.display, timeout=20)
        try:
            vendor, formats = struct.unpack("<H", setup[24:26])[0], setup[29]
            at = 40 + (vendor + 3) // 4 * 4 + 8 * formats
            root, _, _, _, _, w, h = struct.unpack("<IIIIIHH", setup[at:at + 24])
            if setup[30] != 0 or setup[at + 38] != 24:
                raise E2EError("the screen is not 24-bit least significant byte first")
            sock.sendall(struct.pack("<BBHIhhHHI", 73, 2, 5, root, 0, 0, w, h, 0xFFFFFFFF))
            head = _recv(sock, 32)
            if head[0] != 1:
                raise E2EError(f"GetImage failed: X error {head[1]}")
            data = _recv(sock, 4 * struct.unpack("<I", head[4:8])[0])
        finally:
            sock.close()
        if len(data) != w * h * 4:
            raise E2EError("the screen does not hold four bytes a pixel")
        rgb = bytearray(w * h * 3)
        for c in range(3):
            rgb[c::3] = data[2 - c::4]
        return Image(w, h, rgb)

    def xdotool(self, *args, check=True):
        return run(["xdotool", *args], self.env, check=check)

    def close(self):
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


class Game:
    """One run of the binary in a fresh working directory holding the asset folders."""

    def __init__(self, binary, asset_root, x=None, records=None, env=None, audio=True):
        self.x = x
        self.dir = tempfile.mkdtemp(prefix="zorvan-e2e-")
        for d in ASSET_DIRS:
            src = os.path.join(asset_root, d)
            if not os.path.isdir(src):
                raise E2EError(f"missing asset folder {src}: build the art and sound targets")
            os.symlink(src, os.path.join(self.dir, d))
        for f in KEY_ASSETS:
            if not os.path.isfile(os.path.join(asset_root, f)):
                shutil.rmtree(self.dir, ignore_errors=True)
                raise E2EError(f"missing asset {f} in {asset_root}: build the art and sound "
                               f"targets")
        if records is not None:
            self.write_records(records)
        self.audio_path = os.path.join(self.dir, "audio.raw")
        e = dict(x.env if x else os.environ)
        for k in ("SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "SDL_RENDER_DRIVER"):
            e.pop(k, None)
        if audio:
            e.update(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=self.audio_path)
        if x is None:
            e.pop("DISPLAY", None)
        e.update(env or {})
        self._without_leak_check(e)
        self.stdout = open(os.path.join(self.dir, "stdout.txt"), "wb")
        self.stderr = open(os.path.join(self.dir, "stderr.txt"), "wb")
        self.proc = spawn([binary], cwd=self.dir, env=e, stdin=subprocess.DEVNULL,
                          stdout=self.stdout, stderr=self.stderr)
        self.window = None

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
        with open(os.path.join(self.dir, "stderr.txt"), encoding="utf-8",
                  errors="replace") as f:
            return f.read()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(5)
        self.stdout.close()
        self.stderr.close()
        if not os.environ.get("ZORVAN_E2E_KEEP"):
            shutil.rmtree(self.dir, ignore_errors=True)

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

    def find_window(self, timeout=20):
        def look():
            if self.proc.poll() is not None:
                raise E2EError(f"the game exited ({self.proc.returncode}) before its window "
                               f"showed: {self.stderr_text()}")
            out = self.x.xdotool("search", "--onlyvisible", "--name", "^Zorvan$", check=False)
            ids = [int(v) for v in out.split()]
            return ids[0] if len(ids) == 1 else None
        self.window = wait_for("the game's window", look, timeout, interval=0.1)
        return self.window

    def geometry(self):
        """(x, y, width, height) of the window's drawing area on the screen."""
        out = run(["xwininfo", "-id", str(self.window)], self.x.env)
        v = {}
        for line in out.splitlines():
            k, _, val = line.strip().partition(":")
            v[k] = val.strip()
        return (int(v["Absolute upper-left X"]), int(v["Absolute upper-left Y"]),
                int(v["Width"]), int(v["Height"]))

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
        send_wm_delete(self.x.display, self.window)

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


def main():
    """python3 test_x.py ZORVAN_BINARY ASSET_DIR [unittest options]"""
    import sys
    import unittest
    if len(sys.argv) < 3:
        sys.exit(f"usage: {sys.argv[0]} path/to/zorvan dir/holding/the/assets [unittest args]")
    Config.binary = os.path.abspath(sys.argv[1])
    Config.assets = os.path.abspath(sys.argv[2])
    Config.artifacts = os.path.abspath(os.environ.get(
        "ZORVAN_E2E_ARTIFACTS",
        os.path.join("e2e-artifacts", os.path.splitext(os.path.basename(sys.argv[0]))[0])))
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
