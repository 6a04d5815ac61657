"""zorvan.exe under Wine sends a run to a board on 127.0.0.1: settings.ini beside the
executable names the board and the player, a run waiting in outbox/ from an earlier start goes
at the start through WinHTTP, leaves the outbox, and the key is made beside the executable."""

import base64
import os
import shutil
import sys
import unittest

import wine_e2e
import zorvan_e2e as e2e

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from fake_board import FakeBoard  # noqa: E402

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "replay", "corpus")
RUN = os.path.join(CORPUS, "flutter.zrp")
WAIT = 90  # Wine's first start of a program is slow


class Planted(wine_e2e.WineGame):
    """The zip unzipped, with settings.ini beside zorvan.exe and a run waiting in outbox/."""

    def __init__(self, board_url, *args, **kw):
        self.board_url = board_url
        super().__init__(*args, **kw)

    def prepare(self, asset_root):
        folder = super().prepare(asset_root)
        with open(os.path.join(folder, "settings.ini"), "w", newline="\r\n") as f:
            f.write(f"# as Notepad saves it\nboard = {self.board_url}\nname = WIN\n")
        os.makedirs(os.path.join(folder, "outbox"))
        shutil.copy(RUN, os.path.join(folder, "outbox", "20261217-000000-8813.zrp"))
        return folder


class Sends(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        tool = os.path.join(os.path.dirname(wine_e2e.Config.zip), "..", "build", "zorvan-replay")
        cls.board = FakeBoard(os.environ.get("ZORVAN_REPLAY_TOOL", os.path.abspath(tool)))
        cls.addClassCleanup(cls.board.close)
        cls.prefix = wine_e2e.shared_prefix()
        cls.x = e2e.XServer()
        cls.addClassCleanup(cls.x.close)
        cls.game = Planted(cls.board.url, cls.prefix, cls.x)
        cls.addClassCleanup(cls.game.close)
        cls.scenario(cls.game)

    @classmethod
    def scenario(cls, g):
        g.find_window(timeout=WAIT)
        e2e.wait_for("the run on the board", lambda: cls.board.posts, WAIT)
        e2e.wait_for("the outbox to empty", lambda: not os.listdir(os.path.join(g.dir, "outbox")), 30)
        cls.key = open(os.path.join(g.dir, "player.key"), "rb").read()
        g.close_window()
        cls.exit_code = g.wait_exit(timeout=WAIT)
        cls.stderr = g.exit_stderr

    def test_the_waiting_run_reached_the_board_once_under_the_settings_name(self):
        self.assertEqual(len(self.board.posts), 1)
        post = self.board.posts[0]
        self.assertEqual(post["name"], "WIN")
        with open(RUN, "rb") as f:
            self.assertEqual(base64.urlsafe_b64decode(post["run"] + "=" * (-len(post["run"]) % 4)),
                             f.read())
        # The key's text as zorvan-replay submit keeps it: 64 hex digits and a line break.
        self.assertRegex(self.key.decode(), r"^[0-9a-f]{64}\r?\n$")
        self.assertEqual(post["key"], self.key.decode().strip())

    def test_the_game_ended_cleanly_with_nothing_said_of_its_settings(self):
        self.assertEqual(self.exit_code, 0)
        self.assertNotIn("settings.ini", self.stderr)


if __name__ == "__main__":
    wine_e2e.main()
