"""Frame pacing of the Windows release under Wine: the time between the game's presents on
the title screen and in a race, from the present log it writes (ZORVAN_PRESENT_LOG_FD; a
windowed program's stdout reaches Wine's). A measured run, not a test: it prints figures
and fails nothing.

    python3 bench/wine_pacing.py build-windows/zorvan-windows-x64.zip [--seconds 10]
"""

import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "windows"))
import wine_e2e  # noqa: E402
import zorvan_e2e as e2e  # noqa: E402


def presents(game):
    """(count, seconds) of every present logged so far."""
    with open(os.path.join(game.top, "stdout.txt")) as f:
        rows = [line.split() for line in f if line.strip()]
    return [(int(n), int(ns) / 1e9) for n, ns in rows if n.isdigit()]


def report(what, stamps):
    gaps = [(b - a) * 1000 for a, b in zip(stamps, stamps[1:])]
    if len(gaps) < 10:
        print(f"{what}: too few frames ({len(gaps) + 1})")
        return
    gaps.sort()
    rate = len(gaps) / (stamps[-1] - stamps[0])
    print(f"{what}: {len(gaps) + 1} frames, {rate:.2f} a second; interval mean "
          f"{statistics.mean(gaps):.2f} ms, median {statistics.median(gaps):.2f}, "
          f"p1 {gaps[len(gaps) // 100]:.2f}, p99 {gaps[len(gaps) * 99 // 100]:.2f}, "
          f"max {gaps[-1]:.2f}; over 20 ms: {sum(g > 20 for g in gaps)}")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("zip")
    p.add_argument("--seconds", type=float, default=10)
    p.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                   help="for the game, e.g. SDL_RENDER_DRIVER=software")
    args = p.parse_args()
    env = dict(kv.split("=", 1) for kv in args.env)
    env["ZORVAN_PRESENT_LOG_FD"] = "1"
    wine_e2e.Config.zip = os.path.abspath(args.zip)
    prefix = wine_e2e.WinePrefix()
    try:
        with e2e.XServer() as x, wine_e2e.WineGame(prefix, x, env=env) as g:
            g.find_window(timeout=60)
            g.focus()
            g.stable_frame(e2e.title_loaded, timeout=60, what="the title with loading finished")
            start = len(presents(g))
            time.sleep(args.seconds)
            title = [t for _, t in presents(g)[start:]]
            title_picture = e2e.load_png(os.path.join(g.dir, "グラフィック", "タイトル.png"))
            g.press_until("space", lambda f: f.match(title_picture) < 0.5, "the race to start",
                          timeout=60)
            start = len(presents(g))
            time.sleep(args.seconds)
            race = [t for _, t in presents(g)[start:]]
            g.close_window()
            g.wait_exit(timeout=60)
    finally:
        prefix.close()
    report("title", title)
    report("race", race)


if __name__ == "__main__":
    main()
