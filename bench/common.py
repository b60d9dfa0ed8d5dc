"""What the benchmark runners share: pinning a command to one CPU, reading
the JSON lines a program prints, and the result files, one JSON line per
cell, that bench/report.py prints tables from.

Every line of a result file carries "part": "conversions" (one cell of the
conversion table: corpus, direction, encoding, size, and the best seconds of
every program in "seconds"), "memory" (one conversion of the largest text),
"window" (one figure of hanhex_window_bench) or "start" (one program's
start under Xvfb)."""

import json
import subprocess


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


def read_results(paths):
    """Every line of the given result files, in order."""
    rows = []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            rows += [json.loads(line) for line in f if line.strip()]
    return rows
