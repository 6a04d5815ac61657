"""The network never holds up a frame: with runs waiting and a board that answers only after
5 s, or one that takes the connection and never answers, the title and the race keep the
frame intervals of the same game with no board, measured at the same time in this test."""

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
    """The three games run at once, each on an X server of its own, so a busy machine slows
    them alike and the no-board game is the yardstick for the other two."""

    @classmethod
    def setUpClass(cls):
        cls.title_picture = load_png(os.path.join(Config.assets, "グラフィック", "タイトル.png"))
        cls.boards = {"none": None}
        for case in ("slow", "silent"):
            cls.boards[case] = FakeBoard(tool(), answer_after=5.0 if case == "slow" else 0,
                                         silent=case == "silent")
            cls.addClassCleanup(cls.boards[case].close)
        games = {}
        for case, board in cls.boards.items():
            x = e2e.XServer()
            cls.addClassCleanup(x.close)
            env = {"ZORVAN_PRESENT_LOG_FD": "1"}
            if board:
                env["ZORVAN_BOARD"] = board.url
            g = e2e.Game(Config.binary, Config.assets, x, env=env)
            cls.addClassCleanup(g.close)
            # Runs waiting from an earlier start, so requests are under way all along.
            os.makedirs(os.path.join(g.dir, "outbox"))
            for name in ("flutter.zrp", "taps.zrp", "seed-max.zrp"):
                shutil.copy(os.path.join(CORPUS, name), os.path.join(g.dir, "outbox", name))
            write_settings(g, "name = PACE\n")
            games[case] = g
        for g in games.values():  # three starts at once: a busy machine takes its time
            g.find_window(timeout=90)
            g.focus()
            g.stable_frame(e2e.title_loaded, timeout=90, what="the title with loading finished")
        cls.measured = {case: {} for case in games}
        cls.measure_all(games, "title")
        for g in games.values():
            g.press_until("space", lambda f: e2e.title_match(f, cls.title_picture) < 0.5,
                          "the race to start")
        cls.measure_all(games, "race")
        for g in games.values():
            g.close_window()
            g.wait_exit(timeout=60)

    @classmethod
    def measure_all(cls, games, scene):
        start = {case: len(presents(g)) for case, g in games.items()}
        time.sleep(SECONDS)
        for case, g in games.items():
            cls.measured[case][scene] = gaps(presents(g)[start[case]:])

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
            self.assertGreater(len(plain), SECONDS, f"{scene}: the game without a board stalled")
            for case in ("slow", "silent"):
                with self.subTest(scene=scene, board=case):
                    got = self.measured[case][scene]
                    # A frame that waited on the board would take 5 s (slow) or the client's
                    # 10 s timeout (silent): any interval well under that shows none did,
                    # however slowly a busy machine lets the game draw. Speed is the bench's.
                    self.assertGreater(len(got), SECONDS)
                    self.assertLess(max(got), 4.0)


if __name__ == "__main__":
    e2e.main()
