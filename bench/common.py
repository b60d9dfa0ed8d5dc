"""What the benchmark runners share: pinning a command to one CPU, reading
the JSON lines a program prints, and the result files, one JSON line per
cell, that bench/report.py prints tables from.

Every line of a result file carries "part": "machine" (the first line:
what ran where, see machine_row), "conversions" (one cell of the
conversion table: corpus, direction, encoding, size, and the best seconds of
every program in "seconds"), "memory" (one conversion of the largest text),
"window" (one figure of hanhex_window_bench, with the locale it ran in, and
"series": "kinds" where it comes from the run of the clicks alone on every
kind of text, which the tables at every size leave out),
"start" (one program's start under Xvfb) or "finished" (the last line of a
run that measured every part, with its length in seconds)."""

import datetime
import json
import os
import shlex
import subprocess
import sys

# The format of the machine line and of the lines after it. Files without a
# machine line come from before bench/results/ and lack what the page needs
# (the window's GBK clicks, the machine, the commit).
FORMAT = 1


def pinned(cpu, command):
    return ["taskset", "-c", str(cpu)] + command


def run_json(command, env=None):
    out = subprocess.run(command, check=True, capture_output=True, text=True, env=env).stdout
    return [json.loads(line) for line in out.splitlines() if line.startswith("{")]


class Results:
    """The lines of a run: kept in memory for the report, and written to a
    file as each cell is done (when a path is given), so that a run cut short
    keeps what it measured."""

    def __init__(self, path=None, append=False):
        self.rows = []
        self.file = open(path, "a" if append else "w", encoding="utf-8") if path else None

    def add(self, row):
        self.rows.append(row)
        if self.file:
            self.file.write(json.dumps(row, ensure_ascii=False) + "\n")
            self.file.flush()

    def close(self):
        if self.file:
            self.file.close()
            self.file = None


def processor_model():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown"


def machine_row(argv):
    """The first line of a result file: the processor and its cores, the
    commit measured (and whether the tree differed from it), the date and
    the command, so that a stored figure says where it came from."""
    here = os.path.dirname(os.path.abspath(__file__))

    def git(*args):
        run = subprocess.run(["git", "-C", here] + list(args), capture_output=True, text=True)
        return run.stdout.strip() if run.returncode == 0 else None

    status = git("status", "--porcelain", "--untracked-files=no")
    return {"part": "machine", "format": FORMAT, "processor": processor_model(), "cores": os.cpu_count(),
            "commit": git("rev-parse", "HEAD") or "unknown", "modified": bool(status),
            "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
            "command": shlex.join([os.path.basename(sys.executable)] + argv)}


def read_results(paths):
    """Every line of the given result files, in order."""
    rows = []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            rows += [json.loads(line) for line in f if line.strip()]
    return rows
