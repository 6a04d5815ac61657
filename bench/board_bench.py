#!/usr/bin/env python3
"""make bench-board: zorvan-board's submissions and reads on SQLite and on PostgreSQL, on this
machine, against the goals; a measured run, not a test.

    board_bench.py BUILD_DIR [--seconds S] [--engines sqlite,postgresql]
                   [--parts submissions,split,reads]

Submissions: one server with a re-run worker per processor takes new daily runs from wrk
(bench/board_submit.lua) with more in flight than workers; accepted runs a second against the
ideal, processors / (one re-run's CPU time): the re-run's CPU as the server's own re-run
threads spent it in those seconds, and beside it zorvan-replay verify's on the same runs.
The split part runs the same with the server pinned to three quarters of the processors, a
worker on each, and the database and wrk on the rest, as when the database has a host of its
own; its ideal counts the server's processors.

Reads: GET /api/boards/daily/TODAY?limit=100 with wrk on a database seeded directly with
1,000,000 runs over 1,000 boards, 100,000 of them on the board read: real replays, each its
own bytes and id. Everything runs on 127.0.0.1 in a temporary folder.

Idle: the same reads with 10,000 idle connections held open against none, in the same run,
rounds of each in turn. The server closes an idle connection 5 s after its last byte, so each
round opens them anew and is shorter than that, and says how many were still open at its end.
"""
import argparse
import base64
import concurrent.futures
import datetime
import hashlib
import json
import os
import re
import resource
import secrets
import select
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "board"))
import servers  # noqa: E402

RUNS = 1_000_000
BOARDS = 1_000
ON_READ_BOARD = 100_000
PLAYERS = ON_READ_BOARD  # every run on the read board is another player's
CPUS = os.cpu_count()


def log(line):
    print(line, flush=True)


def made(tool, text):
    """The bytes of the replay zorvan-replay makes from a text."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "run.zrp")
        p = subprocess.run([tool, "make", "-", "-o", out], input=text.encode(),
                           capture_output=True, timeout=servers.HANG)
        if p.returncode != 0:
            raise SystemExit("zorvan-replay make: " + p.stderr.decode(errors="replace"))
        with open(out, "rb") as f:
            return f.read()


def daily_text(date, lead):
    """A daily run of `date`: `lead` frames leaning left first, which costs it time."""
    keys = (["%d L" % lead] if lead else []) + ["19500 LR", "1 -", "1 S"]
    return "race daily %s\nridden %sT00:00:00Z\n%s\n" % (date, date, "\n".join(keys))


def restamped(data, stamp):
    """The same run ridden at another second (information only): other bytes, same race."""
    data = data[:44] + struct.pack("<q", stamp) + data[52:-4]
    return data + struct.pack("<I", zlib.crc32(data) & 0xFFFFFFFF)


def race_time(data):
    return struct.unpack_from("<iI", data, 36)


def run_id(data):
    return hashlib.blake2b(data, digest_size=16).hexdigest()


def link(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def cpu_seconds(pid, tid=None):
    """User and system CPU of a process, or of one of its threads, so far; 0 once it is gone."""
    path = "/proc/%d/stat" % pid if tid is None else "/proc/%d/task/%d/stat" % (pid, tid)
    try:
        with open(path) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rerun_threads(pid):
    """The server's re-run workers, by the name it gives them."""
    found = []
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                if f.read().strip() == "board-rerun":
                    found.append(int(tid))
        except OSError:
            pass
    return found


class Spent:
    """CPU a process, its re-run threads and, for PostgreSQL, the cluster's processes (the
    postmaster's children: the sessions the server opens, the writers) take from here on."""

    def __init__(self, pid, pg):
        self.pid = pid
        self.postmaster = None
        if pg is not None:
            self.postmaster = pg.postmaster()
        self.reruns = rerun_threads(pid)
        self.start = cpu_seconds(pid), self.rerun(), self.database()

    def rerun(self):
        return sum(cpu_seconds(self.pid, tid) for tid in self.reruns)

    def database(self):
        if self.postmaster is None:
            return {}
        return {p: cpu_seconds(p) for p in servers.children_of(self.postmaster)}

    def now(self):
        """(the process's seconds, its re-runs', the database's), before the process stops."""
        before = self.start[2]
        return (cpu_seconds(self.pid) - self.start[0], self.rerun() - self.start[1],
                sum(cpu - before.get(p, 0) for p, cpu in self.database().items()))


