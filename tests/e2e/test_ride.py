"""The title's other keys in the real game: G races a stored run's ghost, D starts the daily
race, and thirty seconds without a key play the demo; each shows its box at the top right."""

import os
import shutil
import time
import unittest

import zorvan_e2e as e2e
from zorvan_e2e import Config

BOX = (480, 8, 632, 56)  # the race's boxes at the top right: the gap, the day, the marker
GREEN_OR_RED = ((96, 255, 128), (255, 96, 96))
ORANGE = (255, 160, 0)
YELLOW_MARK = (255, 220, 0)
CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "replay", "corpus")


class Ride(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = e2e.XServer()
        cls.addClassCleanup(cls.x.close)

    def start(self, stored=None):
        g = e2e.Game(Config.binary, Config.assets, self.x)
        self.addCleanup(g.close)
        if stored:
            os.makedirs(os.path.join(g.dir, "replays"))
            shutil.copy(os.path.join(CORPUS, stored), os.path.join(g.dir, "replays", stored))
        g.find_window()
        g.focus()
        g.stable_frame(e2e.title_loaded, what="the title with loading finished")
        return g

    def test_g_races_the_ghost_of_the_stored_run(self):
        g = self.start("taps.zrp")
        frame = g.press_until("g", lambda f: any(f.count(c, BOX, tol=40) > 20 for c in GREEN_OR_RED),
                              "the ghost's gap")
        e2e.save_artifact("ghost race", frame)
        g.close_window()
        self.assertEqual(g.wait_exit(), 0)

    def test_d_starts_the_daily_race(self):
        g = self.start()
        frame = g.press_until("d", lambda f: f.count(ORANGE, BOX, tol=40) > 20, "the day's box")
        e2e.save_artifact("daily race", frame)
        g.close_window()
        self.assertEqual(g.wait_exit(), 0)
        self.assertFalse(os.path.exists(g.records_path), "a daily race wrote time.txt")

    def test_thirty_idle_seconds_show_the_demo(self):
        g = self.start()
        started = time.monotonic()
        frame = g.wait_frame(lambda f: f.count(YELLOW_MARK, BOX, tol=30) > 20, timeout=90,
                             what="the demo's marker")
        self.assertGreater(time.monotonic() - started, 25)
        e2e.save_artifact("demo", frame)
        g.close_window()
        self.assertEqual(g.wait_exit(), 0)


if __name__ == "__main__":
    e2e.main()
