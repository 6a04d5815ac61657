#!/usr/bin/env python3
"""zorvan-board starts whole or not at all: a port in use, a store that cannot be written or
is damaged or another program's, a site it cannot read, a folder or HOME missing; the start
line names the store; https with a certificate of the test's own.

    start_test.py BUILD_DIR CORPUS_DIR
"""
import os
import sqlite3
import ssl
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import board_harness as h  # noqa: E402

GIVEN = h.Given(sys.argv)
SERVER, TOOL, CORPUS = GIVEN.server, GIVEN.tool, GIVEN.corpus
corpus = GIVEN.run


def shared_folder():
    """A scratch folder the unprivileged user may work in."""
    folder = h.scratch("zorvan-start-")
    os.chmod(folder, 0o777)
    return folder


def subfolder(parent, name):
    path = os.path.join(parent, name)
    os.mkdir(path)
    os.chmod(path, 0o777)
    return path


def board_file(folder, runs=0):
    """A board's SQLite file made by the server itself, with `runs` runs in it."""
    db = os.path.join(folder, "board.sqlite")
    with h.Board(SERVER, db="sqlite:" + db, folder=folder, args=["--submit-rate", "100000"]) as b:
        base = corpus("straight")
        for i in range(runs):
            status, _, reply = b.submit("p%d" % i, h.key(i + 1), h.ridden_at(base, 1000 + i))
            assert status == 201, reply
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(db + suffix):
            os.chmod(db + suffix, 0o666)
    return db


def start(args, env=None, user=None):
    """(exit code, stderr lines) of a server that is to refuse its start, bounded in time."""
    p = subprocess.run([SERVER, "--listen", "127.0.0.1:%d" % h.free_port()] + args,
                       capture_output=True, timeout=60, env=env, user=user)
    return p.returncode, p.stderr.decode(errors="replace").splitlines()