def pin(pid, cpus):
    """Every thread of a process, and of the processes it starts after, on these processors."""
    subprocess.run(["taskset", "-a", "-p", "-c", ",".join(map(str, cpus)), str(pid)],
                   check=True, capture_output=True)


def wrk(args, cpus=None):
    pinned = ["taskset", "-c", ",".join(map(str, cpus))] if cpus else []
    p = subprocess.run(pinned + ["wrk"] + args, capture_output=True, timeout=600)
    if p.returncode != 0:
        raise SystemExit("wrk: " + p.stderr.decode(errors="replace"))
    return p.stdout.decode()


def latency_ms(text):
    """wrk's "812.00us", "3.45ms", "1.02s" in milliseconds."""
    number, unit = re.fullmatch(r"([\d.]+)(us|ms|s|m)", text).groups()
    return float(number) * {"us": 0.001, "ms": 1, "s": 1000, "m": 60000}[unit]


class Bench:
    def __init__(self, build, seconds):
        self.board_bin = os.path.join(build, "zorvan-board")
        self.replay_bin = os.path.join(build, "zorvan-replay")
        self.seconds = seconds
        self.today = servers.today()
        self.procs = servers.Processes("zorvan-bench-")
        self.pg = None
        self.figures = []

    # -- the re-run's cost ---------------------------------------------------------------

    def submission_runs(self, count):
        leads = [0, 100, 600, 1000, 2000, 3000]
        date = self.today.isoformat()
        bases = [made(self.replay_bin, daily_text(date, lead)) for lead in leads]
        stamp = int(time.time())
        return [restamped(bases[i % len(bases)], stamp + i) for i in range(count)]

    def rerun_seconds(self, runs):
        """CPU seconds of one re-run: zorvan-replay verify over many of the runs, its start-up
        spread over them."""
        folder = tempfile.mkdtemp(prefix="verify-", dir=self.procs.dir)
        files = []
        for i, data in enumerate(runs):
            files.append(os.path.join(folder, "%d.zrp" % i))
            with open(files[-1], "wb") as f:
                f.write(data)
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        subprocess.run([self.replay_bin, "verify"] + files, check=True, capture_output=True,
                       timeout=600)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        return cpu / len(files)

    # -- the engines ---------------------------------------------------------------------

    def database(self, engine, name):
        if engine == "sqlite":
            return "sqlite:" + os.path.join(self.procs.dir, name + ".sqlite"), None
        if self.pg is None:
            # A production-sized cache: the seeded board's tables and indexes fit in it.
            self.pg = servers.Postgres(self.procs, settings="-c shared_buffers=1GB")
            self.pg.start()
        self.pg.database(name)
        return self.pg.uri(name), self.pg.env()

    def server(self, db, env, name, workers=CPUS):
        board = servers.Board(self.procs, self.board_bin, db, env=env, workers=workers, name=name)
        board.start()
        return board

    def pin_database(self, cpus):
        for pid in self.pg.processes():
            pin(pid, cpus)

    # -- submissions ---------------------------------------------------------------------

    def submissions(self, engine, runs, split=False):
        """With `split`, the server has processors of its own, a worker on each, and the
        database and wrk the rest, as when the database has a host of its own; the ideal
        counts the server's processors."""
        aside = list(range(CPUS - max(1, CPUS // 4), CPUS)) if split else []
        mine = [cpu for cpu in range(CPUS) if cpu not in aside]
        label = engine + (" on %d of %d processors" % (len(mine), CPUS) if split else "")
        db, env = self.database(engine, "submit_" + engine + ("_split" if split else ""))
        board = self.server(db, env, "submit-" + engine, workers=len(mine))
        if split:
            pin(board.process.pid, mine)
            if engine == "postgresql":
                self.pin_database(aside)
        bodies = os.path.join(self.procs.dir, "bodies-%s.txt" % engine)
        with open(bodies, "w") as f:
            for i, data in enumerate(runs):
                f.write(json.dumps({"name": "bench%d" % i, "key": secrets.token_hex(32),
                                    "run": link(data)}) + "\n")
        threads = 4
        alone_before = self.rerun_seconds(runs[:200])
        cpu = Spent(board.process.pid, self.pg if engine == "postgresql" else None)
        out = wrk(["-t%d" % threads, "-c%d" % (4 * len(mine)), "-d%ds" % self.seconds,
                   "-s", os.path.join(HERE, "board_submit.lua"),
                   "http://127.0.0.1:%d" % board.port, "--", bodies, str(threads)], aside)
        server, reruns, database = cpu.now()
        board.kill()
        if split and engine == "postgresql":
            self.pin_database(range(CPUS))
        alone_after = self.rerun_seconds(runs[:200])
        m = re.search(r"created (\d+) refused (\d+) seconds ([\d.]+)", out)
        created, refused, seconds = int(m.group(1)), int(m.group(2)), float(m.group(3))
        if int(re.search(r"ran_out (\d+)", out).group(1)):
            raise SystemExit("wrk sent every body before the time was up: the rate is not the server's")
        rate = created / seconds
        judged = max(created + refused, 1)
        # The ideal from the re-runs the server did, in the same seconds on the same processors:
        # this machine's speed moves by half from one second to the next (zorvan-replay verify
        # alone, before and after, shows by how much).
        rerun = reruns / judged
        alone = (alone_before + alone_after) / 2
        lines = [
            "%-10s submissions: %.0f accepted/s (%d refused); load average %.1f after" % (
                label, rate, refused, os.getloadavg()[0]),
            "%-10s   a re-run in the server %.2f ms of CPU: ideal %d / %.2f ms = %.0f/s, %.2f of it"
            " (goal 0.8)" % (label, rerun * 1000, len(mine), rerun * 1000, len(mine) / rerun,
                             rate * rerun / len(mine)),
            "%-10s   a re-run by zorvan-replay verify alone, before and after: %.2f and %.2f ms:"
            " ideal %.0f/s, %.2f of it" % (label, alone_before * 1000, alone_after * 1000,
                                           len(mine) / alone, rate * alone / len(mine)),
            "%-10s   CPU per accepted run %.2f ms: server %.2f (re-runs %.2f, the rest %.2f),"
            " database %.2f" % (label, (server + database) * 1000 / max(created, 1),
                                server * 1000 / max(created, 1), reruns * 1000 / max(created, 1),
                                (server - reruns) * 1000 / max(created, 1),
                                database * 1000 / max(created, 1)),
        ]
        for line in lines:
            log(line)
        self.figures += lines

    # -- reads ---------------------------------------------------------------------------

    def seed_runs(self):
        """Every seeded run as (board, daily date, player, bytes): the read board's first,
        then the other boards' (as many runs each)."""
        dates = self.dates()
        leads = list(range(0, 8000, 250))
        with concurrent.futures.ThreadPoolExecutor(CPUS) as pool:
            read_bases = list(pool.map(
                lambda lead: made(self.replay_bin, daily_text(dates[0].isoformat(), lead)),
                leads))
            other_bases = list(pool.map(
                lambda d: made(self.replay_bin, daily_text(d.isoformat(), 0)), dates[1:]))
        stamp = int(time.time()) - 86400 * BOARDS
        n = 0
        for i in range(ON_READ_BOARD):
            n += 1
            yield dates[0], i, restamped(read_bases[i % len(read_bases)], stamp + n)
        others = RUNS - ON_READ_BOARD
        for b, date in enumerate(dates[1:]):
            share = others // (BOARDS - 1) + (1 if b < others % (BOARDS - 1) else 0)
            for j in range(share):
                n += 1
                yield date, (b * 7919 + j) % PLAYERS, restamped(other_bases[b], stamp + n)

    def seed_sqlite(self, path):
        db = sqlite3.connect(path)
        db.execute("PRAGMA synchronous = OFF")  # the seed only: the server keeps FULL
        db.execute("PRAGMA cache_size = -1000000")  # 1 GB: the ids' index is filled at random
        with db:
            db.executemany("INSERT INTO players (name, key_hash, created) VALUES (?, ?, ?)",
                           ((player(i), secrets.token_hex(32), 0) for i in range(PLAYERS)))
            db.executemany("INSERT INTO boards (board, daily_date) VALUES (?, ?)",
                           ((board_name(d), date_number(d)) for d in self.dates()))
            ms = int(time.time() * 1000)
            db.executemany(
                "INSERT INTO runs (id, board, name, time, frames, submitted, bytes) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)",
                ((run_id(data), board_name(d), player(p), *race_time(data), ms, data)
                 for d, p, data in self.seed_runs()))
            db.executescript(FILL_ENTRIES)
        db.execute("ANALYZE")
        db.close()

    def seed_postgres(self, name):
        ms = int(time.time() * 1000)
        copy(self.pg, name, "players (name, key_hash, created)", "ttq",
             ((player(i), secrets.token_hex(32), 0) for i in range(PLAYERS)))
        copy(self.pg, name, "boards (board, daily_date)", "ti",
             ((board_name(d), date_number(d)) for d in self.dates()))
        copy(self.pg, name, "runs (id, board, name, time, frames, submitted, bytes)", "tttiiqb",
             ((run_id(data), board_name(d), player(p), *race_time(data), ms, data)
              for d, p, data in self.seed_runs()))
        self.pg.sql(FILL_ENTRIES, name, bound=3600)
        self.pg.sql("VACUUM ANALYZE", name, bound=3600)

    def dates(self):
        # Today's board, then days to come: daily races begin in 2026, too few days ago for
        # a thousand boards, and the seed goes into the store without the server's window.
        return [self.today + datetime.timedelta(days=d) for d in range(BOARDS)]

    def reads(self, engine, steady=True, idle=False):
        db, env = self.database(engine, "read_" + engine)
        board = self.server(db, env, "read-" + engine)  # makes the schema
        board.kill()
        started = time.monotonic()
        if engine == "sqlite":
            self.seed_sqlite(db[len("sqlite:"):])
        else:
            self.seed_postgres("read_" + engine)
        log("%-10s seeded %d runs in %.0f s" % (engine, RUNS, time.monotonic() - started))
        board.start()
        path = "/api/boards/%s?limit=100" % board_name(self.today)
        status, page, _ = servers.request(board.port, "GET", path)
        assert status == 200 and page["of"] == ON_READ_BOARD and len(page["entries"]) == 100, \
            (status, str(page)[:200])
        url = "http://127.0.0.1:%d%s" % (board.port, path)
        wrk(["-t4", "-c32", "-d2s", url])  # warm the caches
        if idle:
            self.idle_reads(engine, board, url)
        if not steady:
            board.kill()
            return
        load = os.getloadavg()[0]
        cpu = Spent(board.process.pid, self.pg if engine == "postgresql" else None)
        out = wrk(["-t4", "-c32", "-d%ds" % self.seconds, "--latency", url])
        server, _, database = cpu.now()
        board.kill()
        rate = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
        answers = int(re.search(r"(\d+) requests in", out).group(1))
        p99 = latency_ms(re.search(r"\s99%\s+(\S+)", out).group(1))
        errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
        self.figures.append("%-10s reads: %.0f/s, p99 %.2f ms%s (goal 10000/s, p99 < 10 ms); "
                            "load average %.1f before, %.1f after" % (
            engine, rate, p99, ", %s not 200" % errors.group(1) if errors else "", load,
            os.getloadavg()[0]))
        # What the machine's other work does not change: the CPU each answer cost.
        per = (server + database) / max(answers, 1)
        self.figures.append("%-10s   CPU per answer %.0f us (server %.0f, database %.0f): with the "
                            "processors to itself, %.0f/s" % (
            engine, per * 1e6, server * 1e6 / max(answers, 1), database * 1e6 / max(answers, 1),
            CPUS / per))
        log(self.figures[-2])
        log(self.figures[-1])

    def idle_reads(self, engine, board, url, rounds=3, seconds=3):
        """Reads a second with IDLE connections held open against none, rounds of each."""
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))  # this process's own limit
        if hard < IDLE + 1000:
            raise SystemExit("bench-board: the idle part needs %d open files; the hard limit is %d"
                             % (IDLE + 1000, hard))
        results = {False: [], True: []}
        still_open = []
        for _ in range(rounds):
            for held in (False, True):
                socks = idle_connections(board.port, IDLE) if held else []
                if held:
                    time.sleep(0.5)  # the server has taken them all before the reads begin
                out = wrk(["-t4", "-c32", "-d%ds" % seconds, "--latency", url])
                if held:
                    still_open.append(IDLE - closed_count(socks))
                    for sock in socks:
                        sock.close()
                    # The server's side of 10,000 closes is not the next round's to pay for.
                    time.sleep(3)
                rate = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
                p99 = latency_ms(re.search(r"\s99%\s+(\S+)", out).group(1))
                results[held].append((rate, p99))
        alone = sum(r for r, _ in results[False]) / rounds
        crowded = sum(r for r, _ in results[True]) / rounds
        self.figures.append(
            "%-10s reads with %d idle connections held: %.0f/s against %.0f/s without, %.2f "
            "(goal 0.8 or more); p99 %.2f ms with, %.2f ms without (goal < 10 ms); %d rounds of "
            "%d s each, the idle ones all open at each round's end: %s" % (
                engine, IDLE, crowded, alone, crowded / alone,
                max(p for _, p in results[True]), max(p for _, p in results[False]), rounds,
                seconds, "yes" if min(still_open) == IDLE else "no (%s)" % still_open))
        log(self.figures[-1])

    def close(self):
        self.procs.close()


IDLE = 10_000
PER_ADDRESS = 200  # under the server's cap of connections from one address


IP_BIND_ADDRESS_NO_PORT = 24  # Linux: the port is picked at connect, at a fraction of bind's cost


def idle_connections(port, count):
    """Connections that send nothing, from 127.0.0.10 on (all of 127/8 is loopback), as
    many clients would."""
    socks = []
    for i in range(count):
        s = socket.socket()
        s.setsockopt(socket.IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, 1)
        s.bind(("127.0.0.%d" % (10 + i // PER_ADDRESS), 0))
        s.connect(("127.0.0.1", port))
        socks.append(s)
        if i % 1000 == 999:
            time.sleep(0.02)  # the server's line of waiting connections is 4,096 long
    return socks


def closed_count(socks):
    """How many the server has closed: nothing was sent on them, so anything to read is an end."""
    poll = select.poll()
    for s in socks:
        poll.register(s, select.POLLIN | select.POLLHUP | select.POLLERR)
    return len(poll.poll(0))


def player(i):
    return "rider%06d" % i


def board_name(date):
    return "daily/" + date.isoformat()


def date_number(date):
    return date.year * 10000 + date.month * 100 + date.day


# One entry per run (no player has two runs on a board), each board's counts, and its players
# at each time.
FILL_ENTRIES = """
INSERT INTO entries (board, name, time, seq, run_id, submitted)
  SELECT board, name, time, seq, id, submitted FROM runs;
INSERT INTO board_times (board, time, players)
  SELECT board, time, count(*) FROM entries GROUP BY board, time;
UPDATE boards SET entries = (SELECT count(*) FROM entries e WHERE e.board = boards.board),
                  runs = (SELECT count(*) FROM runs r WHERE r.board = boards.board);
"""


def copy(pg, db, table, kinds, rows):
    """COPY ... FROM STDIN in PostgreSQL's binary form; `kinds` gives each column's: t text,
    i integer, q bigint, b bytea."""
    p = subprocess.Popen([servers.PG_BIN + "/psql", "-X", "-q", "-v", "ON_ERROR_STOP=1",
                          "-d", pg.uri(db), "-c", "COPY %s FROM STDIN (FORMAT binary)" % table],
                         stdin=subprocess.PIPE, env=pg.env())
    pack = {"t": lambda v: v.encode(), "i": lambda v: struct.pack(">i", v),
            "q": lambda v: struct.pack(">q", v), "b": lambda v: v}
    count = struct.pack(">h", len(kinds))
    chunk = [b"PGCOPY\n\xff\r\n\x00" + struct.pack(">ii", 0, 0)]
    for row in rows:
        chunk.append(count)
        for kind, value in zip(kinds, row):
            data = pack[kind](value)
            chunk.append(struct.pack(">i", len(data)) + data)
        if len(chunk) >= 50000:
            p.stdin.write(b"".join(chunk))
            chunk = []
    chunk.append(struct.pack(">h", -1))
    p.stdin.write(b"".join(chunk))
    p.stdin.close()
    if p.wait(timeout=3600) != 0:
        raise SystemExit("COPY into %s failed" % table)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--engines", default="sqlite,postgresql")
    parser.add_argument("--parts", default="submissions,split,reads,idle")
    args = parser.parse_args()
    bench = Bench(args.build, args.seconds)
    try:
        log("nproc %d; load average %.1f %.1f %.1f (other work on the machine counts too)"
            % ((CPUS,) + os.getloadavg()))
        # More than the ideal rate could take in the time: a body is never sent twice.
        runs = bench.submission_runs(4000 + 500 * CPUS * args.seconds)
        engines = args.engines.split(",")
        parts = args.parts.split(",")
        for engine in engines if "submissions" in parts else []:
            bench.submissions(engine, runs)
        for engine in engines if "split" in parts else []:
            bench.submissions(engine, runs, split=True)
        for engine in engines if "reads" in parts or "idle" in parts else []:
            bench.reads(engine, "reads" in parts, "idle" in parts)
        log("\nnproc %d" % CPUS)
        for line in bench.figures:
            log(line)
    finally:
        bench.close()


if __name__ == "__main__":
    main()
