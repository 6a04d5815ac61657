"""Records on the title, Alt+Enter between full screen and a window, and the window's
close button: one run of the game."""

import os

import zorvan_e2e as e2e
from zorvan_e2e import RED, TEXT_LINE, Config, load_png
from zorvan_e2e import title_loaded as loaded

CELL = 8  # the 16-px font's advance
PREFIX = len("High Time ")


def changed_cells(a, b):
    """Which characters of the best-time line differ between two frames."""
    return sorted({(x - 30) // CELL for x, _ in a.differing(b, TEXT_LINE)})


class WindowAndRecords(e2e.OneRun):
    @classmethod
    def setUpClass(cls):
        cls.title_picture = load_png(os.path.join(Config.assets, "グラフィック", "タイトル.png"))
        super().setUpClass()

    @classmethod
    def scenario(cls, g):
        g.find_window()
        g.focus()
        cls.full_geometry = g.geometry()
        cls.lines = {None: g.stable_frame(loaded, what="the title with loading finished")}

        # The title reads the record file every frame, so editing it shows at once.
        for text in cls.RECORDS:
            g.show_records(text)
            cls.lines[text] = g.stable_frame(loaded, what=f"the title for {text!r}")
            e2e.save_artifact("title " + repr(text), cls.lines[text])
        cls.final_records = cls.RECORDS[-1]

        g.press("alt", "Return")
        cls.windowed_geometry = g.settled_geometry(lambda geo: geo[2:] == (640, 480),
                                                   "a 640x480 window")
        cls.windowed_title = g.stable_frame(loaded, what="the title in a window")
        e2e.save_artifact("windowed title", cls.windowed_title)

        g.focus()
        g.press_until("space", lambda f: f.match(cls.title_picture) < 0.5, "the race in a window")
        cls.windowed_race = g.moving()

        g.press("alt", "Return")
        cls.back_geometry = g.settled_geometry(lambda geo: geo[2:] != (640, 480),
                                               "full screen again")
        cls.full_race = g.moving()
        e2e.save_artifact("full race", cls.full_race[-1])

        g.close_window()
        cls.exit_code = g.wait_exit()

    # Best times the title must show for each file content, in the order written.
    RECORDS = [
        "4000\n2000\n3000\n",  # 00:33:20
        "2000\n",              # the same best alone
        "5000\n2001",          # 00:33:21, the last line without its line break
        "36001\n99999\n",      # all over ten minutes: 10:00:00
        "",                    # empty: 10:00:00
    ]

    def test_best_of_the_records_is_shown(self):
        none = self.lines[None]
        self.assertTrue(none.inked(RED, TEXT_LINE))
        # 10:00:00 -> 00:33:20: the tens of minutes, both seconds digits, the frames' tens.
        self.assertEqual(changed_cells(none, self.lines["4000\n2000\n3000\n"]),
                         [PREFIX + 0, PREFIX + 3, PREFIX + 4, PREFIX + 6])
        # Only the best counts: the same best alone draws the same line.
        self.assertEqual(changed_cells(self.lines["4000\n2000\n3000\n"], self.lines["2000\n"]),
                         [])
        # One frame more: only the last digit changes.
        self.assertEqual(changed_cells(self.lines["2000\n"], self.lines["5000\n2001"]),
                         [PREFIX + 7])
        # Times of ten minutes and more, or none at all, show as 10:00:00.
        self.assertEqual(changed_cells(none, self.lines["36001\n99999\n"]), [])
        self.assertEqual(changed_cells(none, self.lines[""]), [])

    def test_records_change_only_the_line(self):
        for text, frame in self.lines.items():
            with self.subTest(records=text):
                self.assertGreater(e2e.title_match(frame, self.title_picture), 0.99)

    def test_alt_enter_makes_a_640_by_480_window_showing_the_same_picture(self):
        self.assertEqual(self.full_geometry, (0, 0, e2e.DISPLAY_W, e2e.DISPLAY_H))
        x, y, w, h = self.windowed_geometry
        self.assertEqual((w, h), (640, 480))
        # Centred on the display, give or take the window manager's frame.
        self.assertLess(abs(x + w // 2 - e2e.DISPLAY_W // 2), 40)
        self.assertLess(abs(y + h // 2 - e2e.DISPLAY_H // 2), 40)
        # The same renderer, unscaled now: the same frame as full screen showed.
        self.assertGreater(self.windowed_title.match(self.lines[""], tol=8), 0.999)

    def test_the_game_keeps_drawing_in_both_modes(self):
        for name, frames in (("windowed", self.windowed_race), ("full screen", self.full_race)):
            with self.subTest(name):
                self.assertLess(frames[0].match(self.title_picture), 0.5)
                self.assertLess(frames[0].match(frames[1]), 0.95, "the road stands")

    def test_the_window_is_made_once(self):
        # The id first seen is the window throughout: it was never made again.
        self.assertEqual(self.shown.by_owner_of(self.game.window), [self.game.window])

    def test_alt_enter_again_returns_to_full_screen(self):
        self.assertEqual(self.back_geometry, (0, 0, e2e.DISPLAY_W, e2e.DISPLAY_H))

    def test_close_button_exits_cleanly_without_a_record(self):
        self.assertEqual(self.exit_code, 0, self.game.exit_stderr[-3000:])
        with open(self.game.records_path) as f:
            self.assertEqual(f.read(), self.final_records)


if __name__ == "__main__":
    e2e.main()
