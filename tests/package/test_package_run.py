"""The packaged game, unpacked into a scratch folder, started by its launcher on the PATH
under Xvfb: it reaches the title from the player's data folder."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import zorvan_e2e as e2e  # noqa: E402

DEB = None


class PackagedGame(unittest.TestCase):
    def test_launcher_reaches_the_title_from_the_data_folder(self):
        root = tempfile.mkdtemp(prefix="zorvan-deb-")
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        subprocess.run(["dpkg-deb", "-x", DEB, os.path.join(root, "unpacked")], check=True)
        usr = os.path.join(root, "unpacked", "usr")
        assets = os.path.join(usr, "share", "zorvan")
        home = os.path.join(root, "home")
        title_picture = e2e.load_png(os.path.join(assets, "グラフィック", "タイトル.png"))
        with e2e.XServer() as x, e2e.Game(os.path.join(usr, "games", "zorvan"), assets, x,
                                          env={"HOME": home, "XDG_DATA_HOME": ""}) as g:
            g.find_window()
            # The launcher execs the game, which keeps its records where it runs.
            self.assertEqual(os.readlink(f"/proc/{g.proc.pid}/cwd"),
                             os.path.join(home, ".local", "share", "zorvan"))
            g.focus()
            title = g.stable_frame(e2e.title_loaded, what="the title with loading finished")
            self.assertGreater(e2e.title_match(title, title_picture), 0.99)
        data = os.path.join(home, ".local", "share", "zorvan")
        for folder in e2e.ASSET_DIRS:
            self.assertEqual(os.path.realpath(os.path.join(data, folder)),
                             os.path.realpath(os.path.join(assets, folder)))


if __name__ == "__main__":
    DEB = os.path.abspath(sys.argv[1])
    e2e.keep_artifacts("package_run")
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
