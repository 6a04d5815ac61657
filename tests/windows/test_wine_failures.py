"""zorvan.exe under Wine when something is wrong: with its pictures gone it still plays, and
when it cannot open a window it says why in a message box and in zorvan.log, and exits 1."""

import os

import wine_e2e
import zorvan_e2e as e2e
from zorvan_e2e import RED, TEXT_LINE

WAIT = 60  # at most, for what the game shows: Wine's first start of a program is slow


class WithoutPictures(wine_e2e.WineRun):
    without = ("グラフィック",)

    @classmethod
    def scenario(cls, g):
        g.find_window(timeout=WAIT)
        g.focus()
        cls.title = g.stable_frame(e2e.title_loaded, timeout=WAIT,
                                   what="the title's text with loading finished")
        # The race's clock and gauge show it has started and goes on.
        cls.race = g.press_until("space", lambda f: not f.inked(RED, TEXT_LINE),
                                 "the race to start", timeout=WAIT)
        cls.later = g.look_for(lambda f: f.data != cls.race.data, timeout=WAIT,
                               what="a later frame of the race")
        g.close_window()
        cls.exit_code = g.wait_exit(timeout=WAIT)

    def test_the_title_shows_its_text_on_black(self):
        self.assertTrue(self.title.inked(RED, TEXT_LINE))
        self.assertEqual(self.title.mean((0, 0, 640, 300)), (0, 0, 0))

    def test_the_race_runs_and_the_window_closes_cleanly(self):
        self.assertNotEqual(self.race.data, self.later.data)
        self.assertEqual(self.exit_code, 0, self.game.exit_stderr[-3000:])


class WithoutVideo(wine_e2e.WineRun):
    env = {"SDL_VIDEODRIVER": "none_such"}

    @classmethod
    def scenario(cls, g):
        g.find_window(timeout=WAIT)  # the message box bears the game's name

        def box():
            x, y, w, h = g.geometry()
            shot = g.x.screenshot().crop(x, y, w, h)
            return shot if shot.mean()[0] > 0 else None
        cls.box = e2e.wait_for("the box to be drawn", box, timeout=WAIT)
        e2e.save_artifact("start-up failure", cls.box)
        log = os.path.join(g.dir, "zorvan.log")

        def logged():
            if os.path.isfile(log):
                with open(log, "rb") as f:
                    return f.read()
            return None
        cls.log = e2e.wait_for("zorvan.log", logged, timeout=WAIT)
        g.focus()
        g.press("Return")
        cls.exit_code = g.wait_exit(timeout=WAIT)

    def test_says_why_in_a_box_and_in_the_log_and_exits_with_1(self):
        self.assertEqual(self.exit_code, 1, self.game.exit_stderr[-3000:])
        lines = self.log.decode().split("\r\n")
        self.assertEqual(lines[1:], [""], self.log)  # one line, ended as Windows ends it
        self.assertRegex(lines[0], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d zorvan: cannot open a window: ")
        self.assertFalse(os.path.exists(self.game.records_path))


if __name__ == "__main__":
    wine_e2e.main()
