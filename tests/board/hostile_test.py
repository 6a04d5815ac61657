#!/usr/bin/env python3
"""100,000 hostile requests (20,000 under AddressSanitizer): mutated replays and link texts, bad JSON, wrong types, huge
numbers, long and invalid UTF-8 names, `..` in paths under /api/runs/ and the site, many
headers, slow senders. The server neither crashes nor hangs, its memory stays bounded, it
answers reads all along, and every run it kept rides again to its time.

    hostile_test.py BUILD_DIR CORPUS_DIR
"""
import json
import multiprocessing
import os
import random
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import board_harness as h  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
CORPUS = os.path.abspath(sys.argv[2])
SERVER = os.path.join(BUILD, "zorvan-board")
TOOL = os.path.join(BUILD, "zorvan-replay")
# Under AddressSanitizer each request and re-run costs several times as much: a fifth of the
# flood keeps the sanitized run within its time bound.
SANITIZED = "ASAN_OPTIONS" in os.environ
REQUESTS = 20_000 if SANITIZED else 100_000
SENDERS = 4
RATE = 200  # submissions a minute, and the burst: what bounds the re-runs the flood costs
# Bounded memory: a fixed ceiling, raised under AddressSanitizer by its quarantine of freed
# memory (256 MiB) and its shadow.
MEMORY_KIB = (256 + (768 if SANITIZED else 0)) * 1024


def corpus():
    files = []
    for name in sorted(os.listdir(CORPUS)):
        if name.endswith(".zrp"):
            with open(os.path.join(CORPUS, name), "rb") as f:
                files.append(f.read())
    return files


class Connection:
    """One keep-alive connection that sends raw bytes and reads one answer's status."""

    def __init__(self, port):
        self.port = port
        self.sock = None
        self.buf = b""

    def ask(self, request):
        for _ in range(2):
            try:
                if self.sock is None:
                    self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=30)
                    self.buf = b""
                self.sock.sendall(request)
                return self.answer()
            except (OSError, ValueError):
                self.close()
        return None  # the server closed the connection on this request: a bounded outcome

    def answer(self):
        while b"\r\n\r\n" not in self.buf:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ValueError("closed")
            self.buf += chunk
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        lines = head.split(b"\r\n")
        status = int(lines[0].split()[1])
        length, close = 0, False
        for line in lines[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value)
            if name.strip().lower() == b"connection" and value.strip().lower() == b"close":
                close = True
        while len(self.buf) < length:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ValueError("closed")
            self.buf += chunk
        self.buf = self.buf[length:]
        if close:
            self.close()
        return status

    def close(self):
        if self.sock:
            self.sock.close()
        self.sock = None


def mutated(r, data):
    data = bytearray(data)
    for _ in range(r.randint(1, 4)):
        at = r.randrange(len(data))
        kind = r.randrange(6)
        if kind == 0:
            data[at] ^= 1 << r.randrange(8)
        elif kind == 1:
            data[at] = r.randrange(256)
        elif kind == 2:
            del data[at:]
        elif kind == 3:
            data[at:at] = bytes([r.randrange(256)]) * r.randint(1, 16)
        elif kind == 4:
            del data[at:at + r.randint(1, 16)]
        else:
            data[at:at + 4] = b"\xff\xff\xff\x7f"
        if not data:
            data = bytearray(b"Z")
    data = bytes(data)
    if r.random() < 0.3 and len(data) > 20:
        data = data[:12] + (len(data) - 20).to_bytes(4, "little") + data[16:]
        data = h.remended(data)
    return data


NAMES = [
    "x" * 5000, "<script>alert(1)</script>", "<b>bold</b>", "\u202eevil", "a\u0000b", "   ",
    "\U0001F3CD rider", "ゾルヴァン" * 10, "\ud800", "é" * 17, "\\", '"', "\x7f", "ok",
]


