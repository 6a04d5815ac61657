"""The processes a board test starts itself, all on 127.0.0.1 in a temporary folder: a
PostgreSQL cluster of its own, zorvan-board servers, HAProxy; and valid daily runs to submit.

Every start waits on the process's own readiness (pg_ctl -w, /healthz, HAProxy's stats
answer), never on a sleep; every process is stopped by `Processes.close`, even when a test
fails.
"""
import base64
import http.client
import json
import os
import pwd
import re
import secrets
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time

from board_harness import free_port, link, ridden_at, today  # noqa: F401 (also for the bench)

PG_BIN = "/usr/lib/postgresql/15/bin"
HANG = 60  # seconds: the bound on any one wait, far over what each takes


def wait_until(what, ready, bound=HANG):
    """Polls `ready` until it is true; fails naming `what` after `bound` seconds."""
    deadline = time.monotonic() + bound
    while not ready():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


def request(port, method, path, body=None, timeout=30):
    """(status, parsed JSON or raw bytes, headers); OSError when nothing answers."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        data = None if body is None else json.dumps(body).encode()
        headers = {"Content-Type": "application/json"} if data is not None else {}
        conn.request(method, path, body=data, headers=headers)
        r = conn.getresponse()
        raw = r.read()
        kind = r.getheader("Content-Type", "")
        payload = json.loads(raw) if "json" in kind and raw else raw
        return r.status, payload, r.headers  # names looked up in any case
    finally:
        conn.close()


def status_of(port, path):
    try:
        return request(port, "GET", path, timeout=5)[0]
    except (OSError, http.client.HTTPException):
        return None


class Processes:
    """Owns every process a test starts and the folder they keep their data in."""

    def __init__(self, prefix):
        self.dir = tempfile.mkdtemp(prefix=prefix)
        os.chmod(self.dir, 0o755)
        self.children = []  # Popen objects, stopped in reverse order
        self.postgres = []

    def spawn(self, args, log_name, env=None, user=None):
        log = open(os.path.join(self.dir, log_name), "ab")
        p = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT, env=env,
                             stdin=subprocess.DEVNULL, start_new_session=True,
                             **_as_user(user))
        log.close()
        p.log_name = log_name
        self.children.append(p)
        return p

    def log(self, name):
        try:
            with open(os.path.join(self.dir, name), "rb") as f:
                return f.read().decode(errors="replace")[-4000:]
        except OSError:
            return ""

    def close(self):
        for p in reversed(self.children):
            if p.poll() is None:
                p.kill()
            try:
                p.wait(timeout=HANG)
            except subprocess.TimeoutExpired:
                pass
        for pg in self.postgres:
            pg.thaw()  # a failed test may have left it frozen
            pg.stop(immediate=True)
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _unprivileged():
    """The user PostgreSQL runs as: it refuses root, so as root that is nobody."""
    return "nobody" if os.geteuid() == 0 else None


def _as_user(user):
    if user is None:
        return {}
    entry = pwd.getpwnam(user)
    return {"user": entry.pw_uid, "group": entry.pw_gid, "extra_groups": []}


class Postgres:
    """A cluster of the test's own: initdb into the folder, its own port, a random password
    kept out of every command line (the boards get it in PGPASSWORD)."""

    def __init__(self, procs, name="pg", settings=""):
        self.procs = procs
        self.settings = settings  # more -c options for the server
        self.user = _unprivileged()
        self.data = os.path.join(procs.dir, name)
        self.logfile = os.path.join(procs.dir, name + ".log")
        self.password = secrets.token_hex(16)
        self.port = None
        self.running = False
        os.mkdir(self.data, 0o700)
        pwfile = os.path.join(procs.dir, name + ".pw")
        with open(os.open(pwfile, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write(self.password + "\n")
        if self.user:
            entry = pwd.getpwnam(self.user)
            for path in (self.data, pwfile):
                os.chown(path, entry.pw_uid, entry.pw_gid)
            open(self.logfile, "a").close()
            os.chown(self.logfile, entry.pw_uid, entry.pw_gid)
        self._run([PG_BIN + "/initdb", "-D", self.data, "-U", "zorvan", "-E", "UTF8",
                   "--locale=C.UTF-8", "--auth=scram-sha-256", "--pwfile=" + pwfile])
        os.unlink(pwfile)
        procs.postgres.append(self)

    def _run(self, args, check=True):
        p = subprocess.run(args, capture_output=True, timeout=HANG, stdin=subprocess.DEVNULL,
                           **_as_user(self.user))
        if check and p.returncode != 0:
            raise AssertionError("%s failed: %s%s" % (os.path.basename(args[0]),
                                 p.stderr.decode(errors="replace"), self.log()))
        return p.returncode

    def log(self):
        try:
            with open(self.logfile, "rb") as f:
                return f.read().decode(errors="replace")[-4000:]
        except OSError:
            return ""

    def start(self):
        """Starts the cluster (on the port it had, after a stop) and waits until it takes
        connections."""
        first = self.port is None
        for _ in range(5):
            if first:
                self.port = free_port()
            options = ("-c listen_addresses=127.0.0.1 -p %d -c unix_socket_directories= "
                       "-c max_connections=200 -c fsync=on %s" % (self.port, self.settings))
            code = self._run([PG_BIN + "/pg_ctl", "-D", self.data, "-l", self.logfile, "-w",
                              "-t", str(HANG), "-o", options, "start"], check=False)
            if code == 0:
                break
            if not first or "could not bind" not in self.log():
                raise AssertionError("PostgreSQL did not start: " + self.log())
        else:
            raise AssertionError("PostgreSQL found no free port: " + self.log())
        self.running = True

    def database(self, name):
        """A new, empty database: each test keeps to its own."""
        p = subprocess.run([PG_BIN + "/createdb", "-h", "127.0.0.1", "-p", str(self.port),
                            "-U", "zorvan", name], env=self.env(), capture_output=True,
                           timeout=HANG)
        if p.returncode != 0:
            raise AssertionError("createdb failed: " + p.stderr.decode(errors="replace"))
        return name

    def stop(self, immediate=False):
        """A fast stop: open sessions are ended, what was committed stays."""
        if self.running:
            self._run([PG_BIN + "/pg_ctl", "-D", self.data, "-w", "-t", str(HANG), "-m",
                       "immediate" if immediate else "fast", "stop"], check=False)
            self.running = False

    def postmaster(self):
        with open(os.path.join(self.data, "postmaster.pid")) as f:
            return int(f.readline())

    def processes(self):
        """The cluster's postmaster and every process it started."""
        return [self.postmaster()] + children_of(self.postmaster())

    def freeze(self):
        """SIGSTOP to the cluster's own processes: a database that holds its connections and
        answers nothing, as a host that hangs."""
        self.frozen = self.processes()
        for pid in self.frozen:
            os.kill(pid, signal.SIGSTOP)

    def thaw(self):
        for pid in getattr(self, "frozen", []):
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
        self.frozen = []

    def uri(self, db):
        return "postgresql://zorvan@127.0.0.1:%d/%s" % (self.port, db)

    def env(self):
        """The environment a client of the cluster runs in."""
        return dict(os.environ, PGPASSWORD=self.password)

    def sql(self, statement, db, bound=HANG):
        """psql's unaligned rows for one statement."""
        p = subprocess.run([PG_BIN + "/psql", "-X", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d",
                            self.uri(db), "-c", statement], env=self.env(), capture_output=True,
                           timeout=bound)
        if p.returncode != 0:
            raise AssertionError("psql failed: " + p.stderr.decode(errors="replace"))
        return [line.split("|") for line in p.stdout.decode().splitlines() if line]


