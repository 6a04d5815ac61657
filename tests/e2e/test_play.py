"""One visit to the title and a race, the way a player makes it: real key presses, the
screen read back from the X server, the sound from SDL's disk audio driver."""

import os
import signal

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
        # Every wait is on what the game has done: frames it showed, sound it wrote.
        cls.at = {}  # sound-clock positions (bytes) of the moments that matter
        bps = e2e.BYTES_PER_SECOND
        g.find_window()
        g.focus()
        cls.first_geometry = g.geometry()
        g.stable_frame(e2e.title_loaded, what="the title with loading finished")
        cls.title_shot = g.x.screenshot()
        cls.title = g.frame(cls.title_shot)
        e2e.save_artifact("title", cls.title)
        g.wait_audio(g.audio_position() + 2 * bps)  # enough of the title tune to know it

        cls.at["space"] = g.audio_position()
        cls.race = g.press_until("space", lambda f: f.match(cls.title, (0, 0, 640, 300)) < 0.5,
                                 "the race to start")
        cls.at["race"] = g.audio_position()
        e2e.save_artifact("race", cls.race)
        # A caution sign covers the rider's row for a second now and then: each pose is
        # looked for until it shows.
        cls.upright_frame = g.look_for(lambda f: cls.upright.match(f, 320, 380) > 0.9,
                                       what="the rider upright")
        g.keydown("Left")
        # 1/30 of the half-road a frame: 30 frames reach x = -1, 300 px left of centre.
        cls.leaning = g.look_for(lambda f: cls.left.match(f, 20, 380) > 0.8,
                                 what="the rider leaning at the left edge")
        g.keyup("Left")
        cls.after_lean = g.look_for(lambda f: cls.upright.match(f, 20, 380) > 0.8,
                                    what="the rider upright at the left edge")

        # The start tune runs out after about 8 s; the race tune follows.
        g.wait_audio(cls.at["race"] + 11 * bps)
        cls.at["minimise"] = g.audio_position()
        g.x.xdotool("windowminimize", "--sync", str(g.window))
        cls.at["paused"] = g.wait_sound(False)
        g.wait_audio((cls.at["paused"] or g.audio_position()) + bps)
        cls.at["restore"] = g.audio_position()
        g.focus()
        cls.at["resumed"] = g.wait_sound(True)
        g.signal(signal.SIGTERM)
        cls.exit_code = g.wait_exit()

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
        f = self.upright_frame
        self.assertGreater(self.upright.match(f, 320, 380), 0.9,
                           f"best upright {self.upright.find(f, 380)}")
        self.assertLess(self.left.match(f, 320, 380), 0.6)
        self.assertLess(self.right.match(f, 320, 380), 0.6)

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
        f = self.leaning
        self.assertGreater(self.left.match(f, 20, 380), 0.8,
                           f"best leaning-left {self.left.find(f, 380)}")
        self.assertLess(self.upright.match(f, 20, 380), 0.6)
        self.assertLess(self.right.match(f, 20, 380), 0.6)
        # Let go: upright again, and it stays where it was steered.
        self.assertGreater(self.upright.match(self.after_lean, 20, 380), 0.8,
                           f"best upright {self.upright.find(self.after_lean, 380)}")

    # --- sound, and the way out ---

    def test_title_tune_then_start_tune_then_race_tune(self):
        rec = e2e.read_pcm(self.game.audio_path)
        tunes = {n: e2e.decode_tune(os.path.join(Config.assets, "Zorvan音楽", n), self.game.dir)
                 for n in ("title.mp3", "bike1.ogg", "bike1after.mp3")}
        bps = e2e.BYTES_PER_SECOND

        def part(a, b):  # seconds of the recording
            return rec[int(a * 44100) * 2:int(b * 44100) * 2]

        def start_of(tune, a, b):
            """Where in a..b seconds of the recording the tune begins."""
            corr, at = e2e.find_tune(part(a, b + 2.0), tunes[tune])
            self.assertGreater(corr, 0.95, f"{tune} not heard beginning ({corr:.2f})")
            return a + at

        def check(a, b, tune, into, others):
            """a..b seconds of the recording follow the tune from `into` seconds on."""
            samples = part(a, b)
            self.assertGreater(e2e.rms(samples), 0.02, f"{tune}: silence")
            corr, at = e2e.match_tune(samples, tunes[tune], (into - 0.1, into + 0.1))
            self.assertGreater(corr, 0.95, f"{tune} not heard ({corr:.2f} at {at:.2f} s)")
            for other in others:
                self.assertLess(e2e.match_tune(samples, tunes[other])[0], corr - 0.1, other)

        space, race = self.at["space"] / bps, self.at["race"] / bps
        # The title tune from its beginning, until SPACE.
        title = start_of("title.mp3", 0.0, space - 2.0)
        check(title + 0.5, space, "title.mp3", 0.5, ["bike1.ogg"])
        # The start tune from the race's first frame, which came between SPACE going down
        # and the race showing.
        start = start_of("bike1.ogg", space - 0.1, race)
        check(start + 0.3, start + 5.3, "bike1.ogg", 0.3, ["title.mp3", "bike1after.mp3"])
        # It plays once; the race tune takes over as soon as a frame finds it ended.
        end = start + len(tunes["bike1.ogg"]) / 2 / 44100
        after = start_of("bike1after.mp3", end - 0.3, end + 1.0)
        self.assertGreater(after, end - 0.05)
        self.assertLess(after, end + 0.5)
        check(after + 0.5, after + 2.5, "bike1after.mp3", 0.5, ["bike1.ogg"])

    def test_quiet_while_minimised(self):
        at, bps = self.at, e2e.BYTES_PER_SECOND
        self.assertIsNotNone(at["paused"], "the sound went on while minimised")
        self.assertLess(at["paused"] - at["minimise"], 3 * bps, "the pause came late")
        quiet_from = at["paused"] - int(0.3 * bps) // 4 * 4
        paused = e2e.read_pcm(self.game.audio_path, quiet_from, at["restore"])
        self.assertGreater(len(paused), 2 * 44100)  # over a second, both channels
        self.assertLess(e2e.rms(paused), 0.001)
        self.assertIsNotNone(at["resumed"], "no sound after coming back")
        self.assertLess(at["resumed"] - at["restore"], 3 * bps, "the sound came back late")

    def test_sigterm_mid_race_exits_cleanly_without_a_record(self):
        self.assertEqual(self.exit_code, 0, self.game.exit_stderr[-3000:])
        self.assertFalse(os.path.exists(self.game.records_path))


if __name__ == "__main__":
    e2e.main()
