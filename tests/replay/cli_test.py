#!/usr/bin/env python3
"""zorvan-replay as a player or a script uses it: its lines, its JSON and its exit codes.

    cli_test.py CORPUS_DIR COMMAND...

COMMAND runs the tool: its path, or an emulator and the path (node, tests/windows/wine-run).
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

CORPUS = os.path.abspath(sys.argv[1])
TOOL = sys.argv[2:]


def run(*args, stdin=None, cwd=None):
    p = subprocess.run(TOOL + list(args), input=stdin, capture_output=True, cwd=cwd,
                       timeout=120)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def mended(data):
    """The same file with its length and check sum made to fit again."""
    body = len(data) - 20
    data = data[:12] + struct.pack("<I", body) + data[16:-4]
    return data + struct.pack("<I", zlib.crc32(data) & 0xFFFFFFFF)


class ReplayToolTest(unittest.TestCase):
    def setUp(self):
        # Readable by anyone: under Wine, run by root, the tool runs as nobody.
        self.dir = tempfile.mkdtemp(prefix="zorvan-replay-")
        os.chmod(self.dir, 0o777)
        for name in ("straight", "taps", "flutter"):
            shutil.copy(os.path.join(CORPUS, name + ".zrp"), self.dir)
            shutil.copy(os.path.join(CORPUS, name + ".txt"), self.dir)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def write(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)
        return name

    def read(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    def test_verify_agrees_and_names_what_disagrees(self):
        code, out, err = run("verify", "straight.zrp", "taps.zrp", cwd=self.dir)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out.splitlines(), [
            "straight.zrp: agrees, time 18982 frames claimed, 18982 replayed",
            "taps.zrp: agrees, time 14699 frames claimed, 14699 replayed"])
        # A time one frame short, with its sum mended: the file reads, the race disagrees.
        data = bytearray(self.read("taps.zrp"))
        struct.pack_into("<I", data, 16 + 20, 14698)
        self.write("short.zrp", mended(bytes(data)))
        code, out, err = run("verify", "straight.zrp", "short.zrp", cwd=self.dir)
        self.assertEqual(code, 1)
        self.assertIn("short.zrp: DISAGREES, time 14698 frames claimed, 14699 replayed: "
                      "it claims a time of 14698 frames; the race takes 14699", out)

    def test_every_bad_file_gets_one_line_and_exit_3(self):
        good = self.read("taps.zrp")
        huge = os.path.join(self.dir, "huge.zrp")
        with open(huge, "wb") as f:
            f.truncate(1 << 30)  # a gigabyte, sparse
        claim = bytearray(good)
        struct.pack_into("<I", claim, 16 + 24, 2_000_000_000)
        cases = [
            ("empty.zrp", b"", "empty file"),
            ("cut.zrp", good[:100], "cut short: 100 of"),
            ("foreign.zrp", b"\x89PNG\r\n\x1a\n" + good[8:], "not a Zorvan replay"),
            ("newer.zrp", good[:8] + b"\x09\x00" + good[10:], "format version 9 is newer"),
            ("rules.zrp", good[:10] + b"\x02\x00" + good[12:], "ridden under rules version 2"),
            ("flipped.zrp", good[:60] + bytes([good[60] ^ 4]) + good[61:], "damaged"),
            ("trailing.zrp", good + b"\n", "1 bytes after its end"),
            ("claim.zrp", mended(bytes(claim)), "invalid frame count: 2000000000"),
            ("huge.zrp", None, "too large to be a replay"),
            ("missing.zrp", None, "cannot be opened"),
        ]
        for name, data, line in cases:
            with self.subTest(name):
                if data is not None:
                    self.write(name, data)
                started = time.monotonic()
                code, out, err = run("verify", name, cwd=self.dir)
                self.assertLess(time.monotonic() - started, 30)
                self.assertEqual(code, 3)
                self.assertEqual(out, "")
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertTrue(err.startswith("zorvan-replay: %s: " % name), err)
                self.assertIn(line, err)

    def test_show_prints_the_header_and_the_keys(self):
        code, out, err = run("show", "flutter.zrp", cwd=self.dir)
        self.assertEqual((code, err), (0, ""))
        lines = out.splitlines()
        for line in ("seed 4711", "skip 0", "frames 9367", "time 8813", "race classic"):
            self.assertIn(line, lines)
        keys = [l for l in lines if l[0].isdigit()]
        self.assertIn("1 LRS", keys)
        self.assertEqual(sum(int(l.split()[0]) for l in keys), 9367)
        code, out, err = run("show", "--json", "flutter.zrp", cwd=self.dir)
        shown = json.loads(out)
        self.assertEqual((shown["seed"], shown["time"], shown["frames"]), (4711, 8813, 9367))
        self.assertEqual(sum(n for n, _ in shown["keys"]), 9367)
        self.assertEqual(len(shown["checks"]), 9367 // 60)

    def test_make_builds_the_same_file_from_its_text_and_refuses_keys_that_miss(self):
        code, out, err = run("make", "taps.txt", "-o", "made.zrp", cwd=self.dir)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(self.read("made.zrp"), self.read("taps.zrp"))
        code, out, err = run("show", "taps.zrp", cwd=self.dir)
        code, _, err = run("make", "-", "-o", "again.zrp", stdin=out.encode(), cwd=self.dir)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(self.read("again.zrp"), self.read("taps.zrp"))
        for keys, line in ((b"19000 -\n", "the keys end at frame 19000 before the race is left"),
                           (b"19500 -\n1 S\n9 -\n", "the race is left at frame 19501; "
                                                      "the keys go on to frame 19510")):
            code, _, err = run("make", "-", "-o", "bad.zrp", stdin=b"seed 12345\nskip 0\n" + keys,
                               cwd=self.dir)
            self.assertEqual(code, 3)
            self.assertEqual(err.strip(), "zorvan-replay: -: " + line)
            self.assertFalse(os.path.exists(os.path.join(self.dir, "bad.zrp")))

    def test_a_run_goes_through_its_link_and_into_the_replays_folder(self):
        code, link, err = run("link", "taps.zrp", cwd=self.dir)
        self.assertEqual((code, err), (0, ""))
        link = link.strip()
        self.assertRegex(link, r"^[A-Za-z0-9_-]+$")
        code, _, err = run("unlink", "page.html#run=" + link, "-o", "back.zrp", cwd=self.dir)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(self.read("back.zrp"), self.read("taps.zrp"))
        code, _, err = run("unlink", link[:300], "-o", "cut.zrp", cwd=self.dir)
        self.assertEqual(code, 3)
        self.assertEqual(err.strip(), "zorvan-replay: link: damaged: cut short: 225 of %d bytes"
                         % len(self.read("taps.zrp")))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "cut.zrp")))
        for source in ("taps.zrp", link):
            code, out, err = run("import", source, "--to", "data", cwd=self.dir)
            self.assertEqual((code, err), (0, ""))
            self.assertIn("time 14699 frames", out)
            self.assertEqual(self.read("data/replays/shared.zrp"), self.read("taps.zrp"))
        code, _, err = run("import", "not-a-link!", "--to", "data", cwd=self.dir)
        self.assertEqual(code, 3)
        self.assertIn("neither a file nor a link", err)

    def test_verify_json_and_usage(self):
        self.write("empty.zrp", b"")
        code, out, _ = run("verify", "--json", "straight.zrp", "empty.zrp", cwd=self.dir)
        self.assertEqual(code, 3)
        verdicts = json.loads(out)
        self.assertEqual([v["outcome"] for v in verdicts], ["agrees", "refused"])
        self.assertEqual(verdicts[0]["replayed_time"], 18982)
        self.assertIsNone(verdicts[0]["first_differing_second"])
        self.assertEqual(verdicts[1]["why"], "empty file")
        for args in ((), ("verify",), ("show",), ("make", "x.txt"), ("fly",), ("show", "-q", "a")):
            with self.subTest(args):
                self.assertEqual(run(*args, cwd=self.dir)[0], 2)
        code, out, _ = run("help")
        self.assertEqual(code, 0)
        self.assertIn("exit status", out)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
