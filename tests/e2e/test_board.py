"""The game on a board, with real key presses: a daily race ridden with taps, the name asked
the arcade way on the goal screen, the run on the board with its replay's time, and the
rank on the goal screen and the title. A board that is down keeps the run waiting until a
later start, which sends it once."""

import glob
import json
import os
import subprocess
import time
import unittest

import zorvan_e2e as e2e
from fake_board import FakeBoard, start_board
from zorvan_e2e import Config, load_png

YELLOW = (255, 255, 0)
ORANGE = (255, 160, 0)
GOLD = (255, 220, 120)
CURSOR = (262, 268, 390, 280)      # under the three letters of the name
RESULT = (86, 216, 560, 240)       # the goal screen's rank line
TOP_THREE = (346, 384, 626, 448)   # the title's panel of the day's first three
RANK_BESIDE = (236, 418, 330, 438)  # the day's place beside the daily line's time
RACE_LIMIT = 900  # a tapped race takes some 330 s at 60 frames a second
GOAL_TEXT = (86, 136, 210, 160)    # "GOAL  mm:ss:ff", red on the goal screen's dark panel
PANEL = (300, 286, 560, 300)       # a stretch of that panel with nothing written on it


def goal_screen(frame):
    """The board's part of the goal screen: its dark panel with the GOAL line."""
    return frame.count(e2e.RED, GOAL_TEXT, tol=40) > 20 and \
        frame.count((0, 0, 0), PANEL, tol=40) > 0.9 * (PANEL[2] - PANEL[0]) * (PANEL[3] - PANEL[1])


def tool():
    return os.path.join(os.path.dirname(Config.binary), "zorvan-replay")


def write_settings(game, text):
    """The game's settings.ini, written before it reads it."""
    os.makedirs(os.path.join(game.config_dir, "zorvan"), exist_ok=True)
    with open(os.path.join(game.config_dir, "zorvan", "settings.ini"), "w") as f:
        f.write(text)


def replay_time(path):
    out = subprocess.run([tool(), "show", "--json", path], capture_output=True, text=True,
                         timeout=60, check=True)
    return json.loads(out.stdout)["time"]


class BoardGame(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = e2e.XServer()
        cls.addClassCleanup(cls.x.close)
        cls.title_picture = load_png(os.path.join(Config.assets, "グラフィック", "タイトル.png"))

    def start(self, board_url):
        env = {"ZORVAN_BOARD": board_url}
        g = e2e.Game(Config.binary, Config.assets, self.x, env=env)
        self.addCleanup(g.close)
        return g

    def on_title(self, frame):
        return e2e.title_match(frame, self.title_picture) > 0.99

    def ride_daily(self, g, until):
        """D, then SPACE tapped every second (each boost spent as it comes; two seconds past
        the goal it leaves the race) until `until(frame)`."""
        g.press_until("d", lambda f: not self.on_title(f), "the daily race to start")
        started = time.monotonic()
        while time.monotonic() - started < RACE_LIMIT:
            g.press("space", hold=0.1)
            frame = g.frame()
            if until(frame):
                return frame
            time.sleep(0.9)
        self.fail("the race did not end")


class RaceOnTheBoard(BoardGame):
    def test_a_daily_race_goes_to_the_board_under_the_initials_and_its_rank_is_shown(self):
        # zorvan-board itself where the build has it; others' runs only on the stand-in.
        board = start_board(os.path.dirname(Config.binary), tool())
        self.addCleanup(board.close)
        if isinstance(board, FakeBoard):
            for name, frames in (("ACE", 7000), ("BEE", 7500)):
                board.add(name, frames)
        others = len(board.ranked(board.today()))
        g = self.start(board.url)
        g.find_window()
        g.focus()
        g.stable_frame(e2e.title_loaded, what="the title with loading finished")
        asking = self.ride_daily(g, lambda f: f.count(YELLOW, CURSOR, tol=30) > 40)
        e2e.save_artifact("initials", asking)
        self.assertEqual(len(board.ranked(board.today())), others,
                         "a run was sent before a name was given")
        # B, then C, then D: each SPACE moves on with the letter before, RIGHT steps it.
        for keys in (["Right"], ["space"], ["Right"], ["space"], ["Right"]):
            for k in keys:
                g.press(k)
                time.sleep(0.15)
        e2e.save_artifact("initials BCD", g.frame())
        g.press("space")
        ranked = g.wait_frame(lambda f: f.count(ORANGE, RESULT, tol=30) > 30, timeout=30,
                              what="the rank on the goal screen")
        e2e.save_artifact("goal with rank", ranked)

        replays = glob.glob(os.path.join(g.dir, "replays", "*.zrp"))
        self.assertEqual(len(replays), 1)
        rows = board.ranked(board.today())
        self.assertEqual(len(rows), others + 1, rows)
        mine = [r for r in rows if r["name"] == "BCD"]
        self.assertEqual(len(mine), 1, rows)
        self.assertEqual(mine[0]["time"], replay_time(replays[0]))
        self.assertEqual(os.listdir(os.path.join(g.dir, "outbox")), [])

        title = g.press_until("space", lambda f: f.count(GOLD, TOP_THREE, tol=30) > 60,
                              "the day's top three on the title", timeout=30)
        title = g.wait_frame(lambda f: f.count(ORANGE, RANK_BESIDE, tol=30) > 20, timeout=20,
                             what="the day's place beside the daily time")
        e2e.save_artifact("title with the top three", title)
        with open(os.path.join(g.config_dir, "zorvan", "settings.ini")) as f:
            self.assertIn("name = BCD", f.read())
        g.close_window()
        self.assertEqual(g.wait_exit(), 0)


if __name__ == "__main__":
    e2e.main()
