#!/usr/bin/env python3
"""Runs hanhex_window_bench on the offscreen platform, pinned to one CPU:
the window's edit boxes and QLineEdit on the same texts, real Chinese prose
from manpages-zh (bench/corpora.py) and the synthetic corpus, from one line
up to 64 MiB of UTF-8: every editing step, caret move, selection and click
to the box repainted, over the same step with one line in the box; setText
and a paste to the box shown, over one QString copy of the text; a click on
either button to the result repainted, over the conversion alone; and the
memory a box holds; and each click box to box again onto its own result,
beside its floors, with the memory a first click adds. QLineEdit is measured
up to --reference-max, past which a single step takes it seconds. Every
figure is taken on both corpora; without manual pages in Chinese (and no
--window-prose) the prose is left out, which the run says. Writes the
program's JSON lines, marked as the window part (see bench/common.py);
bench/report.py prints them.

  run_window.py --build BUILD --out FILE [--cpu N] [--runs N]
                [--reference-max BYTES] [--window-sizes BYTES,...]
                [--window-prose FILE]
"""

import argparse
import os
import shutil
import sys
import tempfile

import corpora
from common import Results, pinned, run_json


def window_bench_path(build):
    return os.path.join(build, "bench", "hanhex_window_bench")


def run_window(args, results):
    if args.window_prose and not os.path.isfile(args.window_prose):
        sys.exit(f"{args.window_prose}: no such file (--window-prose)")
    work = tempfile.mkdtemp(prefix="hanhex-window-bench-")
    try:
        command = [window_bench_path(args.build), "--runs", str(args.runs), "--reference-max", str(args.reference_max)]
        prose = args.window_prose or os.path.join(work, "prose.txt")
        if args.window_prose or corpora.write_window_prose(prose):
            command += ["--prose", prose]
        else:
            print(f"window: no manual pages in {corpora.PROSE_PAGES} (manpages-zh), so no prose: the synthetic"
                  " corpus only", file=sys.stderr, flush=True)
        if args.window_sizes:
            command += ["--sizes", args.window_sizes]
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8", QT_SCALE_FACTOR="1")
        rows = run_json(pinned(args.cpu, command), env=env)
    finally:
        shutil.rmtree(work)
    for r in rows:
        results.add(dict(r, part="window", best_of=args.runs, reference_max=args.reference_max))


def add_arguments(parser):
    """The options of the window run beyond --build, --cpu and --runs."""
    parser.add_argument("--reference-max", type=int, default=1 << 20,
                        help="largest UTF-8 input, bytes, that QLineEdit is measured on in the window part")
    parser.add_argument("--window-sizes", help="sizes for the window part, bytes of UTF-8, comma-separated;"
                        " the first is the one line the ratios are taken against")
    parser.add_argument("--window-prose", metavar="FILE",
                        help="the window part's prose: a UTF-8 text, repeated to each size (default: the Chinese"
                             " manual pages, as corpora.py --window-prose writes them)")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build directory with the bench programs")
    parser.add_argument("--cpu", type=int, default=os.cpu_count() - 1, help="CPU to pin the benchmark to")
    parser.add_argument("--runs", type=int, default=5)
    add_arguments(parser)
    parser.add_argument("--out", required=True, help="the result file, one JSON line per figure")
    args = parser.parse_args()
    if not os.path.exists(window_bench_path(args.build)):
        sys.exit(f"{window_bench_path(args.build)}: not built (the window is off in that build)")
    results = Results(args.out)
    try:
        run_window(args, results)
    finally:
        results.close()


if __name__ == "__main__":
    main()