class StartTest(unittest.TestCase):
    def test_a_second_server_on_a_port_in_use_exits_1_and_the_first_keeps_it(self):
        folder = h.scratch("zorvan-board-")
        with h.Board(SERVER) as first:
            p = subprocess.run([SERVER, "--listen", "127.0.0.1:%d" % first.port, "--db",
                                "sqlite:" + os.path.join(folder, "other.sqlite")],
                               capture_output=True, timeout=60)
            self.assertEqual(p.returncode, 1)
            self.assertEqual(p.stderr.decode(), "zorvan-board: cannot listen on 127.0.0.1:%d: "
                             "address in use\n" % first.port)
            self.assertFalse(os.path.exists(os.path.join(folder, "other.sqlite")))
            base = corpus("taps")
            for i in range(20):
                status, _, _ = first.submit("p%d" % i, h.key(i + 1), h.ridden_at(base, i))
                self.assertEqual(status, 201)
            with open(first.log) as f:
                log = f.read()
            self.assertIn("listening on http://127.0.0.1:%d, sqlite:%s, " % (first.port, first.db[7:]), log)
        with sqlite3.connect(first.db[7:]) as db:
            self.assertEqual(db.execute("SELECT count(*) FROM runs").fetchone()[0], 20)

    def test_each_half_start_exits_2_with_its_line(self):
        user = h.unprivileged()
        folder = shared_folder()
        read_only = board_file(subfolder(folder, "ro"))
        os.chmod(read_only, 0o444)
        damaged = board_file(subfolder(folder, "damaged"), runs=40)
        with open(damaged, "r+b") as f:
            pages = os.path.getsize(damaged) // 4096
            self.assertGreater(pages, 10)
            f.seek(4096 * (pages // 2))
            f.write(bytes(range(256)) * 16)
        foreign = os.path.join(folder, "foreign.sqlite")
        with sqlite3.connect(foreign) as db:
            db.execute("CREATE TABLE invoices (id INTEGER PRIMARY KEY, amount REAL)")
        os.chmod(foreign, 0o666)
        text = os.path.join(folder, "notes.txt")
        with open(text, "w") as f:
            f.write("not a database, but text long enough to be read as a header\n" * 4)
        os.chmod(text, 0o666)
        site = os.path.join(folder, "site")
        os.mkdir(site, 0o700 if user else 0o000)
        fresh = "sqlite:" + os.path.join(folder, "fresh.sqlite")
        no_home = {k: v for k, v in os.environ.items() if k not in ("HOME", "XDG_DATA_HOME")}
        cases = [  # what, args, environment, the words of the one line
            ("a read-only file", ["--db", "sqlite:" + read_only], None, ["sqlite:", "readonly"]),
            ("a file damaged in the middle", ["--db", "sqlite:" + damaged], None, ["damaged"]),
            ("another program's file", ["--db", "sqlite:" + foreign], None, ["not a board's file"]),
            ("a file that is no database", ["--db", "sqlite:" + text], None, ["not a database"]),
            ("an unreadable site", ["--db", fresh, "--site", site], None, ["--site", "ermission denied"]),
            ("a --db in a missing folder", ["--db", "sqlite:" + os.path.join(folder, "no", "such", "b.sqlite")],
             None, ["there is no folder", os.path.join(folder, "no", "such")]),
            ("no HOME", [], no_home, ["HOME is not set"]),
            ("an empty HOME", [], dict(no_home, HOME=""), ["HOME is not set"]),
            ("a relative HOME", [], dict(no_home, HOME="home"), ["HOME is not an absolute path"]),
            ("a certificate that is not there", ["--db", fresh, "--tls", os.path.join(folder, "none.pem"),
                                                 os.path.join(folder, "none.key")], None, ["--tls"]),
        ]
        for what, args, env, words in cases:
            with self.subTest(what):
                code, lines = start(args, env=env, user=user)
                self.assertEqual(code, 2, lines)
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("zorvan-board: "), lines)
                for word in words:
                    self.assertIn(word, lines[0])
        # Nothing was made for the refused starts: no board beside the missing folder, none in
        # the working folder, and the foreign file has no board's tables added.
        self.assertFalse(os.path.exists(os.path.join(folder, "no")))
        self.assertFalse(os.path.exists(os.path.join(folder, "fresh.sqlite")))
        with sqlite3.connect(foreign) as db:
            self.assertEqual([r[0] for r in db.execute("SELECT name FROM sqlite_schema")], ["invoices"])

    def test_https_with_a_certificate_of_its_own(self):
        folder = h.scratch("zorvan-tls-")
        cert, key = h.self_signed(folder)
        trusted = ssl.create_default_context(cafile=cert)
        with h.Board(SERVER, args=["--tls", cert, key], tls=trusted) as b:
            self.assertEqual(b.request("GET", "/healthz")[0], 200)
            status, _, reply = b.submit("ann", h.key(1), corpus("flutter"))
            self.assertEqual(status, 201, reply)
            with open(b.log) as f:
                self.assertIn("listening on https://127.0.0.1:%d" % b.port, f.read())
            # The replay tool over https, through the game's client, trusting the same file.
            data = os.path.join(folder, "data")
            p = subprocess.run([TOOL, "submit", os.path.join(CORPUS, "taps.zrp"), "--board",
                                "https://127.0.0.1:%d" % b.port, "--name", "bea", "--to", data],
                               capture_output=True, timeout=60, env=dict(os.environ, SSL_CERT_FILE=cert))
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertIn(b": rank 1 of 1", p.stdout)
            # Plain http to it gets no answer, and a client that does not trust the
            # certificate gets no connection.
            plain = h.Board(SERVER)
            plain.port = b.port
            with self.assertRaises(Exception):
                plain.request("GET", "/healthz", timeout=10)
            untrusting = h.Board(SERVER, tls=ssl.create_default_context())
            untrusting.port = b.port
            with self.assertRaises(ssl.SSLError):
                untrusting.request("GET", "/healthz", timeout=10)
            self.assertEqual(b.request("GET", "/healthz")[0], 200)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
