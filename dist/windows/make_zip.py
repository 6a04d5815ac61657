"""Packs the Windows release (cmake/windows.cmake runs this for `make windows`).

The zip holds one folder, Zorvan/: zorvan.exe, zorvan-replay.exe, the font it writes its text with, the asset
folders under their Japanese names (stored as UTF-8 and flagged so, which Explorer reads),
README.txt, and in licenses/ the licences of the game and of everything zorvan.exe and the
font carry. Entries are sorted and share one date, so the same inputs give the same bytes.

    python3 make_zip.py --out ZIP --exe zorvan.exe --tool zorvan-replay.exe --assets NATIVE_BUILD
                        --deps CROSS_DEPS_PREFIX --source SOURCE_DIR --version VERSION
"""

import argparse
import glob
import os
import subprocess
import sys
import time
import zipfile

TOP = "Zorvan"
ASSET_DIRS = ("グラフィック", "Zorvan音楽")
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
# What Debian says of the runtime that MinGW-w64 links into every program (its C runtime and
# winpthreads), of GCC's own runtime (libgcc, libstdc++), and of the font.
DEBIAN_COPYRIGHTS = {
    "MinGW-w64": "/usr/share/doc/mingw-w64-x86-64-dev/copyright",
    "GCC": "/usr/share/doc/gcc-mingw-w64-base/copyright",
    "DejaVu": "/usr/share/doc/fonts-dejavu-core/copyright",
    # Header-only libraries compiled into zorvan-replay.exe.
    "CLI11": "/usr/share/doc/libcli11-dev/copyright",
    "nlohmann-json": "/usr/share/doc/nlohmann-json3-dev/copyright",
}


def fail(message):
    sys.exit(f"make_zip: {message}")


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        fail(f"cannot read {path}: {e.strerror}")


def crlf(text):
    """Text as Notepad wants it, whatever its line ends were."""
    return text.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def licence_tail(path, first_line):
    """The licence block that closes a single-header library: from the line holding
    `first_line` to the end, without the comment's closing marks."""
    lines = read(path).decode("utf-8").splitlines()
    start = next((i for i, line in enumerate(lines) if first_line in line), None)
    if start is None:
        fail(f"no licence block in {path}")
    kept = [line for line in lines[start:] if line.strip() not in ("*/", "/*")]
    return ("\n".join(kept).strip() + "\n").encode("utf-8")


def source_trees(deps):
    """Debian source package -> its unpacked tree, for the versions the libraries in the
    cross-deps prefix were built from (its .complete names them)."""
    root = os.path.dirname(os.path.abspath(deps))
    trees = {}
    for line in read(os.path.join(deps, ".complete")).decode().splitlines():
        name, _, version = line.partition(" ")
        found = glob.glob(os.path.join(root, "src", f"{name}_{version}", "*", ""))
        if found:
            trees[name] = found[0]
    for name in ("libsdl2", "libsdl2-image", "libsdl2-mixer", "libsdl2-ttf", "freetype", "zlib",
                 "libsodium"):
        if name not in trees:
            fail(f"the source of {name} is not under {root}/src: run scripts/cross-deps windows")
    return trees


