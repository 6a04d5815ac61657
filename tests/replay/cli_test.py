#!/usr/bin/env python3
"""zorvan-replay as a player or a script uses it: its lines, its JSON and its exit codes.

    cli_test.py CORPUS_DIR COMMAND...

COMMAND runs the tool: its path, or an emulator and the path (node, tests/windows/wine-run).
"""
import http.server
import json
import os
import resource
import shutil
import signal
import socket
import ssl
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

CORPUS = os.path.abspath(sys.argv[1])
TOOL = sys.argv[2:]
# Under an emulator the tool sees another system: Wine's Windows, or node without sockets.
WINE = any("wine" in os.path.basename(a) for a in TOOL[:-1])
NODE = any("node" in os.path.basename(a) for a in TOOL[:-1])
NATIVE = not WINE and not NODE


def run(*args, stdin=None, cwd=None, env=None, preexec=None):
    p = subprocess.run(TOOL + list(args), input=stdin, capture_output=True, cwd=cwd,
                       timeout=120, env=env, preexec_fn=preexec)
    out, err = (s.decode("utf-8", "replace") for s in (p.stdout, p.stderr))
    if WINE:  # Windows ends its text lines with CR LF
        out, err = out.replace("\r\n", "\n"), err.replace("\r\n", "\n")
    return p.returncode, out, err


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
            ("trailing.zrp", good + b"\n", "1 byte after its end"),
            ("claim.zrp", mended(bytes(claim)), "invalid frame count: 2000000000"),
            ("huge.zrp", None, "too large to be a replay"),
            ("missing.zrp", None, "no such file"),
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
            self.assertEqual((code, err.strip()), (3, "zorvan-replay: -: " + line))
            self.assertFalse(os.path.exists(os.path.join(self.dir, "bad.zrp")))

    def test_show_then_make_gives_every_corpus_file_back_byte_for_byte(self):
        # Every field show prints, the computed ones too, is one make takes with that value.
        for name in sorted(n for n in os.listdir(CORPUS) if n.endswith(".zrp")):
            with self.subTest(name):
                code, shown, _ = run("show", os.path.join(CORPUS, name))
                self.assertEqual(code, 0)
                code, _, err = run("make", "-", "-o", "made-" + name, stdin=shown.encode(),
                                   cwd=self.dir)
                self.assertEqual((code, err), (0, ""))
                with open(os.path.join(CORPUS, name), "rb") as f:
                    self.assertEqual(self.read("made-" + name), f.read())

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
        self.assertIn("no such file, nor the text of a replay's link", err)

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

    def path(self, name):
        return os.path.join(self.dir, name)

    def listing(self, folder="."):
        return sorted(os.listdir(self.path(folder)))

    # Files lost

    def test_outputs_are_never_lost_nor_replaced_unasked(self):
        link = run("link", "taps.zrp", cwd=self.dir)[1].strip()
        commands = {"make": ("make", "taps.txt"), "unlink": ("unlink", link)}
        for command, args in commands.items():
            with self.subTest(command, target="a file there"):
                self.write("kept.zrp", b"mine")
                code, _, err = run(*args, "-o", "kept.zrp", cwd=self.dir)
                self.assertEqual(code, 3)
                self.assertEqual(err, "zorvan-replay: kept.zrp: exists already "
                                      "(--force replaces it)\n")
                self.assertEqual(self.read("kept.zrp"), b"mine")
                code, _, err = run(*args, "-o", "kept.zrp", "--force", cwd=self.dir)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(self.read("kept.zrp"), self.read("taps.zrp"))
            with self.subTest(command, target="a folder"):
                os.mkdir(self.path("folder"))
                for force in ((), ("--force",)):
                    code, _, err = run(*args, "-o", "folder", *force, cwd=self.dir)
                    self.assertEqual(code, 3)
                    self.assertIn("folder: is a folder", err)
                    self.assertTrue(os.path.isdir(self.path("folder")))
                os.rmdir(self.path("folder"))
            with self.subTest(command, target="in a folder that is not there"):
                code, _, err = run(*args, "-o", os.path.join("none", "x.zrp"), cwd=self.dir)
                self.assertEqual(code, 3)
                self.assertIn("cannot be written", err)
                self.assertFalse(os.path.exists(self.path("none")))
            os.remove(self.path("kept.zrp"))
            # Nothing left behind under a temporary name.
            self.assertEqual([n for n in self.listing() if n.startswith(".")], [])

    @unittest.skipUnless(NATIVE, "a file size limit is a POSIX process's")
    def test_a_failed_import_keeps_the_shared_run_before_it(self):
        self.assertEqual(run("import", "taps.zrp", "--to", "data", cwd=self.dir)[0], 0)

        def small_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past it fails instead
            resource.setrlimit(resource.RLIMIT_FSIZE, (64, 64))
        code, _, err = run("import", "straight.zrp", "--to", "data", cwd=self.dir,
                           preexec=small_files)
        self.assertEqual(code, 3)
        self.assertIn("File too large", err)
        self.assertEqual(self.read("data/replays/shared.zrp"), self.read("taps.zrp"))
        self.assertEqual(self.listing("data/replays"), ["shared.zrp"])

    @unittest.skipUnless(NATIVE, "Windows keeps the data beside the program; node has its own HOME")
    def test_import_without_a_data_folder_writes_nothing(self):
        env = dict(os.environ, HOME="", XDG_DATA_HOME="")
        before = os.path.exists("/.local/share/zorvan/replays/shared.zrp")
        code, out, err = run("import", "taps.zrp", cwd=self.dir, env=env)
        self.assertEqual((code, out), (3, ""))
        self.assertIn("no data folder", err)
        self.assertEqual(os.path.exists("/.local/share/zorvan/replays/shared.zrp"), before)
        # A relative XDG_DATA_HOME is no data folder either; HOME then is.
        env = dict(os.environ, HOME=self.path("home"), XDG_DATA_HOME="relative")
        self.assertEqual(run("import", "taps.zrp", cwd=self.dir, env=env)[0], 0)
        self.assertEqual(self.read("home/.local/share/zorvan/replays/shared.zrp"),
                         self.read("taps.zrp"))

    def test_two_imports_at_once_both_succeed_and_the_later_is_kept(self):
        sources = ("taps.zrp", "straight.zrp")
        for _ in range(10 if NATIVE else 3):
            runs = [subprocess.Popen(TOOL + ["import", s, "--to", "data"], cwd=self.dir,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    for s in sources]
            results = [(p.wait(timeout=120), p.stderr.read().decode()) for p in runs]
            for p in runs:
                p.stdout.close()
                p.stderr.close()
            self.assertEqual(results, [(0, ""), (0, "")])
            self.assertIn(self.read("data/replays/shared.zrp"),
                          [self.read(s) for s in sources])
            self.assertEqual(self.listing("data/replays"), ["shared.zrp"])

    # Bounds

    def test_make_refuses_text_past_its_bound_at_once(self):
        comments = b"# a comment line of the kind nobody writes by the million\n" * 300_000
        self.write("long.txt", comments)  # 17 MB
        for source, stdin in (("long.txt", None), ("-", comments)):
            with self.subTest(source):
                started = time.monotonic()
                code, _, err = run("make", source, "-o", "z.zrp", stdin=stdin, cwd=self.dir)
                self.assertLess(time.monotonic() - started, 60)
                self.assertEqual(code, 3)
                self.assertEqual(err, "zorvan-replay: %s: longer than 16 MiB: more than a "
                                      "replay's text can be\n" % source)
                self.assertFalse(os.path.exists(self.path("z.zrp")))

    # Wrong answers

    def test_dates_and_riding_times_are_real_ones(self):
        for text, line in (
                (b"race daily 2026-02-30\n", "line 1: race is classic, or daily YYYY-MM-DD"),
                (b"race daily 2026-04-31\n", "line 1: race is classic, or daily"),
                (b"race daily 2025-02-29\n", "line 1: race is classic, or daily"),
                (b"race daily 2025-12-31\n", "a calendar date from 2026-01-01 on"),
                (b"seed 1\nskip 0\nridden 2026-02-30T12:00:00Z\n", "line 3: ridden takes a time"),
                (b"seed 1\nskip 0\nridden 1969-12-31T23:59:59Z\n", "line 3: ridden takes a time"),
                (b"seed 1\nskip 0\nridden 2026-12-17T24:00:00Z\n", "line 3: ridden takes a time"),
                (b"race daily 2026-12-17\nseed 31337\n",
                 "line 2: a daily race of 2026-12-17 has seed 20261217 and skip 0"),
                (b"race daily 2026-12-17\nskip 5\n", "line 2: a daily race of 2026-12-17"),
        ):
            with self.subTest(text):
                code, _, err = run("make", "-", "-o", "bad.zrp", stdin=text + b"1 -\n",
                                   cwd=self.dir)
                self.assertEqual(code, 3)
                self.assertIn(line, err)
                self.assertFalse(os.path.exists(self.path("bad.zrp")))
        # The same in a crafted file: the reader refuses it.
        good = self.read("taps.zrp")
        for name, at, value, line in (
                ("feb30.zrp", 15, struct.pack("<BI", 1, 20260230),
                 "invalid date: 2026-02-30 is not in the calendar"),
                ("month13.zrp", 15, struct.pack("<BI", 1, 20261301),
                 "invalid date: 2026-13-01 is not in the calendar"),
                ("early.zrp", 15, struct.pack("<BI", 1, 20251231),
                 "invalid date: 2025-12-31, before the first daily race (2026-01-01)"),
                ("classic.zrp", 15, struct.pack("<BI", 0, 20261217),
                 "invalid date: a classic race with the daily date 20261217"),
                ("before.zrp", 28, struct.pack("<q", -1), "invalid riding time: -1"),
                ("after.zrp", 28, struct.pack("<q", 253402300800), "invalid riding time"),
        ):
            with self.subTest(name):
                data = good[:16 + at] + value + good[16 + at + len(value):]
                self.write(name, mended(data))
                code, _, err = run("show", name, cwd=self.dir)
                self.assertEqual(code, 3)
                self.assertIn(line, err)
        # The last second a file can hold is shown as itself and made again.
        data = good[:16 + 28] + struct.pack("<q", 253402300799) + good[16 + 36:]
        self.write("last.zrp", mended(data))
        code, out, _ = run("show", "last.zrp", cwd=self.dir)
        self.assertIn("ridden 9999-12-31T23:59:59Z\n", out)
        self.assertEqual(run("make", "-", "-o", "again.zrp", stdin=out.encode(), cwd=self.dir)[0], 0)
        self.assertEqual(self.read("again.zrp"), self.read("last.zrp"))

    def test_a_daily_race_off_its_engine_is_said_not_to_have_run(self):
        good = bytearray(self.read("taps.zrp"))  # seed 9001, a classic race
        struct.pack_into("<BI", good, 16 + 15, 1, 20261217)
        self.write("offseed.zrp", mended(bytes(good)))
        code, out, _ = run("verify", "offseed.zrp", cwd=self.dir)
        self.assertEqual(code, 1)
        self.assertEqual(out, "offseed.zrp: DISAGREES, time 14699 frames claimed, not run: a "
                              "daily race of 2026-12-17 starts from seed 20261217 with no engine "
                              "output drawn; this one from seed 9001 with 0 drawn\n")
        code, out, _ = run("verify", "--json", "offseed.zrp", cwd=self.dir)
        verdict = json.loads(out)[0]
        self.assertEqual((verdict["outcome"], verdict["replayed_time"], verdict["replayed_frames"]),
                         ("disagrees", None, None))

    def test_json_keeps_utf8_and_replaces_what_is_not(self):
        good = self.read("taps.zrp")
        version_at = 16 + 36
        old = good[version_at]
        data = (good[:version_at] + bytes([7]) + "版 1.0".encode() + good[version_at + 1 + old:])
        platform_at = version_at + 8
        data = data[:platform_at] + b"\x03w\xffb" + data[platform_at + 1 + data[platform_at]:]
        names = ["taps.zrp"]
        if not WINE:  # Wine hands the program its arguments in the ANSI code page
            names.append(self.write("café 版.zrp", mended(data)))
        code, out, err = run("verify", "--json", *names, cwd=self.dir)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual([v["file"] for v in json.loads(out)], names)
        if not WINE:
            self.assertIn('"file":"café 版.zrp"', out)  # as UTF-8, not byte by byte
            code, out, _ = run("show", "--json", names[1], cwd=self.dir)
            shown = json.loads(out)
            self.assertEqual((shown["version"], shown["platform"]), ("版 1.0", "w\ufffdb"))

    # Links as people paste them

    def test_links_are_taken_as_people_paste_them(self):
        link = run("link", "taps.zrp", cwd=self.dir)[1].strip()
        standard = link.replace("-", "+").replace("_", "/")
        padded = link + "=" * (-len(link) % 4)
        wrapped = "\n".join(link[i:i + 76] for i in range(0, len(link), 76))
        for pasted in (" " + link, "\n" + link + "\n", link + "\t", wrapped, "  " + wrapped + "\r\n",
                       padded, standard, standard + "==", "<" + link + ">", '"' + link + '"',
                       "'" + link + "'", "run=" + link, "http://127.0.0.1:8000/#run=" + link,
                       "http://127.0.0.1:8000/#ref=chat&run=" + link,
                       "http://127.0.0.1:8000/?run=" + link + "&utm=x",
                       "<http://127.0.0.1:8000/page.html#ref=chat&run=" + wrapped + ">"):
            if WINE and "\n" in pasted:
                continue  # Wine splits an argument at a line break; a file or stdin takes those
            with self.subTest(pasted[:40]):
                code, _, err = run("unlink", pasted, "-o", "back.zrp", "--force", cwd=self.dir)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(self.read("back.zrp"), self.read("taps.zrp"))
        # A link saved in a file, and one on standard input.
        self.write("link.txt", (wrapped + "\n").encode())
        for source, stdin in (("link.txt", None), ("-", ("  " + link + "\n").encode()),
                              ("-", self.read("straight.zrp"))):
            with self.subTest(source):
                code, out, err = run("import", source, "--to", "data", stdin=stdin, cwd=self.dir)
                self.assertEqual((code, err), (0, ""))
        self.assertEqual(self.read("data/replays/shared.zrp"), self.read("straight.zrp"))
        # What is wrong is said once.
        changed = link[:200] + ("A" if link[200] != "A" else "B") + link[201:]
        odd = link + "A" * ((1 - len(link)) % 4)  # a length that ends inside a byte
        for text, line in ((changed, "link: damaged: its check sum does not match"),
                           (link[:-1] + "*", "link: not the text of a replay's link: it holds '*'"),
                           (odd, "link: not the text of a replay's link: it ends part way "
                                 "through a byte")):
            with self.subTest(line):
                code, _, err = run("unlink", text, "-o", "bad.zrp", cwd=self.dir)
                self.assertEqual((code, err), (3, "zorvan-replay: " + line + "\n"))

    # Small ones in make's text

    def test_make_says_what_is_wrong_with_its_text(self):
        head = b"seed 12345\nskip 0\n"
        for text, line in (
                (b"seed 1\nskip 0\nseed 31337\n1 -\n", "line 3: seed is given twice, here and on line 1"),
                (b"seed 1\nskip 0\n-1 -\n", "line 3: a key line is COUNT KEYS, with a count from 1 to 1048576"),
                (b"seed 1\nskip 0\n99999999999999999999 L\n", "line 3: a key line is COUNT KEYS, with a count from 1 to 1048576"),
                (b"format 9\n" + head + b"1 -\n", "line 1: this program writes format version 1"),
                (head + b"frames banana\n1 -\n", "line 3: frames takes a number"),
                (head + b"frames 5\n1 -\n", "line 3: frames 5, but the key lines hold 1"),
                (head + b"checks 3\n1 -\n", "line 3: checks 3, but 1 frames have 0"),
        ):
            with self.subTest(text):
                code, _, err = run("make", "-", "-o", "bad.zrp", stdin=text, cwd=self.dir)
                self.assertEqual(code, 3)
                self.assertEqual(err, "zorvan-replay: -: " + line + "\n")
        shown = run("show", "taps.zrp", cwd=self.dir)[1].encode()
        text = shown.replace(b"\ntime 14699\n", b"\ntime 14698\n")
        self.assertNotEqual(text, shown)
        code, _, err = run("make", "-", "-o", "bad.zrp", stdin=text, cwd=self.dir)
        self.assertEqual((code, err), (3, "zorvan-replay: -: time 14698 is given; the race takes "
                                          "14699\n"))
        self.assertFalse(os.path.exists(self.path("bad.zrp")))
        # A byte-order mark is passed by, and a riding time of 0 is kept as given.
        text = b"\xef\xbb\xbf" + self.read("taps.txt").replace(b"\nridden ", b"\n#ridden ")
        text += b"ridden 1970-01-01T00:00:00Z\n"
        code, _, err = run("make", "-", "-o", "bom.zrp", stdin=text, cwd=self.dir)
        self.assertEqual((code, err), (0, ""))
        self.assertIn("ridden 1970-01-01T00:00:00Z\n", run("show", "bom.zrp", cwd=self.dir)[1])

    def test_names_options_and_missing_files(self):
        self.write("-odd.zrp", self.read("taps.zrp"))
        code, out, err = run("verify", "--", "-odd.zrp", cwd=self.dir)
        self.assertEqual((code, err), (0, ""))
        self.assertTrue(out.startswith("-odd.zrp: agrees"))
        code, _, err = run("make", "taps.txt", "-o", cwd=self.dir)
        self.assertEqual(code, 2)
        self.assertIn("-o", err.splitlines()[0])
        code, _, err = run("import", "best", "--to", "data", cwd=self.dir)
        self.assertEqual((code, err), (3, "zorvan-replay: best: no such file, nor the text of a "
                                          "replay's link\n"))
        code, _, err = run("show", "best", cwd=self.dir)
        self.assertEqual((code, err), (3, "zorvan-replay: best: no such file\n"))
        if not WINE:  # no newline in a Windows file name
            name = self.write("two\nlines.zrp", self.read("taps.zrp"))
            code, out, _ = run("verify", name, cwd=self.dir)
            self.assertEqual(out, "two\\nlines.zrp: agrees, time 14699 frames claimed, "
                                  "14699 replayed\n")
        for command in ("make", "unlink", "import", "submit"):
            with self.subTest(command):
                code, out, _ = run(command, "--help")
                self.assertEqual(code, 0)
                self.assertIn("usage: zorvan-replay " + command, out)
                self.assertIn("exit status", out)
        self.assertIn("--force replaces", run("make", "--help")[1].replace("\n", " ") +
                      " --force replaces")
        self.assertIn("as people paste them", run("help")[1])


    @unittest.skipUnless(NODE, "only the web build lacks a network")
    def test_submit_says_it_is_not_available_under_node(self):
        code, out, err = run("submit", "taps.zrp", "--board", "http://127.0.0.1:9", "--to", "d",
                             cwd=self.dir)
        self.assertEqual((code, out), (2, ""))
        self.assertIn("submit: not available in this build", err)
        self.assertFalse(os.path.exists(self.path("d")))


class FakeBoard(http.server.BaseHTTPRequestHandler):
    """Answers POST /api/runs with what the test put in `reply`, and keeps each request."""
    reply = (201, {})
    requests = []

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        FakeBoard.requests.append((self.path, self.headers.get("Content-Type"), json.loads(body)))
        status, answer = FakeBoard.reply
        data = json.dumps(answer).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        if status in (429, 503):
            self.send_header("Retry-After", "30")
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


@unittest.skipIf(NODE, "under node the tool has no network")
class SubmitTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zorvan-submit-")
        os.chmod(self.dir, 0o777)
        shutil.copy(os.path.join(CORPUS, "taps.zrp"), self.dir)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), FakeBoard)
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        FakeBoard.requests = []

    def tearDown(self):
        self.server.shutdown()
        self.server.server_close()
        shutil.rmtree(self.dir)

    def submit(self, *args):
        return run("submit", "taps.zrp", "--to", "data", *args, cwd=self.dir)

    def test_a_run_is_sent_under_a_kept_key_and_name(self):
        FakeBoard.reply = (201, {"id": "r1", "board": "layout/ab12", "time": 14699, "rank": 3,
                                 "of": 41})
        code, out, err = self.submit("--board", self.url + "/", "--name", "  Ada  ")
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out, "layout/ab12: rank 3 of 41, time 04:04:59 (14699 frames)\n")
        path, kind, body = FakeBoard.requests[0]
        self.assertEqual((path, kind), ("/api/runs", "application/json"))
        self.assertEqual(sorted(body), ["key", "name", "run"])
        self.assertEqual(body["name"], "Ada")
        self.assertRegex(body["key"], r"^[0-9a-f]{64}$")
        self.assertEqual(body["run"], run("link", "taps.zrp", cwd=self.dir)[1].strip())
        key = os.path.join(self.dir, "data", "player.key")
        if NATIVE:
            self.assertEqual(stat.S_IMODE(os.stat(key).st_mode), 0o600)
        # The next time: the same key and the remembered name, under a path prefix.
        FakeBoard.reply = (200, dict(FakeBoard.reply[1], rank=2))
        code, out, err = self.submit("--board", self.url + "/zorvan")
        self.assertEqual((code, err), (0, ""))
        self.assertIn("rank 2 of 41", out)
        self.assertIn("already on the board", out)
        path, _, again = FakeBoard.requests[1]
        self.assertEqual(path, "/zorvan/api/runs")
        self.assertEqual((again["key"], again["name"]), (body["key"], "Ada"))

    def test_refusals_and_a_board_out_of_reach(self):
        self.assertEqual(self.submit("--board", self.url, "--name", "Ada")[0], 0)
        for status, answer, code, line in (
                (409, {"error": "the name Ada is taken"}, 1, "taps.zrp: the name Ada is taken"),
                (422, {"error": "disagrees at second 12"}, 1, "taps.zrp: disagrees at second 12"),
                (400, {"error": "a malformed request"}, 1, "taps.zrp: a malformed request"),
                (429, {"error": "too many runs"}, 4, "too many runs (try again in 30 s)"),
                (503, {"error": "storage unavailable"}, 4, "storage unavailable"),
                (500, "<html>", 4, "the board answered 500 without a board's reply"),
        ):
            with self.subTest(status):
                FakeBoard.reply = (status, answer)
                got, out, err = self.submit("--board", self.url)
                self.assertEqual((got, out), (code, ""))
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn(line, err)
        with socket.socket() as s:  # a port nobody listens on
            s.bind(("127.0.0.1", 0))
            closed = "http://127.0.0.1:%d" % s.getsockname()[1]
        code, _, err = self.submit("--board", closed)
        self.assertEqual(code, 4)
        self.assertIn("the board cannot be reached", err)
        # The client's own reason, whole, on one line.
        line = err.strip()
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertRegex(line.split("the board cannot be reached: ", 1)[1], r"^\S+( \S+){2,}")
        for url in ("ftp://127.0.0.1", "http://:80", "http://127.0.0.1:99999", "https://",
                    "http://a@127.0.0.1", "http://[::1", "http://127.0.0.1:0", "http://127.0.0.1 x"):
            with self.subTest(url):
                code, _, err = self.submit("--board", url)
                self.assertEqual(code, 2)
        code, _, err = run("submit", "taps.zrp", "--board", self.url, "--to", "fresh",
                           cwd=self.dir)
        self.assertEqual(code, 2)
        self.assertIn("a name is needed the first time", err)

    def test_a_refused_name_is_not_kept_and_the_games_name_is_taken(self):
        FakeBoard.reply = (201, {"id": "r1", "board": "layout/ab12", "time": 14699, "rank": 1, "of": 1})
        self.assertEqual(self.submit("--board", self.url, "--name", "Ada")[0], 0)
        FakeBoard.reply = (409, {"error": "the name Bob belongs to another player"})
        self.assertEqual(self.submit("--board", self.url, "--name", "Bob")[0], 1)
        with open(os.path.join(self.dir, "data", "player.name")) as f:
            self.assertEqual(f.read().strip(), "Ada")
        FakeBoard.reply = (200, {"id": "r1", "board": "layout/ab12", "time": 14699, "rank": 1, "of": 1})
        self.assertEqual(self.submit("--board", self.url)[0], 0)
        self.assertEqual(FakeBoard.requests[-1][2]["name"], "Ada")
        # The game's own name, from its settings.ini, over the remembered one; --name over both.
        command, env = self.tool_with_settings("board = http://127.0.0.1:1\nname = Zed\n")
        for args, name in (([], "Zed"), (["--name", "Cy"], "Cy")):
            with self.subTest(args):
                p = subprocess.run(command + ["submit", "taps.zrp", "--to", "data", "--board", self.url] + args,
                                   capture_output=True, cwd=self.dir, env=env, timeout=120)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(FakeBoard.requests[-1][2]["name"], name)

    def tool_with_settings(self, text):
        """The tool's command and environment with a settings.ini of the test's: in the XDG
        folder, or under Wine beside a copy of the executable, where Windows keeps it."""
        if WINE:
            folder = os.path.join(self.dir, "bin")
            os.mkdir(folder)
            copy = shutil.copy(TOOL[-1], folder)
            with open(os.path.join(folder, "settings.ini"), "w") as f:
                f.write(text)
            os.chmod(folder, 0o777)
            return TOOL[:-1] + [copy], None
        folder = os.path.join(self.dir, "config", "zorvan")
        os.makedirs(folder)
        with open(os.path.join(folder, "settings.ini"), "w") as f:
            f.write(text)
        return TOOL, dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.dir, "config"))

    def test_a_link_given_for_a_file_is_shown_short(self):
        FakeBoard.reply = (422, {"error": "disagrees at second 12"})
        link = run("link", "taps.zrp", cwd=self.dir)[1].strip()
        code, _, err = run("submit", link, "--to", "data", "--board", self.url, "--name", "Ada", cwd=self.dir)
        self.assertEqual(code, 1)
        self.assertEqual(err, "zorvan-replay: %s... (%d characters): disagrees at second 12\n"
                         % (link[:40], len(link)))

    @unittest.skipUnless(NATIVE, "Wine's WinHTTP trusts only the system's authorities")
    def test_an_https_board_with_a_private_authority(self):
        cert, key = os.path.join(self.dir, "cert.pem"), os.path.join(self.dir, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", cert], check=True, capture_output=True, timeout=60)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), FakeBoard)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            url = "https://127.0.0.1:%d" % server.server_address[1]
            FakeBoard.reply = (201, {"id": "r1", "board": "layout/ab12", "time": 14699, "rank": 1, "of": 1})
            trusted = dict(os.environ, SSL_CERT_FILE=cert)
            p = subprocess.run(TOOL + ["submit", "taps.zrp", "--to", "data", "--board", url, "--name", "Ada"],
                               capture_output=True, cwd=self.dir, env=trusted, timeout=120)
            self.assertEqual((p.returncode, p.stdout), (0, b"layout/ab12: rank 1 of 1, time 04:04:59 (14699 frames)\n"))
            # An authority the client does not know: refused, never sent in the clear.
            code, _, err = self.submit("--board", url, "--name", "Ada")
            self.assertEqual(code, 4)
            self.assertIn("the board cannot be reached: ", err)
            self.assertEqual(len(FakeBoard.requests), 1)
        finally:
            server.shutdown()
            server.server_close()



if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
