"""One visit to the title and a race, the way a player makes it: real key presses, the
screen read back from the X server, the sound from SDL's disk audio driver."""

import os
import signal
import time

import zorvan_e2e as e2e
from zorvan_e2e import BLUE, GREEN, RED, TEXT_LINE, YELLOW, Config, Sprite, load_png

GAUGE = (20, 95, 50, 425)


class Play(e2e.OneRun):
    @classmethod
    def setUpClass(cls):
        cls.assets = os.path.join(Config.assets, "グラフィック")
        cls.title_picture = load_png(os.path.join(cls.assets, "タイトル.png"))
        cls.roads = [load_png(os.path.join(cls.assets, f"道路5-{i}.png")).crop(320, 0, 640, 480)
                     for i in range(1, 9)]
        cls.upright = Sprite(os.path.join(cls.assets, "バイクマソ.png"))
        cls.left = Sprite(os.path.join(cls.assets, "バイクマソ左傾き.png"))
        cls.right = Sprite(os.path.join(cls.assets, "バイクマソ右傾き.png"))
        super().setUpClass()

    @classmethod
    def scenario(cls, g):
        cls.at = {}  # audio positions (bytes) of the moments that matter
        g.find_window()
        g.focus()
        cls.first_geometry = g.geometry()
        g.stable_frame(e2e.title_loaded, what="the title with loading finished")
        cls.title_shot = g.x.screenshot()
        cls.title = g.frame(cls.title_shot)
        e2e.save_artifact("title", cls.title)
        time.sleep(2.0)  # long enough a stretch of the title tune to recognise it

        cls.at["space"] = g.audio_position()
        g.press("space")
        cls.race = g.wait_frame(lambda f: f.match(cls.title, (0, 0, 640, 300)) < 0.5,
                                timeout=5, what="the race to start")
        # A caution sign covers the rider's row for a second now and then: each pose is
        # captured over a longer stretch than that, and the best frame counts.
        cls.races = cls.captured(g, "race", 7)
        cls.race = cls.races[0]
        g.keydown("Left")
        time.sleep(0.6)  # 30 frames reach the road's edge
        cls.leaning = cls.captured(g, "leaning", 7)
        g.keyup("Left")
        time.sleep(0.2)
        cls.after_lean = cls.captured(g, "after_lean", 7)

        # The start tune runs out after about 8 s; the race tune follows.
        e2e.wait_for("the race tune", lambda: g.audio_position() >
                     cls.at["space"] + 11 * e2e.BYTES_PER_SECOND, timeout=15, interval=0.1)
        cls.at["minimise"] = g.audio_position()
        g.x.xdotool("windowminimize", "--sync", str(g.window))
        time.sleep(1.5)
        cls.at["restore"] = g.audio_position()
        g.focus()
        time.sleep(1.0)
        cls.at["end"] = g.audio_position()
        g.signal(signal.SIGTERM)
        cls.exit_code = g.wait_exit(10)

    @staticmethod
    def captured(g, name, n):
        """n frames 0.2 s apart, each kept as an artifact."""
        out = []
        for i in range(n):
            time.sleep(0.2)
            out.append(g.frame())
            e2e.save_artifact(f"{name}{i}", out[-1])
        return out

    @staticmethod
    def pose(sprite, frames, x):
        return max(sprite.match(f, x, 380) for f in frames)

    # --- title ---

    def test_starts_full_screen_letterboxed(self):
        self.assertEqual(self.first_geometry, (0, 0, e2e.DISPLAY_W, e2e.DISPLAY_H))
        # 4:3 in 5:3: bars of 160 px left and right stay black.
        shot = self.title_shot
        for box in ((0, 0, 160, 960), (1440, 0, 1600, 960)):
            self.assertEqual(shot.count((0, 0, 0), box, tol=0), 160 * 960, box)
        self.assertGreater(shot.mean((160, 0, 1440, 960))[0], 20)

    def test_title_picture_at_origin(self):
        self.assertGreater(e2e.title_match(self.title, self.title_picture), 0.99)

    def test_best_time_line_without_records(self):
        red = self.title.inked(RED, TEXT_LINE)
        self.assertGreater(len(red), 100)
        xs, ys = [p[0] for p in red], [p[1] for p in red]
        # "High Time 10:00:00": 18 cells of the 16-px monospace font from (30, 380).
        self.assertGreaterEqual(min(xs), 30)
        self.assertLess(min(xs), 34)
        self.assertGreater(max(xs), 160)
        self.assertLess(max(xs), 200)
        self.assertGreaterEqual(min(ys), 380)
        self.assertLess(max(ys), 396)

    # --- race ---

    def best_road(self, frame, box):
        return max((frame.match(r, box), i) for i, r in enumerate(self.roads))

    def test_road_covers_the_screen(self):
        f = self.race
        share, i = self.best_road(f, (160, 100, 640, 480))
        self.assertGreater(share, 0.6, "road picture not found")
        # Items can cover some of it, the HUD, gauge and rider cover their parts.
        for box in ((0, 440, 640, 480), (160, 0, 640, 100), (50, 100, 230, 440)):
            self.assertGreater(f.match(self.roads[i], box), 0.6, box)
        # Nothing black: the road reaches every edge.
        for box in ((0, 0, 640, 1), (0, 479, 640, 480), (0, 0, 1, 480), (639, 0, 640, 480)):
            self.assertLess(f.count((0, 0, 0), box, tol=8), 5, box)

    def test_rider_centred_upright(self):
        share = self.pose(self.upright, self.races, 320)
        self.assertGreater(share, 0.9, f"best upright {self.upright.find(self.race, 380)}")
        self.assertLess(self.pose(self.left, self.races, 320), 0.6)
        self.assertLess(self.pose(self.right, self.races, 320), 0.6)

    def test_hud(self):
        f = self.race
        _, i = self.best_road(f, (160, 100, 640, 480))
        road = self.roads[i]
        # Additive white at 128 over the road, between the text lines.
        lifted = total = 0
        for x, y, c in f.pixels((6, 90 - 3, 149, 90)):
            r = road.px(x, y)
            total += 1
            lifted += e2e.near(c, tuple(min(255, v + 128) for v in r), 12)
        self.assertGreater(lifted / total, 0.9)
        # Just outside the panel the road is untouched.
        self.assertGreater(f.match(road, (150, 20, 200, 90), tol=12), 0.9)
        for colour, box in ((GREEN, (20, 10, 110, 26)), (GREEN, (20, 30, 130, 46)),
                            (RED, (20, 50, 90, 66)), (RED, (20, 70, 90, 86))):
            self.assertGreater(len(f.inked(colour, box)), 20, (colour, box))
        # "  60 km/h": the first two cells are blank, the speed begins in the third.
        green = f.inked(GREEN, (20, 10, 150, 26))
        self.assertGreaterEqual(min(x for x, _ in green), 34)

    def test_progress_gauge(self):
        f = self.race
        blue = f.count(BLUE, (30, 120, 35, 400), tol=10)
        red = f.where(RED, GAUGE, tol=10)
        self.assertEqual(blue + len([p for p in red if 30 <= p[0] < 35 and 120 <= p[1] < 400]),
                         5 * 280)
        self.assertEqual(f.count(BLUE, (29, 120, 30, 400), tol=10), 0)
        self.assertEqual(f.count(BLUE, (35, 120, 36, 400), tol=10), 0)
        self.assertEqual({x for x, _ in red}, set(range(25, 45)))
        self.assertEqual(len(red), 20 * 5)  # a 20 by 5 marker near the start line
        self.assertGreater(min(y for _, y in red), 370)
        self.assertGreater(len(f.inked(YELLOW, (29, 100, 40, 116))), 5)
        self.assertGreater(len(f.inked(YELLOW, (29, 405, 40, 421))), 5)

    def test_left_moves_the_rider_to_the_edge_leaning(self):
        # 1/30 of the half-road a frame: 30 frames reach x = -1, 300 px left of centre.
        self.assertGreater(self.pose(self.left, self.leaning, 20), 0.8,
                           f"best leaning-left {self.left.find(self.leaning[0], 380)}")
        self.assertLess(self.pose(self.upright, self.leaning, 20), 0.6)
        self.assertLess(self.pose(self.right, self.leaning, 20), 0.6)
        # Let go: upright again, and it stays where it was steered.
        self.assertGreater(self.pose(self.upright, self.after_lean, 20), 0.8,
                           f"best upright {self.upright.find(self.after_lean[0], 380)}")

    # --- sound, and the way out ---

    def test_title_tune_then_start_tune_then_race_tune(self):
        rec = e2e.read_pcm(self.game.audio_path)
        tunes = {n: e2e.decode_tune(os.path.join(Config.assets, "Zorvan音楽", n), self.game.dir)
                 for n in ("title.mp3", "bike1.ogg", "bike1after.mp3")}
        bps = e2e.BYTES_PER_SECOND
        space = self.at["space"] // 4 * 2

        def window(a, b):  # seconds after SPACE, as samples of the recording
            return rec[space + int(a * bps) // 4 * 2: space + int(b * bps) // 4 * 2]

        def check(samples, tune, within, others):
            self.assertGreater(e2e.rms(samples), 0.02, f"{tune}: silence")
            corr, at = e2e.match_tune(samples, tunes[tune], within)
            self.assertGreater(corr, 0.95, f"{tune} not heard ({corr:.2f} at {at:.2f} s)")
            for other in others:
                self.assertLess(e2e.match_tune(samples, tunes[other])[0], corr - 0.1, other)

        # The recording starts when the sound device opens, a moment before the title tune:
        # from a second on it is the title tune, under a second into it.
        check(rec[int(1.0 * bps) // 4 * 2:space], "title.mp3", (0.0, 1.0), ["bike1.ogg"])
        # The start tune from the race's first frame: 0.3 s after SPACE went down it is up
        # to 0.3 s in, less the time the press took to be seen.
        check(window(0.3, 5.3), "bike1.ogg", (0.0, 0.32), ["title.mp3", "bike1after.mp3"])
        # It plays once (7.75 s), then the race tune loops from its start.
        check(window(9.0, 11.0), "bike1after.mp3", (0.93, 1.27), ["bike1.ogg"])

    def test_quiet_while_minimised(self):
        rec = e2e.read_pcm(self.game.audio_path)
        q = e2e.BYTES_PER_SECOND // 4  # allow a quarter second for the pause to land
        paused = rec[(self.at["minimise"] + q) // 2 // 2 * 2:self.at["restore"] // 2 // 2 * 2]
        resumed = rec[(self.at["restore"] + 2 * q) // 2 // 2 * 2:self.at["end"] // 2 // 2 * 2]
        self.assertGreater(len(paused), 44100)
        self.assertLess(e2e.rms(paused), 0.001)
        self.assertGreater(e2e.rms(resumed), 0.02)

    def test_sigterm_mid_race_exits_cleanly_without_a_record(self):
        self.assertEqual(self.exit_code, 0, self.game.exit_stderr[-3000:])
        self.assertFalse(os.path.exists(self.game.records_path))


if __name__ == "__main__":
    e2e.main()
