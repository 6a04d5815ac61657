"""What a frame costs: the real zorvan binary against frame_plain, a plain SDL2 program
drawing the same title and race frames, each under a private Xvfb driven by the same key
script. A measured run, not a test: it prints figures and their ratios and fails nothing.

    python3 bench/frame_bench.py BUILD_DIR [--renderers auto,default,software] [--race 20]

Renderers: `auto` is what the player gets, the game's own choice against the plain program
on SDL's default renderer; any other name is SDL_RENDER_DRIVER for both, `default` being
the driver SDL puts first on X11 (opengl).

CPU comes from /proc/PID/stat (the process) and /proc/PID/task/*/schedstat (per thread),
frames from the present log both programs write to ZORVAN_PRESENT_LOG_FD, peak memory from
VmHWM, start-up from just before exec to the first present (median of a few starts).
"""

import argparse
import ctypes  # noqa: F401  (imported here, the spawned child need not import it before exec)
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import zorvan_e2e as e2e  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
# Goals: the game's figure over the plain program's, on the same renderer; and with the
# game's own choice against the plain program on its default, with the pacing it must keep.
GOALS = {"race": 1.2, "title": 1.2, "rss": 1.15, "start": 1.15}
AUTO_GOALS = {"race": 0.25, "title": 0.25, "rss": 0.6, "start": 0.7}
AUTO_PACING = {"fps": 60.0, "sd": 0.5, "late": 0}
DRIVERS = {"auto": None, "default": "opengl"}
# The race's fixed key script, repeated: (seconds into the round, key, seconds held).
KEYS = [(0.0, "Left", 0.6), (2.0, "Right", 1.2), (4.0, "Left", 0.6), (6.0, "space", 0.15),
        (8.0, "Right", 0.5)]
KEY_ROUND = 10.0


