"""What the board's tests share: a zorvan-board of their own on 127.0.0.1, and runs to send it.

The server is a real process on a free port with its database in a temporary folder; it is
stopped when the `with` block ends, killed if it will not stop.
"""
import atexit
import base64
import datetime
import hashlib
import http.client
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time
import zlib


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def scratch(prefix):
    """A temporary folder, removed when the test process ends: a test may still read a
    stopped server's files, or start it again on them."""
    folder = tempfile.mkdtemp(prefix=prefix)
    atexit.register(shutil.rmtree, folder, ignore_errors=True)
    return folder


class Board:
    def __init__(self, binary, db=None, args=(), folder=None, tls=None, env=None, user=None):
        self.binary = binary
        self.tls = tls  # an ssl.SSLContext that trusts the board's certificate: https
        self.env = env
        self.user = user  # run as this user (a test run by root that needs refusals to bite)
        self.folder = folder or scratch("zorvan-board-")
        self.db = db or "sqlite:" + os.path.join(self.folder, "board.sqlite")
        self.args = list(args)
        self.port = None
        self.proc = None
        self.log = os.path.join(self.folder, "server.log")

    def start(self):
        self.port = free_port()
        with open(self.log, "ab") as log:
            self.proc = subprocess.Popen(
                [self.binary, "--listen", "127.0.0.1:%d" % self.port, "--db", self.db] + self.args,
                stdout=log, stderr=log, env=self.env, user=self.user)
        deadline = time.time() + 20
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("zorvan-board ended at start: " + open(self.log).read())
            try:
                status, _, _ = self.request("GET", "/healthz")
                if status == 200:
                    return self
            except OSError:
                pass
            time.sleep(0.05)
        raise RuntimeError("zorvan-board did not answer /healthz in 20 s")

    def kill(self):
        self.proc.kill()
        self.proc.wait()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.kill()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def request(self, method, path, body=None, headers=None, timeout=30):
        if self.tls:
            conn = http.client.HTTPSConnection("127.0.0.1", self.port, timeout=timeout, context=self.tls)
        else:
            conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            if isinstance(body, (dict, list)):
                body = json.dumps(body)
            conn.request(method, path, body=body, headers=headers or {})
            res = conn.getresponse()
            return res.status, dict(res.getheaders()), res.read()
        finally:
            conn.close()

    def json(self, method, path, body=None):
        status, headers, data = self.request(method, path, body)
        return status, headers, json.loads(data) if data else None

    def submit(self, name, key, run_bytes):
        return self.json("POST", "/api/runs", {"name": name, "key": key, "run": link(run_bytes)})


class Given:
    """What a test script is given, SCRIPT BUILD_DIR CORPUS_DIR: the build's two programs and
    the runs of tests/replay/corpus."""

    def __init__(self, argv):
        self.build, self.corpus = (os.path.abspath(a) for a in argv[1:3])
        self.server = os.path.join(self.build, "zorvan-board")
        self.tool = os.path.join(self.build, "zorvan-replay")

    def run(self, name):
        with open(os.path.join(self.corpus, name + ".zrp"), "rb") as f:
            return f.read()


def unprivileged():
    """The user a server runs as when a refusal must bite: root reads and writes any file."""
    return "nobody" if os.geteuid() == 0 else None


def self_signed(folder):
    """A certificate and key for 127.0.0.1, made with openssl in `folder`."""
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", cert], check=True, capture_output=True, timeout=60)
    return cert, key


def link(data):
    return base64.urlsafe_b64encode(data).decode().rstrip("=")


def run_id(data):
    """The id the board gives a run: BLAKE2b of its bytes, 16 bytes, as libsodium's generichash."""
    return hashlib.blake2b(data, digest_size=16).hexdigest()


def key(n):
    """A player's key, 64 hex digits, different for every n."""
    return ("%064x" % (n * 0x9E3779B97F4A7C15 + 1))[-64:]


def make_run(replay_tool, text):
    """A replay from show's text, as `zorvan-replay make` completes it."""
    with tempfile.TemporaryDirectory() as d:
        src, out = os.path.join(d, "run.txt"), os.path.join(d, "run.zrp")
        with open(src, "w") as f:
            f.write(text)
        subprocess.run([replay_tool, "make", src, "-o", out], check=True, capture_output=True)
        with open(out, "rb") as f:
            return f.read()


def today():
    return datetime.datetime.now(datetime.timezone.utc).date()


def daily_text(date, idle=19500):
    """A daily run that holds no key until the goal and leaves with SPACE."""
    return "race daily %s\nseed %s\nskip 0\n%d -\n1 S\n" % (
        date.isoformat(), date.strftime("%Y%m%d"), idle)


def classic_text(seed, idle=19500, skip=0):
    return "seed %d\nskip %d\n%d -\n1 S\n" % (seed, skip, idle)


def remended(data):
    """The file's check sum made right again after an edit."""
    body = struct.unpack_from("<I", data, 12)[0]
    end = 16 + body
    return data[:end] + struct.pack("<I", zlib.crc32(data[:end]) & 0xFFFFFFFF)


def ridden_at(data, seconds):
    """The same run with another riding time: other bytes, the same race."""
    out = bytearray(data)
    struct.pack_into("<q", out, 16 + 28, seconds)
    return remended(bytes(out))


def with_time(data, frames):
    """The same run claiming another time."""
    out = bytearray(data)
    struct.pack_into("<i", out, 16 + 20, frames)
    return remended(bytes(out))


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0