class Board:
    """One zorvan-board process; `start` again after a kill starts it on the same port."""

    def __init__(self, procs, binary, db, env=None, workers=2, name="board"):
        self.procs, self.binary, self.db, self.env = procs, binary, db, env
        self.workers, self.name = workers, name
        self.port = None
        self.process = None

    def start(self):
        for _ in range(5):
            self.port = self.port or free_port()
            self.process = self.procs.spawn(
                [self.binary, "--listen", "127.0.0.1:%d" % self.port, "--db", self.db,
                 "--workers", str(self.workers), "--submit-rate", "1000000"],
                self.name + ".log", env=self.env)
            try:
                wait_until(self.name + " to answer /healthz", self._ready)
                return
            except _Exited:
                if "cannot listen" not in self.procs.log(self.name + ".log"):
                    raise AssertionError(self.name + " exited: " +
                                         self.procs.log(self.name + ".log"))
                self.port = free_port()
        raise AssertionError(self.name + " found no free port")

    def _ready(self):
        if self.process.poll() is not None:
            raise _Exited()
        return status_of(self.port, "/healthz") == 200

    def kill(self):
        """kill -9: no chance to finish anything."""
        self.process.send_signal(signal.SIGKILL)
        self.process.wait(timeout=HANG)


class _Exited(Exception):
    pass


