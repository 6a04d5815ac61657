#!/usr/bin/env python3
"""Several zorvan-board servers on one PostgreSQL, as docs/board.md sets them up, under faults:
a server killed with SIGKILL under load, the database stopped under load, two servers racing
for one player's best.

    cluster_test.py BUILD_DIR CORPUS_DIR HAPROXY_CFG

Everything runs on 127.0.0.1 in a temporary folder: a PostgreSQL cluster made by initdb, the
servers, HAProxy on the sample configuration. Each test has a database of its own.
"""
import os
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import servers  # noqa: E402

BUILD, CORPUS, HAPROXY_CFG = sys.argv[1:4]
BOARD = os.path.join(BUILD, "zorvan-board")
REPLAY = os.path.join(BUILD, "zorvan-replay")
CLIENTS = 8  # submissions in flight at once: at most one per client


class Load:
    """CLIENTS threads submitting runs to `port`, one new player per run, until `count` are
    sent or `stop` is called; every request's outcome is kept with when it started and ended."""

    def __init__(self, port, runs, count, pause_on_503=0.05):
        self.port, self.runs, self.count = port, runs, count
        self.pause = pause_on_503
        self.lock = threading.Lock()
        self.sent = 0
        self.results = []  # (started, ended, status, name, link, time, reply)
        self.acks = 0
        self.stopped = threading.Event()
        self.threads = [threading.Thread(target=self._client, daemon=True)
                        for _ in range(CLIENTS)]

    def start(self):
        for t in self.threads:
            t.start()
        return self

    def _take(self):
        with self.lock:
            if self.stopped.is_set() or self.sent >= self.count:
                return None
            self.sent += 1
            return self.sent

    def _client(self):
        while (i := self._take()) is not None:
            with self.lock:
                link, run_time = self.runs.next()
            name, key = servers.player(i)
            started = time.monotonic()
            try:
                status, reply, _ = servers.request(self.port, "POST", "/api/runs",
                                                   {"name": name, "key": key, "run": link})
            except (OSError, servers.http.client.HTTPException) as e:
                status, reply = None, repr(e)
            with self.lock:
                self.results.append((started, time.monotonic(), status, name, link, run_time,
                                     reply))
                if status in (200, 201):
                    self.acks += 1
            if status == 503:
                self.stopped.wait(self.pause)  # as a client told Retry-After would

    def acked(self, at_least):
        return lambda: self.acks >= at_least

    def stop(self):
        self.stopped.set()
        self.join()

    def join(self):
        for t in self.threads:
            t.join(timeout=servers.HANG)
            if t.is_alive():
                raise AssertionError("a client hung")

    def acknowledged(self):
        return [r for r in self.results if r[2] in (200, 201)]


class ClusterTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.procs = servers.Processes("zorvan-cluster-")
        try:
            cls.pg = servers.Postgres(cls.procs)
            cls.pg.start()
            cls.runs = servers.Runs(REPLAY, cls.procs.dir)
        except BaseException:
            cls.procs.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.procs.close()

    def setUp(self):
        self.db = self.pg.database(self.id().rsplit(".", 1)[-1])
        self.board = "daily/" + servers.today().isoformat()

    def start_boards(self, count):
        boards = [servers.Board(self.procs, BOARD, self.pg.uri(self.db), env=self.pg.env(),
                                name="%s-board%d" % (self.db, n + 1)) for n in range(count)]
        for b in boards:
            b.start()
        return boards

    def assert_board_holds(self, port, load):
        """Every acknowledged run is its player's entry; every entry and stored run is one that
        was submitted, at the time its re-run gives."""
        entries = servers.board_entries(port, self.board)
        submitted = {r[3]: r for r in load.results}
        for started, ended, status, name, link, run_time, reply in load.acknowledged():
            self.assertEqual(entries.get(name), (run_time, reply["id"]), name)
            self.assertEqual((reply["board"], reply["time"]), (self.board, run_time))
        for name, (entry_time, _) in entries.items():
            self.assertIn(name, submitted)
            self.assertEqual(entry_time, submitted[name][5])
        sent = {servers.link_bytes(r[4]).hex() for r in load.results}
        stored = self.pg.sql("SELECT encode(bytes, 'hex') FROM runs", self.db)
        for (hex_,) in stored:
            self.assertIn(hex_, sent)
        self.assertEqual(len(stored), len(entries))

    def test_a_server_killed_under_load_is_routed_around(self):
        boards = self.start_boards(3)
        proxy = servers.HAProxy(self.procs, HAPROXY_CFG, boards)
        proxy.start()
        load = Load(proxy.port, self.runs, 240).start()
        servers.wait_until("60 acknowledged runs", load.acked(60))
        boards[0].kill()
        killed = time.monotonic()
        servers.wait_until("HAProxy to mark the killed server down",
                           lambda: proxy.server_states().get(boards[0].name) == "DOWN")
        load.join()

        failed = [r for r in load.results if r[2] not in (200, 201)]
        for started, ended, status, name, *_ in failed:
            self.assertLess(started, killed, "%s: %s began after the kill" % (name, status))
        self.assertLessEqual(len(failed), CLIENTS)
        self.assertEqual(len(load.results), 240)
        self.assert_board_holds(proxy.port, load)
        self.assertEqual([proxy.server_states().get(b.name) for b in boards[1:]], ["UP", "UP"])

    def test_the_database_stopped_under_load_is_503_until_it_is_back(self):
        boards = self.start_boards(3)
        proxy = servers.HAProxy(self.procs, HAPROXY_CFG, boards)
        proxy.start()
        load = Load(proxy.port, self.runs, 5000).start()
        try:
            servers.wait_until("30 acknowledged runs", load.acked(30))
            self.pg.stop()
            for b in boards:
                servers.wait_until(b.name + "'s /healthz to fail",
                                   lambda: servers.status_of(b.port, "/healthz") == 503)
                link, _ = self.runs.next()
                name, key = servers.player(0)
                status, reply, headers = servers.request(
                    b.port, "POST", "/api/runs", {"name": name, "key": key, "run": link})
                self.assertEqual(status, 503, reply)
                self.assertIn("Retry-After", headers)
                self.assertEqual(servers.status_of(b.port, "/api/boards/" + self.board), 503)
            servers.wait_until("HAProxy to mark every server down", lambda: all(
                s == "DOWN" for s in proxy.server_states().values()))
            self.assertEqual(servers.status_of(proxy.port, "/api/boards/" + self.board), 503)
            before = load.acks
            self.pg.start()
            for b in boards:
                servers.wait_until(b.name + " to recover",
                                   lambda: servers.status_of(b.port, "/healthz") == 200)
            servers.wait_until("30 more acknowledged runs", load.acked(before + 30))
        finally:
            load.stop()

        statuses = {r[2] for r in load.results}
        self.assertLessEqual(statuses, {200, 201, 503})
        self.assert_board_holds(proxy.port, load)

    def test_a_frozen_database_is_503_within_the_deadline_and_recovers(self):
        # SIGSTOP: the database's sockets stay open and nothing answers, so only our own
        # deadlines end the waits. Submissions and reads under load all along.
        board, = self.start_boards(1)
        load = Load(board.port, self.runs, 100000).start()
        reads, stop = [], threading.Event()

        def reader():
            while not stop.is_set():
                started = time.monotonic()
                try:
                    status = servers.request(board.port, "GET", "/api/boards/" + self.board)[0]
                except (OSError, servers.http.client.HTTPException):
                    status = None  # no answer at all: a failure
                reads.append((started, time.monotonic(), status))

        readers = [threading.Thread(target=reader) for _ in range(4)]
        for t in readers:
            t.start()
        try:
            servers.wait_until("30 acknowledged runs", load.acked(30))
            self.pg.freeze()
            frozen = time.monotonic()
            servers.wait_until("/healthz to fail", lambda: servers.status_of(board.port, "/healthz") == 503)
            health_after = time.monotonic() - frozen
            time.sleep(8)  # past every request's deadline
            self.pg.thaw()
            thawed = time.monotonic()
            servers.wait_until("/healthz to recover", lambda: servers.status_of(board.port, "/healthz") == 200)
            healthy_after = time.monotonic() - thawed
            before = load.acks
            servers.wait_until("10 more acknowledged runs", load.acked(before + 10))
            acked_after = time.monotonic() - thawed
        finally:
            self.pg.thaw()
            stop.set()
            for t in readers:
                t.join(servers.HANG)
            load.stop()
        # Every request that was in hand while it was frozen was answered within the request
        # deadline (5 s) and a little, 503 unless it had finished its database work before.
        during = [(s, e, st) for s, e, st, *_ in load.results if e > frozen and s < thawed] + \
                 [r for r in reads if r[1] > frozen and r[0] < thawed]
        longest = max(e - max(s, frozen) for s, e, _ in during)
        print("frozen database: /healthz 503 after %.2f s; %d requests in the freeze, the longest "
              "answered %.2f s into it; /healthz 200 %.2f s after SIGCONT, 10 more runs kept %.2f s "
              "after it" % (health_after, len(during), longest, healthy_after, acked_after))
        self.assertLess(health_after, 2.0)
        self.assertLess(longest, 6.5)
        # The start line names the database, without a password.
        with open(os.path.join(self.procs.dir, board.name + ".log"), errors="replace") as f:
            self.assertIn("listening on http://127.0.0.1:%d, postgresql://zorvan@127.0.0.1:%d/%s, "
                          % (board.port, self.pg.port, self.db), f.read())
        self.assertLessEqual({st for _, _, st in during}, {200, 201, 503})
        self.assertIn(503, {st for _, _, st in during})
        self.assertLessEqual({r[2] for r in load.results}, {200, 201, 503})
        self.assert_board_holds(board.port, load)

    def test_a_read_on_a_locked_table_is_503_within_the_deadline(self):
        board, = self.start_boards(1)
        link, _ = self.runs.next()
        name, key = servers.player(1)
        status, reply, _ = servers.request(board.port, "POST", "/api/runs",
                                           {"name": name, "key": key, "run": link})
        self.assertEqual(status, 201, reply)
        # Another session holds the board's tables while it sleeps: a read waits on the lock.
        holder = subprocess.Popen(
            [servers.PG_BIN + "/psql", "-X", "-q", "-d", self.pg.uri(self.db), "-c",
             "BEGIN; LOCK TABLE boards, entries IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep(8);"],
            env=self.pg.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            servers.wait_until("the lock to be held", lambda: self.pg.sql(
                "SELECT count(*) FROM pg_locks WHERE mode = 'AccessExclusiveLock' AND granted "
                "AND relation = 'entries'::regclass", self.db) == [["1"]])
            started = time.monotonic()
            status, reply, headers = servers.request(board.port, "GET", "/api/boards/" + self.board)
            waited = time.monotonic() - started
            print("a read on a locked table: %d after %.2f s" % (status, waited))
            self.assertEqual(status, 503, reply)
            self.assertIn("Retry-After", headers)
            self.assertLess(waited, 6.0)
        finally:
            holder.kill()
            holder.wait(servers.HANG)
        servers.wait_until("reads again", lambda: servers.status_of(board.port, "/api/boards/" + self.board) == 200)

    def test_kill_9_mid_submission_on_postgresql(self):
        # The crash test every engine passes, here on this cluster.
        test = os.path.join(os.path.dirname(os.path.abspath(__file__)), "crash_test.py")
        p = subprocess.run([sys.executable, test, BUILD, CORPUS, self.pg.uri(self.db)],
                           env=self.pg.env(), capture_output=True, timeout=300)
        self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace")[-3000:])

    def test_the_store_contract_on_postgresql(self):
        # The store's tests every engine passes, each on a new database of this cluster.
        p = subprocess.run([os.path.join(BUILD, "tests", "board", "board_rules_test"),
                            "--gtest_filter=StoreTest.*"], capture_output=True, timeout=300,
                           env=dict(self.pg.env(), ZORVAN_BOARD_TEST_POSTGRES=self.pg.uri("")))
        out = p.stdout.decode(errors="replace")
        self.assertEqual(p.returncode, 0, out[-3000:])
        self.assertIn("[       OK ] StoreTest.", out)

    def test_haproxy_holds_one_address_to_the_sample_rate(self):
        boards = self.start_boards(1)
        proxy = servers.HAProxy(self.procs, HAPROXY_CFG, boards, keep_rate=True)
        proxy.start()
        # Refused bodies are submissions too: the rate counts what is sent, across servers.
        answers = [servers.request(proxy.port, "POST", "/api/runs", {"name": "x"})
                   for _ in range(31)]
        self.assertEqual({a[0] for a in answers[:30]}, {400})
        status, reply, headers = answers[30]
        self.assertEqual(status, 429)
        self.assertIn("error", reply)
        self.assertEqual(headers.get("Retry-After"), "60")
        self.assertEqual(servers.status_of(proxy.port, "/api/boards/" + self.board), 200)

    def test_two_servers_racing_keep_the_faster_run_and_one_owner(self):
        boards = self.start_boards(2)
        name, key = servers.player(1)
        _, rival = servers.player(2)
        results = []
        lock = threading.Lock()

        def submit(board, run_key, pattern):
            link, run_time = self.runs.next(pattern)
            # Twelve at once fill a server's re-run queue where re-runs are slow (the
            # sanitizers'): its 503 asks the sender to try again, as the game's client does.
            for _ in range(120):
                status, reply, _ = servers.request(board.port, "POST", "/api/runs",
                                                   {"name": name, "key": run_key, "run": link})
                if status != 503:
                    break
                time.sleep(0.25)
            with lock:
                results.append((status, run_key, run_time, reply))

        # Each round sends the same player's runs, and a rival key's claim on the name, to
        # both servers at once.
        threads = []
        for round_ in range(6):
            for n, board in enumerate(boards):
                threads.append(threading.Thread(target=submit,
                                                args=(board, key, (round_ + n) % 3)))
                threads.append(threading.Thread(target=submit, args=(board, rival, n)))
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=servers.HANG)

        owners = {k for status, k, _, _ in results if status in (200, 201)}
        self.assertEqual(len(owners), 1, results)
        refused = [s for s, k, _, _ in results if k not in owners]
        self.assertEqual(set(refused), {409})
        best = min(t for status, k, t, _ in results if k in owners)
        entries = servers.board_entries(boards[0].port, self.board)
        self.assertEqual(list(entries), [name])
        self.assertEqual(entries[name][0], best)
        self.assertEqual(self.pg.sql("SELECT entries FROM boards", self.db), [["1"]])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
