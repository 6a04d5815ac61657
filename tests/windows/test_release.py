"""The Windows release as files: what the zip holds and how, and what zorvan.exe is made of.

    python3 test_release.py ZIP NATIVE_BUILD CROSS_DEPS_PREFIX VERSION [unittest options]
"""

import calendar
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
# Wine's own builds of the DLLs Windows ships: a DLL not among them is not Windows' own.
WINDOWS_DLLS = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"


class Config:
    zip = build = deps = version = None


def read(path):
    with open(path, "rb") as f:
        return f.read()


def utf16(text):
    return text.encode("utf-16-le")


class Release(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.zip = zipfile.ZipFile(Config.zip)
        cls.addClassCleanup(cls.zip.close)
        cls.infos = {i.filename: i for i in cls.zip.infolist()}
        cls.exe = cls.zip.read("Zorvan/zorvan.exe")
        cls.tool = cls.zip.read("Zorvan/zorvan-replay.exe")

    def test_one_folder_with_the_game_its_font_readme_and_every_asset(self):
        self.assertTrue(all(name.startswith("Zorvan/") for name in self.infos))
        self.assertEqual(self.zip.read("Zorvan/DejaVuSansMono.ttf"), read(FONT))
        readme = self.zip.read("Zorvan/README.txt")
        self.assertIn(f"Zorvan {Config.version} for Windows".encode(), readme)
        self.assertEqual(readme.count(b"\n"), readme.count(b"\r\n"), "Notepad wants CR LF")
        assets = 0
        for folder in ("グラフィック", "Zorvan音楽"):
            for dirpath, _, names in os.walk(os.path.join(Config.build, folder)):
                for name in names:
                    path = os.path.join(dirpath, name)
                    inside = "Zorvan/" + os.path.relpath(path, Config.build)
                    with self.subTest(inside):
                        self.assertEqual(self.zip.read(inside), read(path))
                        # Flagged as UTF-8, so Explorer does not read the names in its code page.
                        self.assertTrue(self.infos[inside].flag_bits & 0x800)
                    assets += 1
        self.assertEqual(assets, 16 + 5)

    def test_the_licences_of_the_game_and_of_all_it_carries(self):
        for name in ("Zorvan.txt", "SDL2/LICENSE.txt", "SDL2/hidapi.txt", "SDL2/yuv2rgb.txt",
                     "SDL2_image/LICENSE.txt", "SDL2_image/stb_image.txt",
                     "SDL2_mixer/LICENSE.txt", "SDL2_mixer/stb_vorbis.txt",
                     "SDL2_mixer/dr_mp3.txt", "SDL2_ttf/LICENSE.txt", "FreeType/FTL.TXT",
                     "DejaVu/debian-copyright.txt", "MinGW-w64/debian-copyright.txt",
                     "GCC/debian-copyright.txt", "zlib/LICENSE.txt", "libsodium/LICENSE.txt",
                     "CLI11/debian-copyright.txt",
                     "nlohmann-json/debian-copyright.txt"):
            with self.subTest(name):
                self.assertGreater(len(self.zip.read("Zorvan/licenses/" + name)), 300)
        self.assertIn(b"MIT License", self.zip.read("Zorvan/licenses/Zorvan.txt"))

    def test_packing_again_gives_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as tmp:
            exe = os.path.join(tmp, "zorvan.exe")
            with open(exe, "wb") as f:
                f.write(self.exe)
            tool = os.path.join(tmp, "zorvan-replay.exe")
            with open(tool, "wb") as f:
                f.write(self.tool)
            again = os.path.join(tmp, "again.zip")
            # Dated as the first packing was, should a commit have come since.
            when = calendar.timegm(self.zip.infolist()[0].date_time + (0, 0, 0))
            subprocess.run([sys.executable, os.path.join(SOURCE, "dist", "windows", "make_zip.py"),
                            "--out", again, "--exe", exe, "--tool", tool,
                            "--assets", Config.build,
                            "--deps", Config.deps, "--source", SOURCE,
                            "--version", Config.version],
                           env=dict(os.environ, SOURCE_DATE_EPOCH=str(when)), check=True)
            self.assertEqual(read(again), read(Config.zip))

    def test_a_window_game_and_a_console_tool_that_need_only_windows_own_dlls(self):
        # The game opens no console window; the replay tool is run from one.
        for exe, subsystem in ((self.exe, r"00000002\s+\(Windows GUI\)"),
                               (self.tool, r"00000003\s+\(Windows CUI\)")):
            with tempfile.NamedTemporaryFile(suffix=".exe") as f:
                f.write(exe)
                f.flush()
                headers = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", f.name],
                                         check=True, capture_output=True, text=True).stdout
            self.assertRegex(headers, r"Subsystem\s+" + subsystem)
            dlls = re.findall(r"DLL Name: (\S+)", headers)
            self.assertIn("KERNEL32.dll", dlls)
            own = {name.lower() for name in os.listdir(WINDOWS_DLLS)}
            self.assertEqual([d for d in dlls if d.lower() not in own], [])

    def test_the_rider_is_its_icon_and_its_version_is_the_projects(self):
        ico = read(os.path.join(Config.build, "icons", "zorvan.ico"))
        count = int.from_bytes(ico[4:6], "little")
        for i in range(count):
            size = int.from_bytes(ico[6 + 16 * i + 8:6 + 16 * i + 12], "little")
            offset = int.from_bytes(ico[6 + 16 * i + 12:6 + 16 * i + 16], "little")
            with self.subTest(entry=i):
                self.assertIn(ico[offset:offset + size], self.exe)
        self.assertIn(utf16("VS_VERSION_INFO"), self.exe)
        for key in ("FileVersion", "ProductVersion"):
            # The key, its terminating NUL and the padding to a 4-byte boundary, the value.
            pattern = re.escape(utf16(key)) + b"(?:\0\0)+" + re.escape(utf16(Config.version)) + b"\0\0"
            self.assertRegex(self.exe, pattern, key)


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(f"usage: {sys.argv[0]} ZIP NATIVE_BUILD CROSS_DEPS_PREFIX VERSION [unittest args]")
    Config.zip, Config.build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    Config.deps, Config.version = os.path.abspath(sys.argv[3]), sys.argv[4]
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)
