#!/usr/bin/env python3
"""zorvan-board as clients meet it: every answer of the API, its error codes and its lines.

    api_test.py BUILD_DIR CORPUS_DIR
"""
import datetime
import http.client
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import board_harness as h  # noqa: E402

GIVEN = h.Given(sys.argv)
SERVER, TOOL, CORPUS = GIVEN.server, GIVEN.tool, GIVEN.corpus
corpus = GIVEN.run


def raw(port, data, read=True):
    """Bytes sent as they are, for requests a client library would not make."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(data)
        if not read:
            return b""
        out = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return out
            out += chunk


def answer(port, data):
    """(status, headers with lower-case names, body, whole bytes) of the first answer to raw bytes."""
    whole = raw(port, data)
    head, _, body = whole.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return int(lines[0].split()[1]), headers, body, whole


class BoardApiTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = os.path.join(h.scratch("zorvan-site-"), "site")
        os.mkdir(cls.site)
        with open(os.path.join(cls.site, "index.html"), "w") as f:
            f.write("<p>the game's page</p>")
        with open(os.path.join(os.path.dirname(cls.site), "zorvan-secret.txt"), "w") as f:
            f.write("outside the site")
        with open(os.path.join(cls.site, "a.txt"), "w") as f:
            f.write("<script>alert(1)</script>")
        cls.board = h.Board(SERVER, args=["--site", cls.site, "--submit-rate", "1000"]).start()

    @classmethod
    def tearDownClass(cls):
        cls.board.stop()

    def test_a_run_is_kept_once_ranked_and_served_back(self):
        b = self.board
        run = corpus("straight")
        status, _, first = b.submit("ann", h.key(1), run)
        self.assertEqual(status, 201, first)
        self.assertEqual(first["time"], 18982)
        self.assertTrue(first["board"].startswith("layout/"))
        self.assertEqual((first["rank"], first["of"]), (1, 1))
        # The same bytes again, by anyone: the same run, not a new entry.
        for name, k in (("ann", h.key(1)), ("bea", h.key(2))):
            status, _, again = b.submit(name, k, run)
            self.assertEqual(status, 200, again)
            self.assertEqual(again, first)
        status, _, data = b.request("GET", "/api/runs/" + first["id"])
        self.assertEqual((status, data), (200, run))
        status, _, text = b.request("GET", "/api/runs/%s/link" % first["id"])
        self.assertEqual((status, text.decode().strip()), (200, h.link(run)))
        # The link of a page's address is taken as the page takes it.
        other = h.ridden_at(run, 12345)
        status, _, reply = b.json("POST", "/api/runs", {
            "name": "ann", "key": h.key(1), "run": "http://127.0.0.1:8000/#run=" + h.link(other)})
        self.assertEqual(status, 201, reply)
        self.assertEqual((reply["rank"], reply["of"], reply["best"]), (1, 1, 18982))
        status, _, page = b.json("GET", "/api/boards/" + first["board"])
        self.assertEqual(page["of"], 1)
        self.assertEqual(page["entries"][0]["id"], first["id"])  # equal time: the first one

    def test_todays_daily_run_is_on_todays_board(self):
        b = self.board
        today = h.today()
        run = h.make_run(TOOL, h.daily_text(today, 19600))
        status, _, reply = b.submit("cid", h.key(3), run)
        self.assertEqual(status, 201, reply)
        self.assertEqual(reply["board"], "daily/" + today.isoformat())
        status, _, boards = b.json("GET", "/api/boards")
        self.assertEqual(status, 200)
        self.assertEqual(boards["today"]["board"], "daily/" + today.isoformat())
        self.assertIn("cid", [e["name"] for e in boards["today"]["entries"]])
        entry = [e for e in boards["today"]["entries"] if e["name"] == "cid"][0]
        self.assertRegex(entry["submitted"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")

    def test_refused_runs_name_why_and_leave_nothing(self):
        b = self.board
        old = today = h.today()
        old = today - datetime.timedelta(days=3)
        straight = corpus("straight")
        cases = [
            ("not base64url", "!!!", "link"),
            ("not a replay", h.link(b"hello, board"), "not a Zorvan replay"),
            ("damaged", h.link(straight[:-1] + bytes([straight[-1] ^ 1])), "check sum"),
            ("a claimed time", h.link(h.with_time(straight, 100)), "claims a time of 100"),
            ("too long", h.link(h.make_run(TOOL, h.classic_text(7, idle=40000))), "36000"),
            ("a large skip", h.link(h.make_run(TOOL, h.classic_text(7, skip=(1 << 24) + 1))),
             "16777216"),
            ("a closed daily", h.link(h.make_run(TOOL, h.daily_text(old))),
             "the daily board of %s closed at" % old.isoformat()),
            ("a daily to come", h.link(h.make_run(TOOL, h.daily_text(today + datetime.timedelta(days=2)))),
             "opens at"),
        ]
        for what, text, line in cases:
            with self.subTest(what):
                status, _, reply = b.json("POST", "/api/runs",
                                          {"name": "dan", "key": h.key(4), "run": text})
                self.assertEqual(status, 422, reply)
                self.assertIn(line, reply["error"])
                self.assertNotIn("\n", reply["error"])
        # Refused runs claim no name.
        status, _, _ = b.submit("dan", h.key(5), h.ridden_at(straight, 777))
        self.assertEqual(status, 201)

    def test_malformed_requests_are_400_with_one_line(self):
        b = self.board
        good = h.link(corpus("taps"))
        cases = [
            ("not JSON", "{name: 1"),
            ("an array", "[]"),
            ("no run", {"name": "eve", "key": h.key(6)}),
            ("a number for a name", {"name": 7, "key": h.key(6), "run": good}),
            ("a null key", {"name": "eve", "key": None, "run": good}),
            ("a short key", {"name": "eve", "key": "abc", "run": good}),
            ("a key of 64 non-hex", {"name": "eve", "key": "z" * 64, "run": good}),
            ("an empty name", {"name": "   ", "key": h.key(6), "run": good}),
            ("a long name", {"name": "x" * 17, "key": h.key(6), "run": good}),
            ("a control character", {"name": "e\u0007ve", "key": h.key(6), "run": good}),
            ("a run as a number", {"name": "eve", "key": h.key(6), "run": 1e308}),
        ]
        for what, body in cases:
            with self.subTest(what):
                status, _, reply = b.json("POST", "/api/runs", body)
                self.assertEqual(status, 400, reply)
                self.assertNotIn("\n", reply["error"])
        status, _, data = b.request("POST", "/api/runs", b'{"name":"\xff\xfe","key":"%s","run":"%s"}'
                                    % (h.key(6).encode(), good.encode()))
        self.assertEqual(status, 400, data)
        status, _, reply = b.json("POST", "/api/runs", "x" * (65 * 1024))
        self.assertEqual(status, 413, reply)
        self.assertIn("64 KiB", reply["error"])

    def test_a_name_belongs_to_the_first_key(self):
        b = self.board
        status, _, _ = b.submit("fay", h.key(7), corpus("zigzag-taps"))
        self.assertEqual(status, 201)
        status, _, reply = b.submit("  fay ", h.key(8), corpus("flutter"))
        self.assertEqual(status, 409, reply)
        self.assertIn("fay", reply["error"])
        status, _, reply = b.submit("fay", h.key(7), corpus("flutter"))
        self.assertEqual(status, 201, reply)

    def test_boards_pages_and_ranks(self):
        b = self.board
        base = corpus("seed-max")
        times = []
        for i in range(5):
            status, _, reply = b.submit("p%d" % i, h.key(100 + i), h.ridden_at(base, 1000 + i))
            self.assertEqual(status, 201, reply)
            times.append(reply["time"])
        board = reply["board"]
        self.assertEqual((reply["rank"], reply["of"]), (5, 5))  # equal times by who came first
        status, _, page = b.json("GET", "/api/boards/%s?offset=1&limit=2" % board)
        self.assertEqual(status, 200)
        self.assertEqual(page["of"], 5)
        self.assertEqual([(e["rank"], e["name"]) for e in page["entries"]], [(2, "p1"), (3, "p2")])
        status, _, rank = b.json("GET", "/api/boards/%s/rank?time=%d" % (board, times[0] - 1))
        self.assertEqual((status, rank["rank"], rank["of"]), (200, 1, 5))
        status, _, rank = b.json("GET", "/api/boards/%s/rank?time=%d" % (board, times[0]))
        self.assertEqual(rank["rank"], 6)
        status, _, empty = b.json("GET", "/api/boards/daily/2020-01-01")
        self.assertEqual((status, empty["of"], empty["entries"]), (200, 0, []))
        status, _, boards = b.json("GET", "/api/boards")
        self.assertIn(board, [l["board"] for l in boards["layouts"]])
        for path, code in [
            ("/api/boards/%s?limit=101" % board, 400),
            ("/api/boards/%s?limit=-1" % board, 400),
            ("/api/boards/%s?limit=ten" % board, 400),
            ("/api/boards/%s?offset=99999999999999999999999" % board, 400),
            ("/api/boards/%s/rank" % board, 400),
            ("/api/boards/%s/rank?time=1e9" % board, 400),
            ("/api/boards/daily/2026-02-30", 404),
            ("/api/boards/nothing", 404),
            ("/api/boards/layout/../../etc/passwd", 404),
            ("/api/runs/0123", 404),
            ("/api/runs/" + "0" * 32, 404),
            ("/api/runs/../../etc/passwd", 404),
            ("/api/runs/%2e%2e%2f%2e%2e%2fetc%2fpasswd", 404),
            ("/api/nothing", 404),
        ]:
            with self.subTest(path):
                status, _, data = b.request("GET", path)
                self.assertEqual(status, code, data)
                self.assertIn("error", json.loads(data))

    def test_the_site_the_board_page_and_health(self):
        b = self.board
        status, headers, data = b.request("GET", "/")
        self.assertEqual((status, data), (200, b"<p>the game's page</p>"))
        status, headers, data = b.request("GET", "/board")
        self.assertEqual(status, 200)
        self.assertIn("text/html", headers["Content-Type"])
        self.assertIn(b"/api/boards", data)
        status, _, data = b.request("GET", "/healthz")
        self.assertEqual(status, 200)
        for path in (b"/../zorvan-secret.txt", b"/%2e%2e/zorvan-secret.txt", b"/..%2fzorvan-secret.txt",
                     b"/./../zorvan-secret.txt", b"//../zorvan-secret.txt"):
            with self.subTest(path):
                reply = raw(b.port, b"GET " + path + b" HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                self.assertNotIn(b"outside the site", reply)

    def test_the_smaller_faults_are_mended(self):
        b = self.board
        today = h.today().strftime("%Y%m%d").encode()
        off_seed = bytearray(corpus("taps"))  # seed 9001: today's daily race from the wrong seed
        off_seed[16 + 15:16 + 20] = b"\x01" + int(today).to_bytes(4, "little")
        off_seed = h.remended(bytes(off_seed))
        feb30 = bytearray(corpus("taps"))
        feb30[16 + 15:16 + 20] = b"\x01" + (20260230).to_bytes(4, "little")
        feb30 = h.remended(bytes(feb30))

        def post(body, extra=b""):
            return (b"POST /api/runs HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + extra +
                    b"Content-Length: %d\r\n\r\n" % len(body) + body)

        def submission(data):
            return post(json.dumps({"name": "ivy", "key": h.key(40), "run": h.link(data)}).encode())

        chunk = b"ffff\r\n" + b"x" * 0xffff + b"\r\n"
        cases = [  # what, request, status, a header it must carry (or lack), a line in its body
            ("a NUL in a file's path", b"GET /a.txt%00.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
             400, ("content-type", "text/plain; charset=utf-8"), b"NUL"),
            ("a NUL under /api/", b"GET /api/runs/%00 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
             400, None, b"NUL"),
            ("a text file is text", b"GET /a.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
             200, ("content-type", "text/plain; charset=utf-8"), b"<script>"),
            ("a chunked body past 64 KiB",
             b"POST /api/runs HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk * 2 + b"0\r\n\r\n",
             413, None, b"64 KiB"),
            ("a declared length past 64 KiB, waiting for 100 Continue",
             b"POST /api/runs HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 70000\r\n\r\n",
             413, None, b"64 KiB"),
            ("a wrong method on the runs", b"DELETE /api/runs HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
             405, ("allow", "POST"), b"method"),
            ("GET of the submissions", b"GET /api/runs HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
             405, ("allow", "POST"), b"method"),
            ("a wrong method on the page", b"PUT /board HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n",
             405, ("allow", "GET, HEAD"), b"method"),
            ("a date not in the calendar", submission(feb30), 422, None,
             b"invalid date: 2026-02-30 is not in the calendar"),
            ("a daily race off its seed", submission(off_seed), 422, None,
             b"starts from seed " + today + b" with no engine output drawn; this one from seed 9001 with 0 drawn"),
            ("a page that is none", b"GET /nothing.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
             404, None, b"no such page"),
        ]
        for what, request, status, header, line in cases:
            with self.subTest(what):
                got, headers, body, whole = answer(b.port, request)
                self.assertEqual(got, status, whole[:300])
                self.assertEqual(headers.get("x-content-type-options"), "nosniff")
                if header:
                    self.assertEqual(headers.get(header[0]), header[1])
                self.assertIn(line, body)
                self.assertNotIn(b"100 Continue", whole)
                self.assertNotIn(b"\n", body.rstrip(b"\n"))
        # A length within the bound is let through after 100 Continue, and answered.
        data = json.dumps({"name": 1}).encode()
        with socket.create_connection(("127.0.0.1", b.port), timeout=10) as s:
            s.sendall(b"POST /api/runs HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                      b"Connection: close\r\nContent-Length: %d\r\n\r\n" % len(data))
            self.assertTrue(s.recv(100).startswith(b"HTTP/1.1 100 Continue\r\n"))
            s.sendall(data)
            rest = b""
            while chunk := s.recv(65536):
                rest += chunk
        self.assertIn(b"HTTP/1.1 400 ", rest)

    def test_options(self):
        cases = [
            (["--bogus"], 2, "--bogus"),
            (["--workers", "0"], 2, "workers"),
            (["--submit-rate", "many"], 2, "submit-rate"),
            (["--listen", "nowhere"], 2, "--listen"),
            (["--db", "mysql://x"], 2, "--db"),
            (["--db", "sqlite:" + tempfile.gettempdir()], 2, "sqlite:"),
            (["--site", "/no/such/folder"], 2, "site"),
        ]
        for args, code, word in cases:
            with self.subTest(args):
                p = subprocess.run([SERVER] + args, capture_output=True, timeout=30)
                self.assertEqual(p.returncode, code, p.stderr)
                lines = p.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("zorvan-board: "), lines)
                self.assertIn(word, lines[0])
        p = subprocess.run([SERVER, "--help"], capture_output=True, timeout=30)
        self.assertEqual(p.returncode, 0)
        for option in (b"--listen", b"--db", b"--site", b"--workers", b"--submit-rate"):
            self.assertIn(option, p.stdout)


class SharedDatabaseTest(unittest.TestCase):
    def test_each_server_shows_the_runs_another_accepted_at_once(self):
        # Both keep the pages they render; none may be served once the other server has
        # changed the board, however the page is cut.
        folder = h.scratch("zorvan-board-")
        db = "sqlite:" + os.path.join(folder, "board.sqlite")
        date = h.today().isoformat()
        lead = lambda frames: h.make_run(TOOL, "race daily %s\nseed %s\nskip 0\n%s19500 LR\n1 -\n1 S\n"
                                         % (date, date.replace("-", ""), "%d L\n" % frames if frames else ""))
        slow, fast = lead(600), lead(0)
        steps = [  # server, player, run, the board's names in order after it
            (0, "ann", h.ridden_at(slow, 1), ["ann"]),
            (1, "bea", h.ridden_at(slow, 2), ["ann", "bea"]),
            (1, "bea", h.ridden_at(fast, 3), ["bea", "ann"]),    # a better time
            (0, "cid", h.ridden_at(slow, 4), ["bea", "ann", "cid"]),
            (1, "ann", h.ridden_at(slow, 5), ["bea", "ann", "cid"]),  # no faster: as it was
            (0, "cid", h.ridden_at(fast, 6), ["bea", "cid", "ann"]),
        ]
        players = {"ann": h.key(301), "bea": h.key(302), "cid": h.key(303)}
        with h.Board(SERVER, db=db, folder=folder) as a, h.Board(SERVER, db=db, folder=folder) as b:
            servers_ = (a, b)
            for server, name, data, order in steps:
                status, _, reply = servers_[server].submit(name, players[name], data)
                self.assertEqual(status, 201, reply)
                board = reply["board"]
                for s in servers_:
                    for offset, limit in ((0, 100), (1, 1), (0, 0)):
                        status, _, page = s.json("GET", "/api/boards/%s?offset=%d&limit=%d"
                                                 % (board, offset, limit))
                        self.assertEqual(status, 200)
                        self.assertEqual(page["of"], len(order))
                        self.assertEqual([e["name"] for e in page["entries"]],
                                         order[offset:offset + limit], (name, s.port, offset))
                        self.assertEqual([e["rank"] for e in page["entries"]],
                                         list(range(offset + 1, offset + 1 + len(page["entries"]))))


class BoardLimitsTest(unittest.TestCase):
    def test_over_the_submission_rate_is_429_with_retry_after(self):
        base = corpus("weave")
        with h.Board(SERVER, args=["--submit-rate", "2"]) as b:
            for i in range(2):
                status, _, reply = b.submit("gus", h.key(9), h.ridden_at(base, i))
                self.assertEqual(status, 201, reply)
            status, headers, reply = b.submit("gus", h.key(9), h.ridden_at(base, 2))
            self.assertEqual(status, 429, reply)
            self.assertGreaterEqual(int(headers["Retry-After"]), 1)
            # Reads are not submissions.
            self.assertEqual(b.request("GET", "/api/boards")[0], 200)

    def test_a_full_rerun_queue_is_503_with_retry_after_and_reads_go_on(self):
        # One worker and a queue of four: of many long runs sent at once, most wait their
        # turn or are turned away, and every one is either kept or told to retry.
        long_run = h.make_run(TOOL, h.classic_text(99, idle=35000))
        runs = [h.ridden_at(long_run, i) for i in range(48)]
        with h.Board(SERVER, args=["--workers", "1", "--submit-rate", "1000"]) as b:
            answers = [None] * len(runs)
            start = threading.Barrier(len(runs))

            def send(i):
                start.wait()
                answers[i] = b.submit("q%d" % i, h.key(200 + i), runs[i])

            threads = [threading.Thread(target=send, args=(i,)) for i in range(len(runs))]
            for t in threads:
                t.start()
            reads = [b.request("GET", "/api/boards", timeout=10)[0] for _ in range(5)]
            for t in threads:
                t.join(120)
            codes = [a[0] for a in answers]
            self.assertEqual(set(codes) - {201, 503}, set(), codes)
            self.assertIn(503, codes)
            self.assertIn(201, codes)
            for status, headers, reply in answers:
                if status == 503:
                    self.assertGreaterEqual(int(headers["Retry-After"]), 1)
            self.assertEqual(reads, [200] * 5)
            status, _, page = b.json("GET", "/api/boards/" + answers[codes.index(201)][2]["board"])
            self.assertEqual(page["of"], codes.count(201))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