def licences(args):
    """(name under licenses/, bytes) for every licence the release carries."""
    trees = source_trees(args.deps)
    shared = os.path.join(args.deps, "share", "licenses")
    out = [("Zorvan.txt", read(os.path.join(args.source, "LICENSE")))]
    for lib, package in (("SDL2", "libsdl2"), ("SDL2_image", "libsdl2-image"),
                         ("SDL2_mixer", "libsdl2-mixer"), ("SDL2_ttf", "libsdl2-ttf")):
        out.append((f"{lib}/LICENSE.txt", read(os.path.join(shared, lib, "LICENSE.txt"))))
        # Debian's account of every file in the library, bundled pieces included.
        out.append((f"{lib}/debian-copyright.txt",
                    read(os.path.join(trees[package], "debian", "copyright"))))
    sdl = trees["libsdl2"]
    out.append(("SDL2/hidapi.txt", read(os.path.join(sdl, "src", "hidapi", "LICENSE.txt")) +
                b"\n" + read(os.path.join(sdl, "src", "hidapi", "LICENSE-bsd.txt"))))
    out.append(("SDL2/yuv2rgb.txt", read(os.path.join(sdl, "src", "video", "yuv2rgb", "LICENSE"))))
    image = glob.glob(os.path.join(trees["libsdl2-image"], "**", "stb_image.h"), recursive=True)
    mixer = os.path.join(trees["libsdl2-mixer"], "src", "codecs")
    if not image:
        fail("no stb_image.h in the source of SDL2_image")
    out.append(("SDL2_image/stb_image.txt", licence_tail(image[0], "This software is available")))
    out.append(("SDL2_mixer/stb_vorbis.txt", licence_tail(
        os.path.join(mixer, "stb_vorbis", "stb_vorbis.h"), "This software is available")))
    out.append(("SDL2_mixer/dr_mp3.txt", licence_tail(
        os.path.join(mixer, "dr_libs", "dr_mp3.h"), "This software is available")))
    out.append(("FreeType/FTL.TXT", read(os.path.join(trees["freetype"], "docs", "FTL.TXT"))))
    out.append(("FreeType/debian-copyright.txt",
                read(os.path.join(trees["freetype"], "debian", "copyright"))))
    out.append(("zlib/LICENSE.txt", read(os.path.join(trees["zlib"], "LICENSE"))))
    out.append(("libsodium/LICENSE.txt", read(os.path.join(trees["libsodium"], "LICENSE"))))
    for name, path in DEBIAN_COPYRIGHTS.items():
        out.append((f"{name}/debian-copyright.txt", read(path)))
    return out


def date_time(source):
    """The last commit's time, so a rebuild of the same sources dates its entries alike."""
    stamp = os.environ.get("SOURCE_DATE_EPOCH")
    if not stamp:
        try:
            stamp = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"],
                                   capture_output=True, text=True, check=True).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            stamp = ""
    t = time.gmtime(int(stamp) if stamp else 315532800)  # else 1980-01-01, the format's first day
    return max(t[:6], (1980, 1, 1, 0, 0, 0))


def entries(args):
    """(path in the zip, bytes) of every file, the folders' entries made from them."""
    files = [("zorvan.exe", read(args.exe)), ("zorvan-replay.exe", read(args.tool)),
             ("DejaVuSansMono.ttf", read(FONT))]
    readme = read(os.path.join(args.source, "dist", "windows", "README.txt"))
    files.append(("README.txt", crlf(readme.replace(b"@VERSION@", args.version.encode()))))
    for folder in ASSET_DIRS:
        base = os.path.join(args.assets, folder)
        if not os.path.isdir(base):
            fail(f"no {base}: build the native game first (make build)")
        for dirpath, _, names in os.walk(base):
            for name in names:
                path = os.path.join(dirpath, name)
                files.append((os.path.relpath(path, args.assets).replace(os.sep, "/"), read(path)))
    for name, data in licences(args):
        text = name.lower().endswith(".txt")
        files.append(("licenses/" + name, crlf(data) if text else data))
    return files


def main():
    p = argparse.ArgumentParser()
    for option in ("--out", "--exe", "--tool", "--assets", "--deps", "--source", "--version"):
        p.add_argument(option, required=True)
    args = p.parse_args()
    when = date_time(args.source)
    files = sorted((f"{TOP}/{name}", data) for name, data in entries(args))
    folders = sorted({path[:i + 1] for path, _ in files
                      for i, c in enumerate(path) if c == "/"})
    tmp = args.out + ".new"
    with zipfile.ZipFile(tmp, "w") as z:
        for folder in folders:
            info = zipfile.ZipInfo(folder, when)
            info.create_system = 0  # MS-DOS attributes, as Windows writes them
            info.external_attr = 0x10  # a directory
            z.writestr(info, b"")
        for path, data in files:
            info = zipfile.ZipInfo(path, when)
            info.create_system = 0
            info.external_attr = 0x20  # an ordinary file
            # Pictures and sounds are compressed already: deflating them gains nothing.
            stored = path.endswith((".png", ".ogg", ".mp3"))
            info.compress_type = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
            z.writestr(info, data, compresslevel=None if stored else 9)
    os.replace(tmp, args.out)


if __name__ == "__main__":
    main()
