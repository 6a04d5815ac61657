"""A stand-in for zorvan-board in the game's board tests: the same API on 127.0.0.1, each
run ridden again by zorvan-replay verify, the time ranked the re-run's. `answer_after`
holds every answer back that many seconds; `silent` accepts connections and never answers."""

import base64
import hashlib
import http.server
import json
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import urllib.parse
import urllib.request


class FakeBoard:
    def __init__(self, replay_tool, answer_after=0.0, silent=False, port=0):
        self.replay_tool = replay_tool
        self.answer_after = answer_after
        self.silent = silent
        self.runs = {}        # sha256 -> run
        self.owners = {}      # name -> key hash
        self.posts = []       # every POST body, in order
        self.asked = 0        # requests received, answered or not
        self.refuse = None    # a line: every run refused with 422 while set
        self.lock = threading.Lock()
        self.tmp = tempfile.mkdtemp(prefix="zorvan-fake-board-")
        board = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def reply(self, status, body, headers=()):
                if board.answer_after:
                    time.sleep(board.answer_after)
                data = json.dumps(body).encode()
                try:
                    self.send_response(status)
                    self.send_header("Content-Type", "application/json")
                    self.send_header("Content-Length", str(len(data)))
                    for k, v in headers:
                        self.send_header(k, v)
                    self.end_headers()
                    self.wfile.write(data)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the game ended while its answer was held back

            def do_GET(self):
                with board.lock:
                    board.asked += 1
                if board.silent:
                    time.sleep(3600)
                url = urllib.parse.urlparse(self.path)
                if url.path == "/api/boards":
                    return self.reply(200, {"today": board.today()})
                prefix = "/api/boards/"
                if url.path.startswith(prefix):
                    name = url.path[len(prefix):]
                    q = urllib.parse.parse_qs(url.query)
                    offset = int(q.get("offset", ["0"])[0])
                    limit = min(int(q.get("limit", ["100"])[0]), 100)
                    rows = board.ranked(name)
                    return self.reply(200, {"board": name, "of": len(rows),
                                            "entries": rows[offset:offset + limit]})
                self.reply(404, {"error": "no such page"})

            def do_POST(self):
                with board.lock:
                    board.asked += 1
                if board.silent:
                    time.sleep(3600)
                length = int(self.headers.get("Content-Length", "0"))
                raw = self.rfile.read(length)
                try:
                    body = json.loads(raw)
                    name, key, link = body["name"], body["key"], body["run"]
                except (ValueError, KeyError, TypeError):
                    return self.reply(400, {"error": "not a submission"})
                with board.lock:
                    board.posts.append(body)
                status, answer = board.submit(name.strip(), key, link)
                self.reply(status, answer)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.server.daemon_threads = True
        self.server.block_on_close = False
        self.port = self.server.server_address[1]
        self.url = f"http://127.0.0.1:{self.port}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    @staticmethod
    def today():
        return "daily/" + time.strftime("%Y-%m-%d", time.gmtime())

    def submit(self, name, key, link):
        if len(key) != 64:
            return 400, {"error": "the key is not 64 hex digits"}
        if self.refuse:
            return 422, {"error": self.refuse}
        pad = "=" * (-len(link) % 4)
        data = base64.urlsafe_b64decode(link + pad)
        digest = hashlib.sha256(data).hexdigest()
        path = os.path.join(self.tmp, digest + ".zrp")
        with open(path, "wb") as f:
            f.write(data)
        out = subprocess.run([self.replay_tool, "verify", "--json", path], capture_output=True,
                             text=True, timeout=60)
        verdict = json.loads(out.stdout)[0]
        if verdict["outcome"] != "agrees":
            return 422, {"error": "the run does not ride again to its time"}
        board = ("daily/" + verdict["date"]) if verdict["date"] else "layout/classic"
        keyhash = hashlib.sha256(key.encode()).hexdigest()
        with self.lock:
            if self.owners.setdefault(name, keyhash) != keyhash:
                return 409, {"error": f"the name {name} is taken"}
            status = 200 if digest in self.runs else 201
            self.runs.setdefault(digest, {"name": name, "time": verdict["replayed_time"],
                                          "board": board, "id": digest[:16],
                                          "submitted": time.time()})
            rows = self.ranked(board)
            rank = next(r["rank"] for r in rows if r["name"] == name)
            return status, {"id": digest[:16], "board": board,
                            "time": verdict["replayed_time"], "rank": rank, "of": len(rows)}

    def ranked(self, board):
        best = {}
        for run in self.runs.values():
            if run["board"] != board:
                continue
            have = best.get(run["name"])
            if have is None or (run["time"], run["submitted"]) < (have["time"], have["submitted"]):
                best[run["name"]] = run
        rows = sorted(best.values(), key=lambda r: (r["time"], r["submitted"]))
        return [{"rank": i + 1, "name": r["name"], "time": r["time"], "id": r["id"],
                 "submitted": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(r["submitted"]))}
                for i, r in enumerate(rows)]

    def add(self, name, time_frames, board=None):
        """An entry of another player's, as if ridden and submitted earlier."""
        with self.lock:
            digest = hashlib.sha256(f"{name}{time_frames}".encode()).hexdigest()
            self.runs[digest] = {"name": name, "time": time_frames, "board": board or self.today(),
                                 "id": digest[:16], "submitted": time.time() - 1000}
            self.owners[name] = "someone else"

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class RealBoard:
    """zorvan-board itself, on SQLite in a temporary folder, on its own port of 127.0.0.1;
    the same reading side as FakeBoard (url, ranked, close)."""

    def __init__(self, binary, port=0):
        self.tmp = tempfile.mkdtemp(prefix="zorvan-board-")
        if not port:
            with socket.socket() as s:
                s.bind(("127.0.0.1", 0))
                port = s.getsockname()[1]
        self.url = f"http://127.0.0.1:{port}"
        self.log = open(os.path.join(self.tmp, "board.log"), "wb")
        self.proc = subprocess.Popen(
            [binary, "--listen", f"127.0.0.1:{port}", "--db",
             "sqlite:" + os.path.join(self.tmp, "board.sqlite"), "--workers", "2"],
            stdout=self.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while True:
            try:
                with urllib.request.urlopen(self.url + "/healthz", timeout=2) as r:
                    if r.status == 200:
                        break
            except OSError:
                pass
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise RuntimeError(f"zorvan-board did not start: {self.log_text()}")
            time.sleep(0.1)

    def log_text(self):
        self.log.flush()
        with open(os.path.join(self.tmp, "board.log"), errors="replace") as f:
            return f.read()

    @staticmethod
    def today():
        return FakeBoard.today()

    def ranked(self, board):
        with urllib.request.urlopen(f"{self.url}/api/boards/{board}?offset=0&limit=100",
                                    timeout=10) as r:
            return json.loads(r.read())["entries"]

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        self.log.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


def start_board(build_dir, replay_tool):
    """The real zorvan-board when the build has one, else the stand-in."""
    binary = os.path.join(build_dir, "zorvan-board")
    if os.access(binary, os.X_OK):
        return RealBoard(binary)
    return FakeBoard(replay_tool)
