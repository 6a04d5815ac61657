"""Nothing lost offline: a daily race ridden while the board is down stays waiting in the
outbox; the next start, with the board up, sends it; a start killed (SIGKILL) while its run
is on the way sends it again at the start after, and the board still holds it once."""

import os
import shutil
import signal
import socket
import time
import unittest

import zorvan_e2e as e2e
from fake_board import FakeBoard
from test_board import ORANGE, RESULT, BoardGame, goal_screen, tool, write_settings
from zorvan_e2e import Config


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Continued(e2e.Game):
    """A later start in the same player's folder: its data and settings carried over."""

    def __init__(self, earlier, *args, **kw):
        self.earlier = earlier
        super().__init__(*args, **kw)

    def prepare(self, asset_root):
        folder = super().prepare(asset_root)
        for name in ("replays", "outbox", "player.key"):
            source = os.path.join(self.earlier.dir, name)
            if os.path.isdir(source):
                shutil.copytree(source, os.path.join(folder, name))
            elif os.path.exists(source):
                shutil.copy2(source, os.path.join(folder, name))
        shutil.copytree(self.earlier.config_dir, os.path.join(self.top, "config"))
        return folder


def waiting(g):
    folder = os.path.join(g.dir, "outbox")
    return sorted(n for n in os.listdir(folder) if n.endswith(".zrp")) if os.path.isdir(folder) else []


class Offline(BoardGame):
    def test_a_run_ridden_while_the_board_is_down_reaches_it_once_at_a_later_start(self):
        port = free_port()
        url = f"http://127.0.0.1:{port}"
        env = {"ZORVAN_BOARD": url}
        first = e2e.Game(Config.binary, Config.assets, self.x, env=env)
        self.addCleanup(first.close)
        write_settings(first, "name = OFF\n")
        first.find_window()
        first.focus()
        first.stable_frame(e2e.title_loaded, what="the title with loading finished")
        self.ride_daily(first, goal_screen)
        told = first.wait_frame(lambda f: f.count(ORANGE, RESULT, tol=30) > 30, timeout=30,
                                what="the goal screen's line on the board")
        e2e.save_artifact("goal screen with the board down", told)
        self.assertEqual(len(waiting(first)), 1)
        first.close_window()
        self.assertEqual(first.wait_exit(), 0)
        self.assertEqual(len(waiting(first)), 1, "the run left the outbox unsent")

        # The board up, slow to answer: the start is killed while its run is on the way.
        board = FakeBoard(tool(), answer_after=3.0, port=port)
        self.addCleanup(board.close)
        second = Continued(first, Config.binary, Config.assets, self.x, env=env)
        self.addCleanup(second.close)
        e2e.wait_for("the run to reach the board", lambda: len(board.posts) == 1, 30)
        second.signal(signal.SIGKILL)
        second.wait_exit()
        self.assertEqual(len(waiting(second)), 1, "a run in flight at a kill left the outbox")

        board.answer_after = 0
        third = Continued(second, Config.binary, Config.assets, self.x, env=env)
        self.addCleanup(third.close)
        e2e.wait_for("the outbox to empty", lambda: not waiting(third), 30)
        time.sleep(2)
        self.assertEqual(len(board.posts), 2)
        self.assertEqual(board.posts[0]["run"], board.posts[1]["run"])
        self.assertEqual(len(board.runs), 1)
        self.assertEqual([r["name"] for r in board.ranked(board.today())], ["OFF"])
        third.find_window()
        third.close_window()
        self.assertEqual(third.wait_exit(), 0)


if __name__ == "__main__":
    e2e.main()
