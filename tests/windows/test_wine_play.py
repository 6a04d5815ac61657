"""zorvan.exe under Wine, the way a player meets it: full screen with the title picture and
its tune, the best of a time.txt written on Windows (CR LF), Alt+Enter to a 640 by 480
window, a race started with SPACE and steered left, and the window's close button."""

import os

import wine_e2e
import zorvan_e2e as e2e
from zorvan_e2e import RED, TEXT_LINE, Sprite, load_png

CELL = 8  # the 16-px font's advance
PREFIX = len("High Time ")
WAIT = 60  # at most, for what the game shows: Wine's first start of a program is slow


def changed_cells(a, b):
    """Which characters of the best-time line differ between two frames."""
    return sorted({(x - 30) // CELL for x, _ in a.differing(b, TEXT_LINE)})


class Play(wine_e2e.WineRun):
    records = "4000\r\n2000\r\n3000\r\n"  # 00:33:20, as Notepad would have saved it

    @classmethod
    def scenario(cls, g):
        pictures = os.path.join(g.dir, "グラフィック")
        cls.title_picture = load_png(os.path.join(pictures, "タイトル.png"))
        cls.left = Sprite(os.path.join(pictures, "バイクマソ左傾き.png"))
        cls.upright = Sprite(os.path.join(pictures, "バイクマソ.png"))
        cls.right = Sprite(os.path.join(pictures, "バイクマソ右傾き.png"))
        g.find_window(timeout=WAIT)
        g.focus()
        cls.first_geometry = g.geometry()
        loaded = e2e.title_loaded
        cls.title = g.stable_frame(loaded, timeout=WAIT, what="the title with loading finished")
        e2e.save_artifact("title", cls.title)
        cls.tune = g.wait_sound(True, timeout=WAIT)  # SDL's disk driver records what plays
        # The title reads the file every frame: rewritten, it shows the new best at once.
        g.show_records("4000\n2000\n3000\n", timeout=WAIT)
        cls.title_lf = g.stable_frame(loaded, timeout=WAIT, what="the title for LF records")
        g.show_records("", timeout=WAIT)
        cls.title_none = g.stable_frame(loaded, timeout=WAIT, what="the title with no record")

        g.press("alt", "Return")
        cls.windowed_geometry = g.settled_geometry(lambda geo: geo[2:] == (640, 480),
                                                   "a 640x480 window", timeout=WAIT)
        cls.windowed_title = g.stable_frame(loaded, timeout=WAIT, what="the title in a window")
        e2e.save_artifact("windowed title", cls.windowed_title)

        g.focus()
        cls.race = g.press_until("space", lambda f: f.match(cls.title_picture) < 0.5,
                                 "the race to start", timeout=WAIT)
        cls.road = g.moving(timeout=WAIT)
        # 1/30 of the half-road a frame: 30 frames reach x = -1, 300 px left of centre.
        cls.leaning = g.press_until("Left", lambda f: cls.left.match(f, 20, 380) > 0.8,
                                    "the rider leaning at the left edge", timeout=WAIT)
        e2e.save_artifact("race, leaning left", cls.leaning)

        # Read only by the title and at a race's start: gone now, it stays gone unless the
        # game writes a record.
        os.remove(g.records_path)
        g.close_window()
        cls.exit_code = g.wait_exit(timeout=WAIT)

    def test_starts_full_screen_showing_the_title_picture(self):
        self.assertEqual(self.first_geometry, (0, 0, e2e.DISPLAY_W, e2e.DISPLAY_H))
        self.assertGreater(e2e.title_match(self.title, self.title_picture), 0.99)

    def test_the_title_tune_plays(self):
        self.assertIsNotNone(self.tune, "the title stayed silent")

    def test_the_title_shows_the_best_of_a_crlf_file(self):
        self.assertTrue(self.title.inked(RED, TEXT_LINE))
        # 00:33:20 -> 10:00:00: the tens of minutes, both seconds digits, the frames' tens.
        self.assertEqual(changed_cells(self.title, self.title_none),
                         [PREFIX + 0, PREFIX + 3, PREFIX + 4, PREFIX + 6])
        self.assertEqual(changed_cells(self.title, self.title_lf), [])

    def test_alt_enter_makes_a_640_by_480_window_showing_the_same_picture(self):
        x, y, w, h = self.windowed_geometry
        self.assertLess(abs(x + w // 2 - e2e.DISPLAY_W // 2), 40)
        self.assertLess(abs(y + h // 2 - e2e.DISPLAY_H // 2), 40)
        self.assertGreater(self.windowed_title.match(self.title_none, tol=8), 0.999)

    def test_space_starts_the_race_and_the_road_moves(self):
        first, later = self.road
        self.assertLess(first.match(self.title_picture), 0.5)
        self.assertLess(first.match(later), 0.95, "the road stands")

    def test_left_steers_the_rider_to_the_left_edge(self):
        # The wait found the leaning picture there; neither other pose is what was drawn.
        self.assertLess(self.upright.match(self.leaning, 20, 380), 0.6)
        self.assertLess(self.right.match(self.leaning, 20, 380), 0.6)

    def test_closing_the_window_exits_cleanly_without_a_record(self):
        self.assertEqual(self.exit_code, 0, self.game.exit_stderr[-3000:])
        self.assertFalse(os.path.exists(self.game.records_path))


if __name__ == "__main__":
    wine_e2e.main()
