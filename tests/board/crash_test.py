#!/usr/bin/env python3
"""kill -9 of the server with submissions in flight: after a restart on the same database,
every run that got a 201 is on its board with its bytes, nothing that was not sent is
there, and each player's entry is the best of their kept runs.

    crash_test.py BUILD_DIR CORPUS_DIR [DB]

DB is a --db value (the default: an SQLite file in a temporary folder).
"""
import os
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import board_harness as h  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
CORPUS = os.path.abspath(sys.argv[2])
DB = sys.argv[3] if len(sys.argv) > 3 else None
SERVER = os.path.join(BUILD, "zorvan-board")
BASES = ["flutter", "zigzag-taps", "taps", "seed-max", "straight", "both"]
PLAYERS = 12


class CrashTest(unittest.TestCase):
    def test_kill_9_with_submissions_in_flight(self):
        runs = []  # (player, bytes)
        for i in range(400):
            with open(os.path.join(CORPUS, BASES[i % len(BASES)] + ".zrp"), "rb") as f:
                runs.append((i % PLAYERS, h.ridden_at(f.read(), 1000 + i)))
        board = h.Board(SERVER, db=DB, args=["--workers", "4", "--submit-rate", "100000"])
        board.start()
        acked, sent, lock = {}, set(), threading.Lock()
        next_run = [0]
        stop = threading.Event()

        def sender():
            while not stop.is_set():
                with lock:
                    i = next_run[0]
                    next_run[0] += 1
                if i >= len(runs):
                    return
                player, data = runs[i]
                with lock:
                    sent.add(i)
                try:
                    status, _, reply = board.submit("p%d" % player, h.key(player), data)
                except (OSError, ValueError):
                    continue  # in flight when the server died
                if status in (200, 201):
                    with lock:
                        acked[i] = reply
                        kill_now = len(acked) == 40
                    # Killed by the sender of the 40th acknowledged run, the others' runs in
                    # flight: a watcher thread could be kept off the processor until all
                    # 400 had gone in.
                    if kill_now:
                        board.kill()
                        stop.set()

        threads = [threading.Thread(target=sender) for _ in range(12)]
        for t in threads:
            t.start()
        if not stop.wait(30):
            board.kill()
            stop.set()
        for t in threads:
            t.join(30)
        self.assertGreaterEqual(len(acked), 40, "too few runs acknowledged before the kill")
        self.assertLess(len(sent), len(runs), "every run went in before the kill")

        board.start()
        try:
            # Each run by its id (a hash of its bytes): acknowledged ones kept whole, runs
            # never sent absent, those in flight either.
            kept = {}
            for i, (player, data) in enumerate(runs):
                status, _, stored = board.request("GET", "/api/runs/" + h.run_id(data))
                if i in acked:
                    self.assertEqual(acked[i]["id"], h.run_id(data))
                    self.assertEqual((status, stored), (200, data), "acknowledged run %d lost" % i)
                elif i not in sent:
                    self.assertEqual(status, 404, "run %d was never sent but is kept" % i)
                else:
                    self.assertIn(status, (200, 404))
                if status == 200:
                    kept[i] = acked[i] if i in acked else None
            print("runs sent %d, acknowledged %d, kept after the restart %d"
                  % (len(sent), len(acked), len(kept)))
            # Each player's entry is the best of their kept runs, and the boards count them.
            times = {}
            for i in kept:
                player, data = runs[i]
                times.setdefault(BASES[i % len(BASES)], []).append((player, i))
            overview = board.json("GET", "/api/boards")[2]
            runs_on = {l["board"]: l["runs"] for l in overview["layouts"]}
            reference = {}
            for i in acked:
                reference[BASES[i % len(BASES)]] = acked[i]
            for base, kept_here in times.items():
                if base not in reference:
                    continue  # no acknowledged run tells this board's name and time
                ref = reference[base]
                status, _, page = board.json("GET", "/api/boards/%s?limit=100" % ref["board"])
                self.assertEqual(status, 200)
                players = {"p%d" % p for p, _ in kept_here}
                self.assertEqual({e["name"] for e in page["entries"]}, players, base)
                self.assertEqual(page["of"], len(players))
                # Every run of a base rides to one time, so each entry has it.
                self.assertEqual({e["time"] for e in page["entries"]}, {ref["time"]})
                self.assertEqual(runs_on[ref["board"]], len(kept_here), base)
            status, _, _ = board.request("GET", "/healthz")
            self.assertEqual(status, 200)
        finally:
            board.stop()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