def body(r, files):
    """A POST /api/runs body: mostly hostile, in every way a client can be."""
    kind = r.randrange(12)
    good = files[r.randrange(len(files))]
    name = r.choice(NAMES)
    key = h.key(r.randrange(1 << 30))
    if kind <= 3:
        return json.dumps({"name": name, "key": key, "run": h.link(mutated(r, good))}).encode()
    if kind == 4:
        text = list(h.link(good))
        for _ in range(r.randint(1, 5)):
            text.insert(r.randrange(len(text)), r.choice("=+/ #%\u00e9\n"))
        return json.dumps({"name": name, "key": key, "run": "".join(text)}).encode()
    if kind == 5:
        return r.choice([
            b"{", b"[" * 30000 + b"]" * 30000, b'{"name":', b"null", b"1e999999", b'"just a string"',
            b'{"name":"a","name":"b"}', b"\xff\xfe\x00", b"", b'{"a":' * 5000 + b"1" + b"}" * 5000,
        ])
    if kind == 6:
        return json.dumps(r.choice([
            {"name": ["a"], "key": key, "run": h.link(good)},
            {"name": "a", "key": 10 ** 80, "run": h.link(good)},
            {"name": "a", "key": key, "run": {"run": h.link(good)}},
            {"name": None, "key": None, "run": None},
            {"name": "a", "key": key, "run": 1e308},
            {"name": "a", "key": key, "run": -(2 ** 70)},
        ])).encode()
    if kind == 7:
        raw = b'{"name":"' + bytes(r.randrange(256) for _ in range(r.randint(1, 40))).replace(b'"', b"") \
            + b'","key":"' + key.encode() + b'","run":"' + h.link(good).encode() + b'"}'
        return raw
    if kind == 8:
        return json.dumps({"name": name, "key": key, "run": "A" * r.choice([1, 2, 5, 60000])}).encode()
    return json.dumps({"name": name, "key": key[: r.randrange(70)] + "g", "run": h.link(good)}).encode()


PATHS = [
    "/api/runs/../../etc/passwd", "/api/runs/%2e%2e/%2e%2e/etc/passwd", "/api/runs/..%2f..%2fboard.sqlite",
    "/../board.sqlite", "/%2e%2e/board.sqlite", "/..%5c..%5cboard.sqlite", "/./../../etc/passwd",
    "/api/boards/daily/../../../etc", "/api/boards/layout/" + "a" * 5000, "/board/..", "/board/../../",
    "/api/boards/daily/2026-12-17?offset=1e30&limit=-5", "/api/boards/daily/2026-12-17?limit=" + "9" * 400,
    "/api/boards/daily/9999-99-99", "/api/boards/daily/2026-12-17/rank?time=-1",
    "/api/boards/daily/2026-12-17/rank?time=" + "1" * 100, "/api/runs/" + "f" * 32 + "/link",
    "/api/runs/" + "0" * 32 + "/link/../../..", "/" + "a/" * 2000, "/%00", "/%ff%fe", "/api/boards?x=%zz",
]


MANY_HEADERS = [
    b"GET /api/boards HTTP/1.1\r\nHost: x\r\n" + b"".join(
        b"X-Many-%d: %s\r\n" % (i, b"v" * (i % 200)) for i in range(count)) + b"\r\n"
    for count in (100, 1000, 20000)
]


def request(r, files):
    kind = r.randrange(20)
    if kind < 10:
        data = body(r, files)
        return b"POST /api/runs HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n" \
            % len(data) + data
    if kind < 15:
        return b"GET " + r.choice(PATHS).encode() + b" HTTP/1.1\r\nHost: x\r\n\r\n"
    if kind == 15:
        return r.choice(MANY_HEADERS)
    if kind == 16:
        return b"GET /healthz HTTP/1.1\r\nHost: x\r\nX-Long: " + b"v" * 70000 + b"\r\n\r\n"
    if kind == 18:
        return r.choice([b"DELETE /api/runs HTTP/1.1\r\nHost: x\r\n\r\n",
                         b"GET\x00/ HTTP/1.1\r\n\r\n", b"GET / HTTP/9.9\r\n\r\n", b"\r\n\r\n",
                         b"OPTIONS * HTTP/1.1\r\n\r\n", bytes(r.randrange(256) for _ in range(200)) + b"\r\n\r\n"])
    return b"GET /api/boards/daily/2026-12-17?limit=100 HTTP/1.1\r\nHost: x\r\n\r\n"


# Requests whose body never comes as they announce it: the server waits its read timeout
# for each, so they go on connections of their own, side by side.
LINGERING = [
    b"POST /api/runs HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999\r\n\r\n{}",
    b"POST /api/runs HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n",
    b"POST /api/runs HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffff\r\n",
    b"POST /api/runs HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + b"ffff\r\n" + b"a" * 70000,
    b"PUT /board HTTP/1.1\r\nHost: x\r\n\r\n",
]
LINGER_CONNECTIONS = 20
LINGER_EACH = 2


