#!/usr/bin/env python3
"""Runs every benchmark part and prints its tables: puts hanhex beside the
floor, Python 3 and ICU's uconv on the same corpus files (bench/corpora.py,
timed by bench/run_conversions.py), then the window's edit boxes beside
QLineEdit (bench/run_window.py) and the start under Xvfb beside a minimal Qt
program (bench/run_start.py), each printed by bench/report.py as soon as it
is measured. --results keeps every part's JSON lines in one file, after a
line naming the machine and the commit (scripts/bench --store keeps it in
bench/results/, and a run of every part ends with its length), which
report.py prints again, or sets beside a later run (report.py --before), and
which --before here takes in place of an older build tree.

  compare.py --build BUILD [--only conversions|window|start] [--cpu N]
             [--runs N] [--sizes KIB,...] [--before OLD_BUILD|OLD_RESULTS]
             [--results FILE] ...
"""

import argparse
import os
import sys
import time

import report
import run_conversions
import run_start
import run_window
from common import Results, machine_row, read_results


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    run_conversions.add_arguments(parser)
    parser.add_argument("--before", help="the build directory of an older tree, whose baseline and SSE4.1 code"
                                         " run beside today's in the same cells; or a result file of an older"
                                         " run, whose figures stand in for them")
    parser.add_argument("--only", choices=["conversions", "window", "start"],
                        help="run one part: the conversion table with linearity and memory, the window's edit boxes"
                             " at every size, or the start under Xvfb")
    run_window.add_arguments(parser)
    parser.add_argument("--results", metavar="FILE", help="write every part's JSON lines to FILE as well")
    args = parser.parse_args()
    args.driver = os.path.join(args.build, "bench", "hanhex_bench_driver")
    args.reuse_corpora = False
    older = None
    if args.before and os.path.isfile(args.before):
        older = read_results([args.before])
        args.before = None

    results = Results(args.results)
    results.add(machine_row(sys.argv))
    started = time.monotonic()
    try:
        if args.only in (None, "conversions"):
            run_conversions.run_in_work(args, results)
            report.report_conversions(results.rows, older)
        if not os.path.exists(run_window.window_bench_path(args.build)):
            return
        if args.only in (None, "window"):
            run_window.run_window(args, results)
            report.report_window(results.rows)
            report.report_kinds(results.rows)
        if args.only in (None, "start") and run_start.can_run(args.build):
            run_start.run_start(args, results)
            report.report_start(results.rows)
        if args.only is None:
            results.add({"part": "finished", "seconds": round(time.monotonic() - started)})
    finally:
        results.close()


if __name__ == "__main__":
    main()
