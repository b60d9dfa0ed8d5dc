#!/usr/bin/env python3
"""Runs hanhex_window_bench on the offscreen platform, pinned to one CPU:
the window's edit boxes and QLineEdit on the same texts, real Chinese prose
from manpages-zh (bench/corpora.py) and the synthetic corpus, from one line
up to 64 MiB of UTF-8: every editing step, caret move, selection and click
to the box repainted, over the same step with one line in the box; setText
and a paste to the box shown, over one QString copy of the text; a click on
either button to the result repainted, over the conversion alone; and the
memory a box holds; and each click box to box again onto its own result,
beside its floors, with the memory a first click adds; the clicks also in
the locales of Chinese desktops (zh_CN.GBK and the others of CLICK_LOCALES),
where the text goes through the code page's tables. QLineEdit is measured
up to --reference-max, past which a single step takes it seconds. Every
figure is taken on both corpora; without manual pages in Chinese (and no
--window-prose) the prose is left out, which the run says.

Then, in every one of those locales, the clicks alone at two sizes
(--kind-sizes, 1 MiB and 64 MiB) on the prose and on each generated kind
(bench/corpora.py --window-corpus: poetry, tables, mixed), with a click on
notation whose last group is bad, to the error box, beside a good one: the
"kinds" series, a run of its own apart from the sizes above, so that every
text of a table comes from one process.

Writes the program's JSON lines, marked as the window part (see
bench/common.py); bench/report.py prints them.

  run_window.py --build BUILD --out FILE [--cpu N] [--runs N]
                [--reference-max BYTES] [--window-sizes BYTES,...]
                [--window-prose FILE] [--kind-sizes BYTES,...]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import corpora
from common import Results, pinned, run_json


# One line, then every power of 4 from 1 KiB to 64 MiB, so that the plots
# of docs/benchmarks.md have a point every factor of 4.
WINDOW_SIZES = ",".join(str(n) for n in [256, 1 << 10, 1 << 12, 1 << 14, 1 << 16, 1 << 18, 1 << 20, 1 << 22,
                                         1 << 24, 1 << 26])


def window_bench_path(build):
    return os.path.join(build, "bench", "hanhex_window_bench")


# The clicks are measured again in the locales of Chinese desktops whose
# codeset is not UTF-8, and a Western single-byte one: there the boxes' text
# goes through the code page's round trip rather than UTF-8's.
CLICKS = "click_to_notation,click_to_text"
# The kinds of text every click is measured on besides the prose, and the
# sizes: a book page's worth and a whole book, not every size, so that the
# full run grows by minutes, not by as much again.
KINDS = tuple(corpora.GENERATED)
KIND_SIZES = f"{1 << 20},{64 << 20}"
KIND_ACTIONS = CLICKS + ",click_to_text_bad_end"
KIND_SERIES = "kinds"
GBK_LOCALE = "zh_CN.GBK"
CLICK_LOCALES = (GBK_LOCALE, "zh_CN.GB18030", "zh_TW.BIG5", "zh_HK.BIG5-HKSCS", "en_US.ISO-8859-1")


def has_locale(name):
    def normal(n):
        return n.lower().replace("-", "").replace(".", "")
    run = subprocess.run(["locale", "-a"], capture_output=True, text=True)
    return normal(name) in {normal(line) for line in run.stdout.split()}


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
        # The kinds' run: the texts given by name, our boxes only (QLineEdit
        # stops at --reference-max), the synthetic corpus not again, and not
        # the conversion through ANSI text, which its tables do not use and
        # which in the legacy code pages took half its time. Its first
        # size is the program's one line, cut from the middle of a text longer
        # than twice it: for the prose, 1 MiB from the middle of the pages.
        kinds = [command[0], "--runs", str(args.runs), "--boxes", "window", "--sizes", args.kind_sizes,
                 "--actions", KIND_ACTIONS, "--corpora", ",".join(("prose",) + KINDS), "--conversion-alone", "0"]
        if "--prose" in command:
            kinds += ["--prose", prose]
        for kind in KINDS:
            path = os.path.join(work, kind + ".txt")
            corpora.write_window_corpus(kind, path)
            kinds += ["--text", f"{kind}={path}"]
        command += ["--sizes", args.window_sizes]
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8", QT_SCALE_FACTOR="1")
        runs = [("C.UTF-8", None, run_json(pinned(args.cpu, command), env=env))]
        locales = ["C.UTF-8"]
        for locale in CLICK_LOCALES:
            if has_locale(locale):
                runs.append((locale, None, run_json(pinned(args.cpu, command + ["--actions", CLICKS]),
                                                    env=dict(env, LC_ALL=locale))))
                locales.append(locale)
            else:
                print(f"window: no {locale} locale (scripts/setup makes it), so no clicks in it",
                      file=sys.stderr, flush=True)
        for locale in locales:
            runs.append((locale, KIND_SERIES, run_json(pinned(args.cpu, kinds), env=dict(env, LC_ALL=locale))))
    finally:
        shutil.rmtree(work)
    for locale, series, rows in runs:
        for r in rows:
            row = dict(r, part="window", locale=locale, best_of=args.runs, reference_max=args.reference_max)
            if series:
                row["series"] = series
            results.add(row)


def add_arguments(parser):
    """The options of the window run beyond --build, --cpu and --runs."""
    parser.add_argument("--reference-max", type=int, default=1 << 20,
                        help="largest UTF-8 input, bytes, that QLineEdit is measured on in the window part")
    parser.add_argument("--window-sizes", default=WINDOW_SIZES,
                        help="sizes for the window part, bytes of UTF-8, comma-separated; the first is the one"
                             " line the ratios are taken against (default: %(default)s)")
    parser.add_argument("--window-prose", metavar="FILE",
                        help="the window part's prose: a UTF-8 text, repeated to each size (default: the Chinese"
                             " manual pages, as corpora.py --window-prose writes them)")
    parser.add_argument("--kind-sizes", default=KIND_SIZES,
                        help="sizes for the clicks on every kind of text and the bad click, bytes of UTF-8,"
                             " comma-separated (default: %(default)s)")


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
