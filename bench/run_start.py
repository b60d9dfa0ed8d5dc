#!/usr/bin/env python3
"""Times the start of hanhex under an Xvfb of its own, beside a minimal Qt
program (an empty window): from exec to the window mapped, seen by xev on
the root window (no window manager runs), and the resident memory half a
second later; hanhex also in a GBK locale, where it builds its code page's
tables before its window. The programs take turns, best of --runs each,
pinned to one CPU. Writes one JSON line per program, marked as the start
part (see bench/common.py); bench/report.py prints them.

  run_start.py --build BUILD --out FILE [--cpu N] [--runs N]
"""

import argparse
import os
import queue
import shutil
import subprocess
import sys
import threading
import time

from common import Results, pinned


def programs_of(build):
    """hanhex and the minimal Qt program of a build."""
    return os.path.join(build, "src", "app", "hanhex"), os.path.join(build, "bench", "hanhex_minimal_qt")


def can_run(build):
    return bool(shutil.which("Xvfb") and shutil.which("xev") and os.path.exists(programs_of(build)[0]))


def start_xvfb():
    """An Xvfb of our own on the first display number without a lock file,
    once it takes clients (a busy machine can take seconds)."""
    for number in range(90, 200):
        if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
            continue
        # -noreset: the server would otherwise reset each time its last client
        # leaves, as between two runs, and refuse the next one meanwhile.
        xvfb = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Ready once a client gets in: the socket can be there before that.
        for _ in range(200):
            if xvfb.poll() is not None:
                break
            if subprocess.run(["xdpyinfo", "-display", f":{number}"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return xvfb, f":{number}"
            time.sleep(0.1)
        xvfb.terminate()
        xvfb.wait()
    sys.exit("no display number free for Xvfb")


def start_up(cpu, program, display, env):
    """Seconds from exec to the first MapNotify on the root window (no window
    manager runs, so that is the program's window being mapped), and the
    program's resident memory half a second later."""
    xev = subprocess.Popen(["xev", "-display", display, "-root", "-event", "substructure"],
                           stdout=subprocess.PIPE, text=True, bufsize=1)

    # Lines are read on a thread: select() on the pipe cannot see lines that
    # are already in the reader's buffer.
    maps = queue.Queue()

    def watch():
        for line in xev.stdout:
            if line.startswith("MapNotify"):
                maps.put(time.perf_counter())

    threading.Thread(target=watch, daemon=True).start()

    def next_map(timeout):
        try:
            return maps.get(timeout=timeout)
        except queue.Empty:
            return None

    # The watcher is known to listen once it has seen a probe window (a
    # second xev, which maps a window of its own) come and go.
    for _ in range(10):
        probe = subprocess.Popen(["xev", "-display", display], stdout=subprocess.DEVNULL)
        seen = next_map(2)
        probe.terminate()
        probe.wait()
        if seen:
            break
    else:
        sys.exit(f"xev sees no window mapped on {display}")
    time.sleep(0.2)
    while next_map(0) is not None:
        pass
    start = time.perf_counter()
    child = subprocess.Popen(pinned(cpu, [program]), env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    mapped_at = next_map(20)
    mapped = mapped_at - start if mapped_at else None
    time.sleep(0.5)
    rss = 0
    with open(f"/proc/{child.pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1]) * 1024
    child.terminate()
    child.wait()
    xev.terminate()
    xev.wait()
    if mapped is None:
        sys.exit(f"{program}: no window was mapped")
    return mapped, rss


def run_start(args, results):
    hanhex_exe, minimal = programs_of(args.build)
    xvfb, display = start_xvfb()
    try:
        env = dict(os.environ, DISPLAY=display)
        env.pop("QT_QPA_PLATFORM", None)
        # The programs take turns, so that a busy spell of a shared machine
        # falls on all of them rather than on whichever ran then.
        programs = [("minimal", minimal, "C.UTF-8"), ("hanhex", hanhex_exe, "C.UTF-8"),
                    ("hanhex in zh_CN.GBK", hanhex_exe, "zh_CN.GBK")]
        samples = {name: [] for name, _, _ in programs}
        for _ in range(args.runs):
            for name, program, locale in programs:
                samples[name].append(start_up(args.cpu, program, display, dict(env, LC_ALL=locale)))
    finally:
        xvfb.terminate()
        xvfb.wait()
    for name, program, locale in programs:
        runs = samples[name]
        results.add({"part": "start", "program": name, "locale": locale, "runs": args.runs,
                     "seconds": min(s[0] for s in runs), "rss": min(s[1] for s in runs)})


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build directory with hanhex and the bench programs")
    parser.add_argument("--cpu", type=int, default=os.cpu_count() - 1, help="CPU to pin the programs to")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--out", required=True, help="the result file, one JSON line per program")
    args = parser.parse_args()
    if not can_run(args.build):
        sys.exit("needs Xvfb, xev and hanhex built with its window")
    results = Results(args.out)
    try:
        run_start(args, results)
    finally:
        results.close()


if __name__ == "__main__":
    main()
