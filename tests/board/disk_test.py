#!/usr/bin/env python3
"""A full disk under the SQLite file: submissions get 503 with Retry-After, /healthz 503 with
the cause (also in the log), the board stays readable and whole, and takes runs again once
there is room, /healthz turning 200 by itself.

    disk_test.py BUILD_DIR CORPUS_DIR

The disk is a small tmpfs the test mounts itself, which needs root; without it the test
says so and is skipped.
"""
import os
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import board_harness as h  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
CORPUS = os.path.abspath(sys.argv[2])
SERVER = os.path.join(BUILD, "zorvan-board")


def fill(path):
    """Writes until the disk refuses; returns the bytes written."""
    written = 0
    with open(path, "wb", buffering=0) as f:
        block = b"\0" * 4096
        try:
            while True:
                written += f.write(block)
        except OSError:
            pass
        try:
            # The last few bytes the block did not fit in.
            while f.write(b"\0"):
                written += 1
        except OSError:
            pass
    return written


class FullDiskTest(unittest.TestCase):
    def setUp(self):
        self.mount = tempfile.mkdtemp(prefix="zorvan-disk-")
        p = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m,mode=0700", "tmpfs", self.mount],
                           capture_output=True)
        if p.returncode != 0:
            os.rmdir(self.mount)
            self.skipTest("a small tmpfs cannot be mounted here (needs root): "
                          + p.stderr.decode().strip())

    def tearDown(self):
        subprocess.run(["umount", "-l", self.mount])
        os.rmdir(self.mount)

    def test_a_full_disk_is_503_and_the_board_stays_readable(self):
        with open(os.path.join(CORPUS, "flutter.zrp"), "rb") as f:
            base = f.read()
        folder = h.scratch("zorvan-board-")
        db = os.path.join(self.mount, "board.sqlite")
        with h.Board(SERVER, db="sqlite:" + db, args=["--submit-rate", "100000"], folder=folder) as b:
            first = []
            for i in range(5):
                status, _, reply = b.submit("p%d" % i, h.key(i), h.ridden_at(base, i))
                self.assertEqual(status, 201, reply)
                first.append(reply)
            board = first[0]["board"]
            filler = os.path.join(self.mount, "filler")
            fill(filler)
            # The write-ahead log may still have room for a run or two from earlier pages.
            answers = []
            for i in range(5, 60):
                status, headers, reply = b.submit("p%d" % i, h.key(i), h.ridden_at(base, i))
                answers.append((i, status, reply))
                self.assertIn(status, (201, 503), reply)
                if status == 503:
                    self.assertGreaterEqual(int(headers["Retry-After"]), 1)
                    self.assertNotIn("\n", reply["error"])
                    break
            self.assertEqual(answers[-1][1], 503, "no submission was refused on a full disk")
            taken = [i for i, status, _ in answers if status == 201]
            # Readable: the page, the overview, each run's bytes, and health.
            status, _, page = b.json("GET", "/api/boards/%s?limit=100" % board)
            self.assertEqual(status, 200)
            self.assertEqual(page["of"], 5 + len(taken))
            self.assertEqual(b.json("GET", "/api/boards")[0], 200)
            for reply in first:
                status, _, data = b.request("GET", "/api/runs/" + reply["id"])
                self.assertEqual(status, 200)
            refused = answers[-1][0]
            self.assertEqual(b.request("GET", "/api/runs/" + h.run_id(h.ridden_at(base, refused)))[0], 404)
            status, _, why = b.request("GET", "/healthz")
            self.assertEqual((status, why), (503, b"writes fail: sqlite: committing a run: the disk is full\n"))
            with open(b.log) as f:
                self.assertIn("healthz: 503: writes fail: sqlite: committing a run: the disk is full", f.read())
            # Room again: /healthz turns 200 without a submission (its own write goes in),
            # then runs are taken again, the refused one too.
            os.remove(filler)
            deadline = time.monotonic() + 20
            while b.request("GET", "/healthz")[0] != 200:
                self.assertLess(time.monotonic(), deadline, "/healthz stayed 503 with room on the disk")
                time.sleep(0.1)
            status, _, reply = b.submit("p%d" % refused, h.key(refused), h.ridden_at(base, refused))
            self.assertEqual(status, 201, reply)
            self.assertEqual(reply["of"], 6 + len(taken))
        check = sqlite3.connect("file:%s?mode=ro" % db, uri=True)
        try:
            self.assertEqual(check.execute("PRAGMA integrity_check").fetchone()[0], "ok")
            self.assertEqual(check.execute("SELECT count(*) FROM runs").fetchone()[0], 6 + len(taken))
        finally:
            check.close()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
