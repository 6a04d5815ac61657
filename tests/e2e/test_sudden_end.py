"""How a race ends when the game cannot go on: its window destroyed from outside, its X
server gone, or a second SIGTERM while a shutdown is stuck. Each time the game is gone at
once, with one line on stderr and an exit code of its own (no abort, so no core), and the
record file and the replays as they were: a race cut short stores nothing."""

import os
import signal
import stat
import tempfile
import time
import unittest

import zorvan_e2e as e2e
from zorvan_e2e import Config, Game, XServer, load_png

RECORDS = "4000\n2000\n"
HARNESS_FILES = {"audio.raw"}  # the disk audio driver's recording


def snapshot(folder):
    """Every file, folder and link the game could have touched: kind, time and content."""
    out = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, folder)
            if rel in HARNESS_FILES:
                continue
            st = os.lstat(path)
            if stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    content = f.read()
            elif stat.S_ISLNK(st.st_mode):
                content = os.readlink(path)
            else:
                content = None
            out[rel] = (stat.S_IFMT(st.st_mode), st.st_mtime_ns, content)
    return out


def destroy_window(g):
    # xdotool's windowclose is XDestroyWindow from another client, as a crashed or
    # heavy-handed desktop does it.
    g.x.xdotool("windowclose", str(g.window))


def kill_x_server(g):
    g.x.xvfb.kill()


def stop_twice(g):
    g.signal(signal.SIGTERM)
    # The sound device takes nothing more, so the shutdown waits on it for ever.
    time.sleep(1.0)
    if g.proc.poll() is not None:
        raise e2e.E2EError(f"the first SIGTERM ended the game ({g.proc.returncode}): the "
                           f"shutdown was not stuck, so the second one was not tried")
    g.signal(signal.SIGTERM)


class SuddenEnd(unittest.TestCase):
    # (what happens mid-race, sound into a pipe nobody reads, exit code, the line on stderr)
    CASES = [
        ("window destroyed", destroy_window, False, 1,
         r"zorvan: the display was lost \(X error Bad\w+ .*\)"),
        ("X server killed", kill_x_server, False, 1, r"zorvan: the display was lost"),
        ("second SIGTERM while the sound device hangs", stop_twice, True, 128 + signal.SIGTERM,
         r"zorvan: asked to stop again: ending at once"),
    ]

    @classmethod
    def setUpClass(cls):
        cls.title_picture = load_png(os.path.join(Config.assets, "グラフィック", "タイトル.png"))

    def mid_race(self, action, stalled_sound):
        """Runs the game into a race with records and a replay on disk, does `action`, and
        returns (exit code, stderr, the folder before, the folder after)."""
        env = {}
        if stalled_sound:
            # The disk driver writes into a pipe that is never read: once it is full, the
            # sound thread blocks, and closing the device waits for it.
            pipe_dir = tempfile.mkdtemp(prefix="zorvan-e2e-pipe-")
            fifo = os.path.join(pipe_dir, "sound")
            os.mkfifo(fifo)
            reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
            self.addCleanup(os.rmdir, pipe_dir)
            self.addCleanup(os.remove, fifo)
            self.addCleanup(os.close, reader)
            env["SDL_DISKAUDIOFILE"] = fifo
        with XServer() as x, Game(Config.binary, Config.assets, x, records=RECORDS,
                                  env=env) as g:
            os.mkdir(os.path.join(g.dir, "replays"))
            with open(os.path.join(g.dir, "replays", "kept.txt"), "w") as f:
                f.write("a replay the game must leave alone\n")
            g.find_window()
            g.focus()
            g.stable_frame(e2e.title_loaded, what="the title with loading finished")
            g.press_until("space", lambda f: f.match(self.title_picture) < 0.5,
                          "the race to start")
            g.moving()
            # Taken mid-race: the title may keep an index of the stored runs beside them.
            before = snapshot(g.dir)
            action(g)
            code = g.wait_exit(timeout=10)
            return code, g.exit_stderr, before, snapshot(g.dir)

    def test_ends_at_once_with_one_line_and_the_files_as_they_were(self):
        for name, action, stalled_sound, want_code, want_line in self.CASES:
            with self.subTest(name):
                code, stderr, before, after = self.mid_race(action, stalled_sound)
                self.assertEqual(code, want_code, stderr[-3000:])
                lines = stderr.splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertRegex(lines[0], "^" + want_line + "$")
                # Nothing new either, a core file among others.
                self.assertEqual(after, before)


if __name__ == "__main__":
    e2e.main()
