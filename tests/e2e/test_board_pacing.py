"""The network never holds up a frame: with runs waiting and a board that answers only after
5 s, or one that takes the connection and never answers, the title and the race keep the
frame intervals of the same game with no board, measured here in one run of the test."""

import os
import shutil
import statistics
import sys
import time
import unittest

import zorvan_e2e as e2e
from fake_board import FakeBoard
from test_board import tool, write_settings
from zorvan_e2e import Config, load_png

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "replay", "corpus")
SECONDS = 6


def presents(game):
    """Seconds of each present logged so far (ZORVAN_PRESENT_LOG_FD)."""
    with open(os.path.join(game.top, "stdout.txt")) as f:
        rows = [line.split() for line in f if line.strip()]
    return [int(ns) / 1e9 for n, ns in rows if n.isdigit()]


def gaps(stamps):
    return [b - a for a, b in zip(stamps, stamps[1:])]


class Pacing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = e2e.XServer()
        cls.addClassCleanup(cls.x.close)
        cls.title_picture = load_png(os.path.join(Config.assets, "グラフィック", "タイトル.png"))
        cls.measured = {}
        cls.boards = {}
        for case in ("none", "slow", "silent"):
            board = None
            if case != "none":
                board = FakeBoard(tool(), answer_after=5.0 if case == "slow" else 0,
                                  silent=case == "silent")
                cls.addClassCleanup(board.close)
            cls.boards[case] = board
            cls.measured[case] = cls.measure(board)

    @classmethod
    def measure(cls, board):
        env = {"ZORVAN_PRESENT_LOG_FD": "1"}
        if board:
            env["ZORVAN_BOARD"] = board.url
        g = e2e.Game(Config.binary, Config.assets, cls.x, env=env)
        try:
            # Runs waiting from an earlier start, so requests are under way all along.
            os.makedirs(os.path.join(g.dir, "outbox"))
            for name in ("flutter.zrp", "taps.zrp", "seed-max.zrp"):
                shutil.copy(os.path.join(CORPUS, name), os.path.join(g.dir, "outbox", name))
            write_settings(g, "name = PACE\n")
            g.find_window()
            g.focus()
            g.stable_frame(e2e.title_loaded, what="the title with loading finished")
            start = len(presents(g))
            time.sleep(SECONDS)
            title = presents(g)[start:]
            g.press_until("space", lambda f: e2e.title_match(f, cls.title_picture) < 0.5,
                          "the race to start")
            start = len(presents(g))
            time.sleep(SECONDS)
            race = presents(g)[start:]
            g.close_window()
            g.wait_exit(timeout=60)
            return {"title": gaps(title), "race": gaps(race)}
        finally:
            g.close()

    def test_requests_were_under_way_while_the_frames_were_measured(self):
        for case in ("slow", "silent"):
            self.assertGreater(self.boards[case].asked, 0, case)

    def test_the_frame_intervals_stay_as_without_a_board(self):
        for case, scenes in self.measured.items():
            for scene, got in scenes.items():
                if got:
                    print(f"{case} board, {scene}: {len(got) + 1} frames, interval mean "
                          f"{statistics.mean(got) * 1000:.2f} ms, max {max(got) * 1000:.2f} ms",
                          file=sys.stderr)
        for scene in ("title", "race"):
            plain = self.measured["none"][scene]
            self.assertGreater(len(plain), SECONDS * 30, f"{scene}: too few frames without a board")
            for case in ("slow", "silent"):
                with self.subTest(scene=scene, board=case):
                    got = self.measured[case][scene]
                    # A frame that waited on the board would take seconds; a busy machine
                    # stretches a frame by tens of milliseconds at most.
                    self.assertLess(max(got), max(max(plain) * 3, 0.25))
                    self.assertGreater(len(got), len(plain) * 0.9)
                    self.assertLess(statistics.mean(got), statistics.mean(plain) * 1.1 + 0.001)


if __name__ == "__main__":
    e2e.main()
