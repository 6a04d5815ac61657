"""ESC on the title opens Options, where steering is moved to A and D and boost to W with
real key presses; they are kept in settings.ini. A whole race ridden with them leaves a
replay that zorvan-replay, which knows only the default keys, confirms; the arrows no longer
steer."""

import os
import shutil
import signal
import subprocess
import tempfile
import time

import zorvan_e2e as e2e
from zorvan_e2e import Config, Sprite, load_png

OPTIONS_HEADING = (280, 40, 360, 60)  # "OPTIONS", yellow, centred at the top
PROMPT_EDGE = (90, 180, 550, 181)     # the prompt box's orange top edge
VALUE_CELL = (330, 96, 470, 116)      # steer left's key, at (330, 98)
ORANGE = (255, 160, 0)
# A race takes about 330 s at 60 frames a second; a loaded machine draws fewer.
RACE_LIMIT = 900


def options_shown(frame):
    return len(frame.inked(e2e.YELLOW, OPTIONS_HEADING)) > 40


def prompt_shown(frame):
    return frame.count(ORANGE, PROMPT_EDGE, tol=40) > 400


class Options(e2e.OneRun):
    @classmethod
    def setUpClass(cls):
        assets = os.path.join(Config.assets, "グラフィック")
        cls.title_picture = load_png(os.path.join(assets, "タイトル.png"))
        cls.upright = Sprite(os.path.join(assets, "バイクマソ.png"))
        cls.left = Sprite(os.path.join(assets, "バイクマソ左傾き.png"))
        cls.tool = os.path.join(os.path.dirname(Config.binary), "zorvan-replay")
        cls.config = tempfile.mkdtemp(prefix="zorvan-e2e-config-")
        cls.addClassCleanup(shutil.rmtree, cls.config, ignore_errors=True)
        cls.x = e2e.XServer()
        cls.addClassCleanup(cls.x.close)
        cls.game = e2e.Game(Config.binary, Config.assets, cls.x,
                            env={"XDG_CONFIG_HOME": cls.config})
        cls.addClassCleanup(cls.game.close)
        cls.scenario(cls.game)

    @classmethod
    def on_title(cls, frame):
        return e2e.title_match(frame, cls.title_picture) > 0.99

    @classmethod
    def value_width(cls, frame):
        ink = frame.inked(e2e.YELLOW, VALUE_CELL)
        return max(p[0] for p in ink) - VALUE_CELL[0] if ink else 0

    @classmethod
    def rebind(cls, g, key):
        """SPACE on the chosen row, then `key` at the prompt (pressed again should a busy
        machine's game not see it): the prompt's frame and the one after it."""
        prompt = g.press_until("space", prompt_shown, "the prompt for a new key")
        return prompt, cls.until_seen(g, key, lambda f: not prompt_shown(f), "the prompt gone")

    @staticmethod
    def until_seen(g, key, predicate, what):
        """Taps key, again (up to three times) should the game show no frame satisfying
        predicate within 3 s: a busy machine's game can miss a tap between two frames."""
        for attempt in range(3):
            g.press(key)
            try:
                return g.wait_frame(predicate, timeout=3, what=what)
            except e2e.E2EError:
                if attempt == 2:
                    raise

    @classmethod
    def scenario(cls, g):
        g.find_window()
        g.focus()
        g.stable_frame(e2e.title_loaded, what="the title with loading finished")
        cls.options = g.press_until("Escape", options_shown, "the options screen")
        e2e.save_artifact("options", cls.options)
        cls.prompt, cls.after_a = cls.rebind(g, "a")
        e2e.save_artifact("prompt", cls.prompt)
        e2e.choose_options_row(g, "key right")
        cls.rebind(g, "d")
        e2e.choose_options_row(g, "key boost")
        cls.rebind(g, "w")
        # Options go once every key is let go: ESC is tapped, not held.
        cls.until_seen(g, "Escape", cls.on_title, "the title again")
        with open(os.path.join(cls.config, "zorvan", "settings.ini")) as f:
            cls.settings = f.read()

        g.press_until("space", lambda f: not cls.on_title(f), "the race to start")
        cls.upright_frame = g.look_for(lambda f: cls.upright.match(f, 320, 380) > 0.9,
                                       what="the rider upright")
        # Held for a second, LEFT would have taken the rider to the edge in half of it.
        g.keydown("Left")
        time.sleep(1.0)
        cls.arrow_held = g.look_for(lambda f: cls.upright.match(f, 320, 380) > 0.9, timeout=5,
                                    what="the rider upright in the middle with LEFT held")
        g.keyup("Left")
        g.keydown("a")
        cls.leaning = g.look_for(lambda f: cls.left.match(f, 20, 380) > 0.8,
                                 what="the rider leaning at the left edge with A held")
        g.keyup("a")

        cls.race_seconds = g.ride_race("w", RACE_LIMIT)
        cls.records, cls.replays, cls.verify = g.kept_race(cls.tool)
        cls.show = subprocess.run([cls.tool, "show"] + cls.replays[:1], capture_output=True,
                                  text=True, timeout=60)
        g.signal(signal.SIGTERM)
        cls.exit_code = g.wait_exit()

    def test_esc_opens_options_over_the_title_and_a_key_is_asked_for(self):
        self.assertTrue(options_shown(self.options))
        self.assertFalse(prompt_shown(self.options))
        self.assertTrue(prompt_shown(self.prompt))
        # The title picture shows around the panel.
        self.assertGreater(self.options.match(self.title_picture, (0, 0, 640, 28)), 0.99)

    def test_the_new_key_shows_by_its_name_and_is_kept_in_settings_ini(self):
        # "LEFT" before, "A" after: four characters of the 8-pixel font, then one.
        self.assertGreater(self.value_width(self.options), 24)
        self.assertLess(self.value_width(self.after_a), 10)
        for line in ("key.left = A\n", "key.right = D\n", "key.boost = W\n"):
            self.assertIn(line, self.settings)

    def test_the_arrows_no_longer_steer_and_a_does(self):
        self.assertGreater(self.upright.match(self.arrow_held, 320, 380), 0.9)
        self.assertGreater(self.left.match(self.leaning, 20, 380), 0.8)

    def test_the_race_on_its_own_keys_verifies_with_the_default_ones(self):
        self.assertLess(self.race_seconds, RACE_LIMIT, "the race did not end")
        e2e.check_one_verified_race(self, self.records, self.replays, self.verify)
        # The file holds the race's own keys: A was steering left, W the boosts.
        self.assertRegex(self.show.stdout, r"\n\d+ L\n")
        self.assertRegex(self.show.stdout, r"\n\d+ S\n")
        self.assertEqual(self.exit_code, 0)


if __name__ == "__main__":
    e2e.main()