class HAProxy:
    """HAProxy in front of the boards, on the configuration docs/haproxy.cfg gives, with the
    test's own addresses put in."""

    def __init__(self, procs, sample, boards, keep_rate=False):
        self.procs, self.sample, self.boards = procs, sample, boards
        self.keep_rate = keep_rate  # else the load tests' one address is not held to it
        self.port = None
        self.process = None

    def config(self):
        with open(self.sample) as f:
            lines = f.read().splitlines()
        out = []
        for line in lines:
            word = line.split()
            if word[:1] == ["bind"]:
                line = "    bind 127.0.0.1:%d" % self.port
            elif word[:1] == ["server"]:
                if any(l.split()[:1] == ["server"] for l in out):
                    continue  # the sample's servers are replaced by the test's
                line = "\n".join("    server %s 127.0.0.1:%d %s" % (b.name, b.port,
                                 " ".join(word[3:])) for b in self.boards)
            elif word[:2] == ["stats", "socket"]:
                line = "    stats socket %s mode 600 level admin" % self.socket()
            elif word[:1] in (["user"], ["group"], ["chroot"], ["daemon"], ["log"]):
                continue  # run as the test, in the foreground
            elif "sc_http_req_rate(0) gt" in line and not self.keep_rate:
                line = re.sub(r"sc_http_req_rate\(0\) gt \d+", "sc_http_req_rate(0) gt 1000000",
                              line)
            out.append(line)
        return "\n".join(out) + "\n"

    def socket(self):
        return os.path.join(self.procs.dir, "haproxy.sock")

    def start(self):
        for _ in range(5):
            self.port = free_port()
            path = os.path.join(self.procs.dir, "haproxy.cfg")
            with open(path, "w") as f:
                f.write(self.config())
            self.process = self.procs.spawn(["haproxy", "-db", "-f", path], "haproxy.log")
            try:
                wait_until("HAProxy to see every board up", self._ready)
                return
            except _Exited:
                if "bind" not in self.procs.log("haproxy.log"):
                    raise AssertionError("haproxy exited: " + self.procs.log("haproxy.log"))
        raise AssertionError("haproxy found no free port")

    def _ready(self):
        if self.process.poll() is not None:
            raise _Exited()
        states = self.server_states()
        return len(states) == len(self.boards) and all(s == "UP" for s in states.values())

    def server_states(self):
        """Each board's state as HAProxy's health checks see it: UP, DOWN, ..."""
        try:
            with socket.socket(socket.AF_UNIX) as s:
                s.settimeout(5)
                s.connect(self.socket())
                s.sendall(b"show stat\n")
                data = b""
                while chunk := s.recv(65536):
                    data += chunk
        except OSError:
            return {}
        lines = data.decode().splitlines()
        if not lines or not lines[0].startswith("# "):
            return {}
        fields = lines[0][2:].split(",")
        states = {}
        for line in lines[1:]:
            row = dict(zip(fields, line.split(",")))
            if row.get("svname") not in (None, "FRONTEND", "BACKEND"):
                states[row["svname"]] = row["status"].split()[0]
        return states


# Runs: a few key patterns made once by zorvan-replay, then told apart by their riding time
# (information only, so the re-run's time stays the pattern's).
PATTERNS = [
    ["19500 LR", "1 -", "1 S"],
    ["100 L", "19500 LR", "1 -", "1 S"],
    ["600 L", "19500 LR", "1 -", "1 S"],
]


class Runs:
    """Valid daily runs of today's board, as link texts, with the time each re-runs to."""

    def __init__(self, replay_tool, folder):
        self.bases = []
        date = today().isoformat()
        for i, keys in enumerate(PATTERNS):
            text = "race daily %s\nridden %sT00:00:00Z\n%s\n" % (date, date, "\n".join(keys))
            out = os.path.join(folder, "pattern%d.zrp" % i)
            subprocess.run([replay_tool, "make", "-", "-o", out], input=text.encode(),
                           check=True, timeout=HANG, capture_output=True)
            with open(out, "rb") as f:
                data = f.read()
            self.bases.append((data, struct.unpack_from("<i", data, 16 + 20)[0]))
        self.made = 0

    def next(self, pattern=None):
        """(link text, time) of a run no one submitted before."""
        self.made += 1
        data, time_ = self.bases[(self.made if pattern is None else pattern) % len(self.bases)]
        return link(ridden_at(data, struct.unpack_from("<q", data, 16 + 28)[0] + self.made)), time_


def children_of(pid):
    """The processes whose parent is `pid`, from /proc."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass  # gone meanwhile
    return found


def link_bytes(link):
    return base64.urlsafe_b64decode(link + "=" * (-len(link) % 4))


def player(i):
    """A name and key of the test's own, one per run so every run is an entry."""
    return "rider%d" % i, secrets.token_hex(32)


def board_entries(port, board):
    """Every entry of a board, page by page: {name: (time, id)}."""
    entries, offset = {}, 0
    while True:
        status, page, _ = request(port, "GET", "/api/boards/%s?offset=%d&limit=100" %
                                  (board, offset))
        if status != 200:
            raise AssertionError("board page answered %d: %r" % (status, page))
        for e in page["entries"]:
            entries[e["name"]] = (e["time"], e["id"])
        offset += len(page["entries"])
        if not page["entries"] or offset >= page["of"]:
            return entries