def linger(port, out):
    def one(i):
        for j in range(LINGER_EACH):
            conn = Connection(port)
            out.append(conn.ask(LINGERING[(i + j) % len(LINGERING)]))
            conn.close()
    threads = [threading.Thread(target=one, args=(i,)) for i in range(LINGER_CONNECTIONS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)


def flood(args):
    port, seed, count = args
    r = random.Random(seed)
    files = corpus()
    conn = Connection(port)
    statuses = {}
    for _ in range(count):
        status = conn.ask(request(r, files))
        statuses[status] = statuses.get(status, 0) + 1
    conn.close()
    return statuses


def slow_senders(port, seconds, out):
    """Connections that trickle a request a byte at a time: each is cut within bounds."""
    socks = []
    for _ in range(40):
        s = socket.create_connection(("127.0.0.1", port), timeout=30)
        socks.append(s)
    request = b'POST /api/runs HTTP/1.1\r\nHost: x\r\nContent-Length: 60000\r\n\r\n' + b"{" * 60000
    end = time.time() + seconds
    at = 0
    while time.time() < end and socks:
        for s in list(socks):
            try:
                s.sendall(request[at:at + 1])
            except OSError:
                socks.remove(s)
                out.append("cut")
        at += 1
        time.sleep(0.25)
    for s in socks:
        s.close()


class HostileTest(unittest.TestCase):
    def test_a_hundred_thousand_hostile_requests(self):
        files = corpus()
        site = h.scratch("zorvan-site-")
        with open(os.path.join(site, "index.html"), "w") as f:
            f.write("page")
        with h.Board(SERVER, args=["--site", site, "--submit-rate", str(RATE), "--workers", "4"]) as b:
            # A few honest runs first, which must stay on their boards whatever comes after.
            honest = []
            for i, data in enumerate(files[:6]):
                status, _, reply = b.submit("honest%d" % i, h.key(i + 1), data)
                self.assertEqual(status, 201, reply)
                honest.append(reply)
            start_rss = h.rss_kib(b.proc.pid)
            cut = []
            slow = threading.Thread(target=slow_senders, args=(b.port, 14, cut))
            slow.start()
            lingered = []
            lingering = threading.Thread(target=linger, args=(b.port, lingered))
            lingering.start()
            started = time.time()
            read_times = []
            per = (REQUESTS - LINGER_CONNECTIONS * LINGER_EACH) // SENDERS
            with multiprocessing.Pool(SENDERS) as pool:
                result = pool.map_async(flood, [(b.port, 1000 + i, per) for i in range(SENDERS)])
                peak = start_rss
                while not result.ready():
                    t = time.time()
                    status, _, _ = b.request("GET", "/api/boards", timeout=30)
                    read_times.append(time.time() - t)
                    self.assertEqual(status, 200)
                    self.assertIsNone(b.proc.poll(), "the server ended")
                    peak = max(peak, h.rss_kib(b.proc.pid))
                    time.sleep(0.2)
                statuses = {}
                for part in result.get(120):
                    for k, v in part.items():
                        statuses[k] = statuses.get(k, 0) + v
            slow.join(30)
            lingering.join(60)
            for status in lingered:
                statuses[status] = statuses.get(status, 0) + 1
            elapsed = time.time() - started
            print("%d requests in %.1f s; answers %s; slow senders cut %d; RSS %d KiB before, peak %d KiB; "
                  "slowest read %.2f s" % (sum(statuses.values()), elapsed,
                                          sorted(statuses.items(), key=lambda kv: str(kv[0])),
                                          len(cut), start_rss, peak, max(read_times)))
            self.assertEqual(sum(statuses.values()), REQUESTS)
            self.assertIsNone(b.proc.poll(), "the server ended")
            self.assertEqual(b.request("GET", "/healthz")[0], 200)
            self.assertLess(peak, MEMORY_KIB)
            self.assertNotIn(500, statuses)
            for reply in honest:
                status, _, page = b.json("GET", "/api/boards/" + reply["board"])
                self.assertIn(reply["id"], [e["id"] for e in page["entries"]])
            self.check_every_kept_run_rides_to_its_time(b)

    def check_every_kept_run_rides_to_its_time(self, b):
        db = sqlite3.connect("file:%s?mode=ro" % b.db[len("sqlite:"):], uri=True)
        try:
            runs = db.execute("SELECT id, board, name, time, bytes FROM runs").fetchall()
            entries = db.execute("SELECT board, name, time, run_id FROM entries").fetchall()
        finally:
            db.close()
        with tempfile.TemporaryDirectory() as d:
            paths = []
            for run_id, _, _, _, data in runs:
                paths.append(os.path.join(d, run_id + ".zrp"))
                with open(paths[-1], "wb") as f:
                    f.write(data)
            p = subprocess.run([TOOL, "verify", "--json"] + paths, capture_output=True, timeout=300)
            verdicts = json.loads(p.stdout)
        self.assertEqual(len(verdicts), len(runs))
        times = {}
        for (run_id, board, name, t, data), v in zip(runs, verdicts):
            self.assertEqual(h.run_id(data), run_id)
            self.assertEqual(p.returncode, 0, v)
            self.assertEqual((v["outcome"], v["replayed_time"]), ("agrees", t))
            times.setdefault((board, name), []).append((t, run_id))
        for board, name, t, run_id in entries:
            self.assertEqual(min(times[(board, name)])[0], t)
            self.assertIn((t, run_id), times[(board, name)])
        print("%d kept runs ride again to their times" % len(runs))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
