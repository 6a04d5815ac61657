"""How the game starts without a display or without a sound device, and stops on SIGINT."""

import os
import signal
import unittest

import zorvan_e2e as e2e
from zorvan_e2e import Config, Game, XServer, load_png


def unused_display():
    n = 90
    while os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
        n += 1
    return f":{n}"


class WithoutDisplay(unittest.TestCase):
    def test_exits_with_1_and_one_line_saying_why(self):
        for name, env in (("no DISPLAY", {}), ("no server there", {"DISPLAY": unused_display()})):
            with self.subTest(name), Game(Config.binary, Config.assets, env=env,
                                          audio=False) as g:
                self.assertEqual(g.wait_exit(), 1)
                lines = g.stderr_text().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("zorvan: "), lines)
                self.assertIn("window", lines[0])
                self.assertFalse(os.path.exists(g.records_path))


class WithoutSoundDevice(unittest.TestCase):
    """Also the one run with no window manager (nobody but the game makes the window cover
    the display, and the window is focused by hand) and without OpenGL (the game draws in
    software)."""

    def test_plays_silently_and_stops_on_sigint(self):
        title_picture = load_png(os.path.join(Config.assets, "グラフィック", "タイトル.png"))
        with XServer(wm=False) as x, e2e.WindowsShown(x.display) as shown, \
                Game(Config.binary, Config.assets, x, audio=False,
                     env={"SDL_AUDIODRIVER": "none_such",
                          "SDL_OPENGL_LIBRARY": "/nonexistent/libGL.so.1"}) as g:
            g.find_window()
            self.assertEqual(shown.by_owner_of(g.window), [g.window])
            g.focus()
            e2e.wait_for("the window to cover the display", lambda: g.geometry() == (
                0, 0, e2e.DISPLAY_W, e2e.DISPLAY_H), timeout=20)
            title = g.stable_frame(e2e.title_loaded, what="the title with loading finished")
            e2e.save_artifact("silent title", title)
            self.assertGreater(e2e.title_match(title, title_picture), 0.99)
            g.press_until("space", lambda f: f.match(title_picture) < 0.5, "the race to start")
            first, later = g.moving()
            self.assertLess(first.match(later), 0.95, "the race does not run")
            g.signal(signal.SIGINT)
            self.assertEqual(g.wait_exit(), 0, g.exit_stderr[-3000:])
            self.assertFalse(os.path.exists(g.records_path))
            self.assertFalse(os.path.exists(g.audio_path))


if __name__ == "__main__":
    e2e.main()
