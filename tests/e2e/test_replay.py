"""A whole race ridden with real key presses leaves a replay that zorvan-replay confirms to
the time time.txt holds; R on the title then plays it back, and any key ends it."""

import os
import re
import signal

import zorvan_e2e as e2e
from zorvan_e2e import KEYS_LINE, Config, load_png

MARKER = (560, 8, 632, 30)  # the replay's marker, yellow on black, top right
YELLOW_MARK = (255, 220, 0)
GREY = (200, 200, 200)
ROAD = (160, 100, 640, 480)  # right of the heads-up display
# A race takes about 330 s at 60 frames a second; a loaded machine draws fewer.
RACE_LIMIT = 900


class Replay(e2e.OneRun):
    @classmethod
    def setUpClass(cls):
        cls.title_picture = load_png(os.path.join(Config.assets, "グラフィック", "タイトル.png"))
        cls.tool = os.path.join(os.path.dirname(Config.binary), "zorvan-replay")
        super().setUpClass()

    @classmethod
    def on_title(cls, frame):
        return e2e.title_match(frame, cls.title_picture) > 0.99

    @classmethod
    def scenario(cls, g):
        g.find_window()
        g.focus()
        cls.first_title = g.stable_frame(e2e.title_loaded, what="the title with loading finished")
        g.press_until("space", lambda f: not cls.on_title(f), "the race to start")
        # SPACE tapped every second, two seconds past the goal, leaves the race: a race of five
        # minutes or so.
        cls.race_seconds = g.ride_race("space", RACE_LIMIT)
        cls.back_on_title = g.stable_frame(cls.on_title, what="the title after the race")
        cls.records, cls.replays, cls.verify = g.kept_race(cls.tool)
        e2e.save_artifact("title after the race", cls.back_on_title)

        cls.watching = g.press_until("r", lambda f: f.count(YELLOW_MARK, MARKER, tol=30) > 20,
                                     "the replay with its marker")
        e2e.save_artifact("watching the replay", cls.watching)
        # The road's pictures come round every 0.6 s or so: one frame taken later can match
        # the first while the replay runs, so it looks for one that differs.
        cls.still_watching = g.look_for(
            lambda f: len(cls.watching.differing(f, ROAD)) > 1000, 10, "the replay moving on")
        cls.ended = g.press_until("x", cls.on_title, "the title after a key ends the replay")
        g.signal(signal.SIGTERM)
        cls.exit_code = g.wait_exit()

    def test_the_keys_line_says_what_r_does(self):
        for frame in (self.first_title, self.back_on_title):
            grey = frame.inked(GREY, KEYS_LINE)
            self.assertGreater(len(grey), 100)
        # "R G: no run stored yet  D daily" is wider than "R replay  G ghost  D daily".
        before = max(p[0] for p in self.first_title.inked(GREY, KEYS_LINE))
        after = max(p[0] for p in self.back_on_title.inked(GREY, KEYS_LINE))
        self.assertGreater(before, after)

    def test_the_race_left_one_replay_that_verifies_to_its_time(self):
        self.assertLess(self.race_seconds, RACE_LIMIT, "the race did not end")
        time_txt = e2e.check_one_verified_race(self, self.records, self.replays, self.verify)
        name = os.path.basename(self.replays[0])
        self.assertRegex(name, r"^\d{8}-\d{6}-%d\.zrp$" % time_txt)

    def test_r_plays_the_run_until_a_key_ends_it(self):
        self.assertFalse(self.on_title(self.watching))
        self.assertGreater(self.still_watching.count(YELLOW_MARK, MARKER, tol=30), 20)
        self.assertGreater(len(self.watching.differing(self.still_watching, ROAD)),
                           1000, "the replay's road did not move")
        self.assertTrue(self.on_title(self.ended))
        self.assertEqual(self.exit_code, 0)


if __name__ == "__main__":
    e2e.main()