class Measured(e2e.Game):
    """One run of a program in a fresh working directory holding the asset folders, with
    its present log read as it comes."""

    def __init__(self, args, build, x, env=None):
        self.x = x
        self.window = None
        self.dir = tempfile.mkdtemp(prefix="zorvan-bench-")
        for d in e2e.ASSET_DIRS:
            os.symlink(os.path.join(build, d), os.path.join(self.dir, d))
        self.audio_path = os.path.join(self.dir, "audio.raw")
        e = dict(x.env)
        for k in ("SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "SDL_RENDER_DRIVER"):
            e.pop(k, None)
        e.update(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=self.audio_path)
        e.update(env or {})
        r, w = os.pipe()
        e["ZORVAN_PRESENT_LOG_FD"] = str(w)
        self.stdout = open(os.path.join(self.dir, "stdout.txt"), "wb")
        self.stderr = open(os.path.join(self.dir, "stderr.txt"), "wb")
        self.presents = []  # (count, CLOCK_MONOTONIC ns)
        self.exec_ns = time.monotonic_ns()
        self.proc = e2e.spawn(args, cwd=self.dir, env=e, stdin=subprocess.DEVNULL,
                              stdout=self.stdout, stderr=self.stderr, pass_fds=(w,))
        os.close(w)
        threading.Thread(target=self._read, args=(r,), daemon=True).start()

    def _read(self, fd):
        with os.fdopen(fd, "rb") as f:
            for line in f:
                count, ns = line.split()
                self.presents.append((int(count), int(ns)))

    def first_present_ms(self, timeout=20):
        e2e.wait_for("the first present", lambda: self.presents or self.proc.poll() is not None,
                     timeout, interval=0.005)
        if not self.presents:
            raise e2e.E2EError(f"exited before presenting: {self.stderr_text()}")
        return (self.presents[0][1] - self.exec_ns) / 1e6

    def sample(self):
        """Presents so far, the process's CPU seconds and each live thread's CPU seconds."""
        pid = self.proc.pid
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        cpu = (int(fields[11]) + int(fields[12])) / TICK
        threads = {}
        for tid in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{tid}/comm") as f:
                    name = f.read().strip()
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    ns = int(f.read().split()[0])
            except OSError:
                continue
            threads[int(tid)] = ("main" if int(tid) == pid else name, ns / 1e9)
        presents = list(self.presents)
        return {"frames": presents[-1][0] if presents else 0, "presents": presents,
                "cpu": cpu, "threads": threads}

    def peak_rss_mb(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
        return 0.0


def script(seconds):
    """The key presses of a race of this many seconds: KEYS, round after round."""
    return [(n * KEY_ROUND + at, key, hold) for n in range(int(seconds // KEY_ROUND) + 1)
            for at, key, hold in KEYS if n * KEY_ROUND + at + hold <= seconds]


def per_frame(a, b):
    """CPU milliseconds per presented frame between two samples, per thread too, and the
    pacing of those frames."""
    frames = b["frames"] - a["frames"]
    if frames <= 0:
        raise e2e.E2EError("no frames presented while measuring")
    threads = {}
    for tid, (name, sec) in b["threads"].items():
        before = a["threads"].get(tid, (name, 0.0))[1]
        threads[name] = threads.get(name, 0.0) + (sec - before) * 1000 / frames
    times = [ns for count, ns in b["presents"] if count > a["frames"]]
    gaps = [(q - p) / 1e6 for p, q in zip(times, times[1:])]
    fps = (len(times) - 1) / ((times[-1] - times[0]) / 1e9) if len(times) > 1 else 0.0
    return {"ms": (b["cpu"] - a["cpu"]) * 1000 / frames, "threads": threads, "frames": frames,
            "fps": fps, "sd": statistics.pstdev(gaps) if gaps else 0.0,
            "late": sum(1 for g in gaps if g > 30)}


def play(args, build, x, env, game, race_seconds, title_seconds):
    """A title, then a race driven by the fixed key script; the figures of both."""
    run = Measured(args, build, x, env)
    try:
        run.first_present_ms()
        run.find_window()
        run.focus()
        if game:
            # Measured once the background loads are in, as every later title is.
            run.stable_frame(e2e.title_loaded, what="the title with loading finished")
        time.sleep(1.0)
        t0 = run.sample()
        time.sleep(title_seconds)
        t1 = run.sample()
        run.press("space")
        time.sleep(1.0)
        r0 = run.sample()
        start = time.monotonic()
        for at, key, hold in script(race_seconds):
            time.sleep(max(0.0, start + at - time.monotonic()))
            run.press(key, hold=hold)
        time.sleep(max(0.0, start + race_seconds - time.monotonic()))
        r1 = run.sample()
        rss = run.peak_rss_mb()
        run.close_window()
        run.wait_exit(15)
        return {"title": per_frame(t0, t1), "race": per_frame(r0, r1), "rss": rss}
    finally:
        run.close()


def start_up(args, build, x, env, exits_itself):
    run = Measured(args, build, x, env)
    try:
        ms = run.first_present_ms()
        if not exits_itself:
            run.signal(15)
        run.wait_exit(15)
        return ms
    finally:
        run.close()


def measure(build, renderer, race_seconds, title_seconds, starts):
    driver = DRIVERS.get(renderer, renderer)
    env = {} if driver is None else {"SDL_RENDER_DRIVER": driver}
    font = subprocess.run(["fc-match", "-f", "%{file}", "DejaVu Sans Mono:spacing=mono"],
                          capture_output=True, text=True, check=True).stdout
    game = [os.path.join(build, "zorvan")]
    plain = [os.path.join(build, "bench", "frame_plain")]
    with e2e.XServer() as x:
        out = {"zorvan": play(game, build, x, env, True, race_seconds, title_seconds),
               "plain": play(plain + ["play", build, font], build, x, env, False,
                             race_seconds, title_seconds)}
        ups = {"zorvan": [], "plain": []}
        for _ in range(starts):  # alternated, so a busy moment of the machine hits both
            ups["zorvan"].append(start_up(game, build, x, env, False))
            ups["plain"].append(start_up(plain + ["start", build, font], build, x, env, True))
    for k in out:
        out[k]["start"] = statistics.median(ups[k])
        out[k]["starts"] = ups[k]
    return out


def report(renderer, out):
    z, p = out["zorvan"], out["plain"]
    goals = AUTO_GOALS if renderer == "auto" else GOALS
    print(f"\n## renderer: {renderer}\n")
    print("| what | zorvan | plain SDL2 | ratio | goal |")
    print("|---|---|---|---|---|")
    rows = [("CPU per race frame", z["race"]["ms"], p["race"]["ms"], "ms", "race"),
            ("CPU per title frame", z["title"]["ms"], p["title"]["ms"], "ms", "title"),
            ("peak RSS (VmHWM)", z["rss"], p["rss"], "MB", "rss"),
            ("exec to first present", z["start"], p["start"], "ms", "start")]
    for what, a, b, unit, goal in rows:
        ratio = a / b if b else float("inf")
        mark = "ok" if ratio <= goals[goal] else "over"
        digits = 2 if unit == "ms" and a < 100 else 0
        print(f"| {what} | {a:.{digits}f} {unit} | {b:.{digits}f} {unit} | {ratio:.2f}x | "
              f"<= {goals[goal]:.2f}x {mark} |")
    for scene in ("race", "title"):
        for name, r in (("zorvan", z[scene]), ("plain", p[scene])):
            threads = ", ".join(f"{t} {ms:.2f}" for t, ms in
                                sorted(r["threads"].items(), key=lambda kv: -kv[1]) if ms >= 0.005)
            print(f"- {scene} {name}: {r['frames']} frames at {r['fps']:.3f}/s, interval sd "
                  f"{r['sd']:.2f} ms, {r['late']} over 30 ms; ms per frame by thread: {threads}")
    print(f"- starts (ms): zorvan {', '.join(f'{v:.0f}' for v in z['starts'])}; "
          f"plain {', '.join(f'{v:.0f}' for v in p['starts'])}")
    if renderer == "auto":
        for scene in ("race", "title"):
            r = z[scene]
            kept = (round(r["fps"], 2) >= AUTO_PACING["fps"] and r["sd"] < AUTO_PACING["sd"]
                    and r["late"] <= AUTO_PACING["late"])
            print(f"- {scene} pacing goal ({AUTO_PACING['fps']:.2f} a second, interval sd under "
                  f"{AUTO_PACING['sd']} ms, at most {AUTO_PACING['late']} over 30 ms): "
                  f"{'ok' if kept else 'missed'}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("build")
    ap.add_argument("--renderers", default="auto")
    ap.add_argument("--race", type=float, default=20.0, help="seconds of race measured")
    ap.add_argument("--title", type=float, default=5.0, help="seconds of title measured")
    ap.add_argument("--starts", type=int, default=5, help="start-ups timed of each program")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    for tool in ("Xvfb", "openbox", "xdotool", "fc-match"):
        if shutil.which(tool) is None:
            sys.exit(f"frame_bench: {tool} is missing (scripts/install-deps installs it)")
    print(f"frame_bench: {os.cpu_count()} cores, load average "
          f"{', '.join(f'{v:.2f}' for v in os.getloadavg())}; display "
          f"{e2e.DISPLAY_W}x{e2e.DISPLAY_H}, full screen, disk audio for the game")
    for renderer in a.renderers.split(","):
        report(renderer, measure(build, renderer, a.race, a.title, a.starts))


if __name__ == "__main__":
    main()
