#!/usr/bin/env python3
"""Start-up cost of a program against a bare toolkit window, side by side.

Under one private Xvfb, each run starts the program, waits until its window is
mapped, closes it with Escape and reads the process's CPU time (user + system)
and peak resident memory from wait4(). Runs of the two programs alternate so
both see the same machine load. Prints two table rows (median, median, median
of the pair-by-pair ratios) on stdout and the min-max spread on stderr.

usage: startup.py PROGRAM TITLE BARE_PROGRAM BARE_TITLE [RUNS]
"""
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'desktop'))
import account  # noqa: E402
from session import Session  # noqa: E402

if __name__ == '__main__':
    account.run_as_ordinary()  # as a person starts a program, never root


def one_run(program, title, env):
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        found = subprocess.run(
            ["xdotool", "search", "--sync", "--onlyvisible", "--name", "^%s$" % title],
            env=env, capture_output=True, text=True, timeout=20)
        wid = found.stdout.split()[0] if found.stdout.split() else None
        if not wid:
            sys.exit("startup.py: no window %r from %s" % (title, program))
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], env=env, check=True, timeout=10)
        subprocess.run(["xdotool", "key", "Escape"], env=env, check=True, timeout=10)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid:
                proc.returncode = status
                return usage.ru_utime + usage.ru_stime, usage.ru_maxrss
            time.sleep(0.01)
        sys.exit("startup.py: %s did not close on Escape" % program)
    finally:
        if proc.returncode is None:
            proc.kill()
            proc.wait()


def main():
    program, title, bare, bare_title = sys.argv[1:5]
    runs = int(sys.argv[5]) if len(sys.argv) > 5 else 21
    session = Session(size="1280x800", accessibility=False)
    try:
        env = dict(session.env)
        env.pop("DBUS_SESSION_BUS_ADDRESS")  # as before: the window, no bus to ask
        one_run(program, title, env)  # warm the file caches, uncounted
        one_run(bare, bare_title, env)
        ours, base = [], []
        for _ in range(runs):
            ours.append(one_run(program, title, env))
            base.append(one_run(bare, bare_title, env))
    finally:
        session.stop()

    for i, (what, unit, scale) in enumerate((("CPU", "ms", 1000.0), ("peak memory", "MiB", 1 / 1024.0))):
        o = [r[i] * scale for r in ours]
        b = [r[i] * scale for r in base]
        # Each run of the program is paired with the bare run right after it,
        # under the same load; the ratio is the median of the pairs' ratios.
        ratios = [x / y for x, y in zip(o, b)]
        print("start-up %s (median of %d)\t%.1f %s\t%.1f %s\t%.2fx"
              % (what, runs, statistics.median(o), unit, statistics.median(b), unit,
                 statistics.median(ratios)))
        print("  %s spread: %.1f-%.1f vs %.1f-%.1f %s, pair ratios %.2f-%.2f"
              % (what, min(o), max(o), min(b), max(b), unit, min(ratios), max(ratios)),
              file=sys.stderr)


if __name__ == "__main__":
    main()
