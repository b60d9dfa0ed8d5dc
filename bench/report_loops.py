#!/usr/bin/env python3
"""Prints the README's tables of the one-pass conversions and the kernel
table's loops, each row's time over its floor (the counter times_floor,
median of the repetitions), from hanhex_conversions_bench's JSON output
(of several runs, a later one's cells over an earlier one's):

  taskset -c 13 build-bench/bench/hanhex_conversions_bench \\
    --benchmark_filter='^(UnitsToNotation|NotationToUnits|KernelLoop)/' \\
    --benchmark_min_time=0.2 --benchmark_repetitions=3 \\
    --benchmark_format=json > loops.json
  python3 bench/report_loops.py loops.json

Rows that stop where their contract lets them (baseline and sse41 at any
surrogate, on the synthetic UTF-8 text with its pairs) are skipped by the
benchmark with that error, and so are missing here.
"""

import json
import sys

DIRECTIONS = {"UnitsToNotation": "text to notation", "NotationToUnits": "notation to text"}
ENCODINGS = {"utf8": "UTF-8", "cp936": "CP936"}


def size_name(size):
    return f"{size >> 20} MiB" if size >= 1 << 20 else f"{size >> 10} KiB"


def cells_of(benchmarks):
    """(what, enc, row) -> {size: times_floor} of one run, in the order it ran
    them: the median of the repetitions, or the one run."""
    cells = {}
    for b in benchmarks:
        if "times_floor" not in b:
            continue
        median = b.get("run_type") == "aggregate"
        if median and b.get("aggregate_name") != "median":
            continue
        parts = b["run_name"].split("/")
        if parts[0] == "KernelLoop":
            what, row, enc, size = parts[1], parts[2], parts[3], int(parts[4])
        else:
            what, row, enc, size = DIRECTIONS[parts[0]], parts[1], parts[2], int(parts[3])
        cell = cells.setdefault((what, ENCODINGS[enc], row), {})
        if median or size not in cell:
            cell[size] = b["times_floor"]
    return cells


def main():
    cells = {}
    for name in sys.argv[1:]:
        with open(name, encoding="utf-8") as f:
            for key, cell in cells_of(json.load(f)["benchmarks"]).items():
                cells.setdefault(key, {}).update(cell)
    sizes = sorted({s for c in cells.values() for s in c})
    print("| loop | enc | row | " + " | ".join(size_name(s) for s in sizes) + " |")
    print("|---|---|---|" + "---:|" * len(sizes))
    for (what, enc, row), cell in cells.items():
        figures = [f"{cell[s]:.2f}" if s in cell else "-" for s in sizes]
        print(f"| {what} | {enc} | {row} | " + " | ".join(figures) + " |")


if __name__ == "__main__":
    main()
