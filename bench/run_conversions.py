#!/usr/bin/env python3
"""Times hanhex's conversions beside the floor, Python 3 and ICU's uconv on
the corpus files of bench/corpora.py, and the peak memory of one conversion
of the largest text; writes one JSON line per cell (see bench/common.py),
which bench/report.py prints as tables. Every program's result is compared
with the reference made apart from hanhex before any of its timings count,
so that a fast wrong answer cannot pass.

How each is timed, input in memory, best of RUNS runs, each repeating the
call for at least MIN_SECONDS:
  hanhex  hanhex_bench_driver, in-process, once for each implementation of
          the inner loops the processor runs (HANHEX_KERNELS), and with
          --before the baseline and SSE4.1 code of an older build;
  floor   hanhex_bench_driver floor: the whole input read once and an output
          of the result's size written once into a fresh string (memcpy);
  Python  s.encode('utf-16-be').hex().upper() after bytes.decode(ENC), and
          bytes.fromhex(h).decode('utf-16-be').encode(ENC), timed inside
          Python;
  uconv   a whole process ('::Any-Hex/Java;', text to notation only, the
          synthetic corpus up to 16 MiB): best wall time of RUNS runs, less
          the best wall time of the same command on an empty file, so that
          process start and ICU's loading are not charged to the conversion;
          the removal of "\\u" is not timed.
All but uconv take turns, one run each, so that a busy spell of a shared
machine falls on all of them. All of them run pinned to one CPU (--cpu) with
taskset.

  run_conversions.py --build BUILD --out FILE [--work DIR [--reuse-corpora]]
                     [--sizes KIB,...] [--cpu N] [--runs N] [--min-seconds S]
                     [--before OLD_BUILD]
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import corpora
from common import Results, pinned, run_json

# uconv takes seconds a megabyte: the larger texts are left out.
UCONV_MAX_SIZE = 16 << 20
UCONV_CODEPAGE = {"utf8": "utf-8", "cp936": "gbk"}
IMPLEMENTATIONS = ["baseline", "sse41", "avx2", "avx512"]
DIRECTIONS = ["to-notation", "to-text"]

PYTHON_TIMER = r"""
import json, sys, time
direction, codec, path, reference, runs, min_seconds = sys.argv[1:7]
runs, min_seconds = int(runs), float(min_seconds)
if direction == "to-notation":
    data = open(path, "rb").read()
    convert = lambda: data.decode(codec).encode("utf-16-be").hex().upper()
    ok = convert() == open(reference, "r", encoding="ascii").read()
else:
    data = open(path, "r", encoding="ascii").read()
    convert = lambda: bytes.fromhex(data).decode("utf-16-be").encode(codec)
    ok = convert() == open(reference, "rb").read()
best = float("inf")
for _ in range(runs):
    start = time.perf_counter()
    n = 0
    while True:
        convert()
        n += 1
        elapsed = time.perf_counter() - start
        if elapsed >= min_seconds:
            break
    best = min(best, elapsed / n)
print(json.dumps({"seconds": best, "correct": ok}))
"""


def same_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def uconv_seconds(args, source, out, codepage):
    command = pinned(args.cpu, ["uconv", "-f", codepage, "-t", "utf-8", "-x", "::Any-Hex/Java;", "-o", out, source])
    best = float("inf")
    for _ in range(args.runs):
        start = time.perf_counter()
        subprocess.run(command, check=True)
        best = min(best, time.perf_counter() - start)
    return best


def measure_uconv(args, work, encoding, size):
    base = corpora.stem(work, encoding, size)
    out = os.path.join(work, "uconv.out")
    # uconv transliterates what it has read up to a line end and drops a last
    # piece without one, so it is given the text with a line end after it,
    # whose notation (000A) is dropped before the comparison.
    source = os.path.join(work, "uconv.in")
    with open(base + ".txt", "rb") as f, open(source, "wb") as g:
        g.write(f.read() + b"\n")
    empty = os.path.join(work, "empty.in")
    with open(empty, "wb") as g:
        g.write(b"\n")
    start_cost = uconv_seconds(args, empty, out, UCONV_CODEPAGE[encoding])
    seconds = uconv_seconds(args, source, out, UCONV_CODEPAGE[encoding])
    with open(out, "r", encoding="ascii") as f:
        notation = f.read().replace("\\u", "").removesuffix("000A")
    with open(base + ".hex", "r", encoding="ascii") as f:
        if notation != f.read():
            sys.exit(f"uconv {encoding} {size}: result differs from the iconv reference")
    # Where starting the process is most of the time, the difference is noise
    # and no throughput is claimed for uconv.
    return seconds - start_cost if seconds - start_cost >= 0.2 * seconds else None


def peak_memory(args, work, encoding, direction, size, env):
    """Peak RSS of one conversion of the text of that size (or its notation),
    less the same program on an empty file, less the input and the result."""
    def peak(path):
        run = subprocess.run(["/usr/bin/time", "-v", args.driver, "once", direction, encoding, path],
                             check=True, capture_output=True, text=True, env=env)
        kib = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr).group(1))
        return kib * 1024, json.loads(run.stdout)
    base = corpora.stem(work, encoding, size)
    path = base + (".txt" if direction == "to-notation" else ".hex")
    empty = os.path.join(work, "empty.txt")
    open(empty, "wb").close()
    baseline, _ = peak(empty)
    full, sizes = peak(path)
    return full - baseline - sizes["input"] - sizes["result"], sizes


def runnable_implementations(args, work, sizes):
    """The implementations this processor runs: the driver refuses the others."""
    probe = corpora.stem(work, "utf8", sizes[0])
    names = []
    for name in IMPLEMENTATIONS:
        run = subprocess.run([args.driver, "time", "to-notation", "utf8", probe + ".txt", os.path.join(work, "probe"),
                              "1", "0"], env=dict(os.environ, HANHEX_KERNELS=name), capture_output=True, text=True)
        if run.returncode == 0:
            names.append(name)
    return names


def timed(args, command, env, out=None, reference=None, what=""):
    result = run_json(pinned(args.cpu, command), env=env)[0]
    if reference is not None and not same_file(out, reference):
        sys.exit(f"{what}: result differs from the reference")
    return result


def programs_to_time(args, implementations):
    """Every hanhex program of a cell, as (name, driver, environment), and the
    environment of the floor. The older build, when given, runs in its own
    two ways. Each is asked both ways a build has known: one from before
    HANHEX_KERNELS reads only HANHEX_NO_SSE41 (and otherwise runs its SSE4.1
    code), a later one only HANHEX_KERNELS, so that either build runs the
    code named."""
    base_env = {k: v for k, v in os.environ.items() if k not in ("HANHEX_KERNELS", "HANHEX_NO_SSE41")}
    programs = [(name, args.driver, dict(base_env, HANHEX_KERNELS=name)) for name in implementations]
    if args.before:
        before_driver = os.path.join(args.before, "bench", "hanhex_bench_driver")
        programs += [("before baseline", before_driver, dict(base_env, HANHEX_NO_SSE41="1", HANHEX_KERNELS="baseline")),
                     ("before sse41", before_driver, dict(base_env, HANHEX_KERNELS="sse41"))]
    return programs, base_env


def time_cell(args, programs, base_env, work, corpus, direction, encoding, size):
    """The best seconds a call of every program and of the floor and Python on
    one corpus file, each result checked against the reference first; and
    the input's bytes."""
    base = corpora.stem(work, encoding, size, corpus)
    source, reference = ((base + ".txt", base + ".hex") if direction == "to-notation"
                         else (base + ".hex", base + ".txt"))
    input_bytes, result_bytes = os.path.getsize(source), os.path.getsize(reference)
    columns = ["floor"] + [name for name, _, _ in programs] + ["Python"]
    best = {c: float("inf") for c in columns}
    out = os.path.join(work, "result.out")
    one, min_seconds = str(1), str(args.min_seconds)
    # Every program takes its turn, a run each, so that a busy spell of a
    # shared machine falls on all of them.
    for _ in range(args.runs):
        for name, driver, env in programs:
            r = timed(args, [driver, "time", direction, encoding, source, out, one, min_seconds], env, out,
                      reference, f"{name} {corpus} {direction} {encoding} {size}")
            # An older build that names no kernels predates them.
            wanted = name.removeprefix("before ")
            if (name in IMPLEMENTATIONS or "kernels" in r) and r.get("kernels") != wanted:
                sys.exit(f"{name}: HANHEX_KERNELS={wanted} ran {r.get('kernels')}")
            best[name] = min(best[name], r["seconds"])
        r = timed(args, [args.driver, "floor", source, str(result_bytes), one, min_seconds], base_env)
        best["floor"] = min(best["floor"], r["seconds"])
        r = run_json(pinned(args.cpu, [sys.executable, "-c", PYTHON_TIMER, direction, corpora.PYTHON_CODEC[encoding],
                                       source, reference, one, min_seconds]))[0]
        if not r["correct"]:
            sys.exit(f"Python {corpus} {direction} {encoding} {size}: result differs")
        best["Python"] = min(best["Python"], r["seconds"])
    return best, input_bytes


def run_conversions(args, work, sizes, results):
    """Every cell of both corpora, then the memory of each implementation on
    the last size, into results (a common.Results)."""
    print(f"corpus files in {work}; every measurement pinned to CPU {args.cpu}", flush=True)
    characters = ((args.reuse_corpora and corpora.read_manifest(work, sizes))
                  or corpora.write_corpora(args.driver, work, sizes))
    implementations = runnable_implementations(args, work, sizes)
    print(f"implementations this processor runs: {' '.join(implementations)}", flush=True)
    programs, base_env = programs_to_time(args, implementations)

    for corpus in corpora.CORPORA:
        for direction in DIRECTIONS:
            for encoding in corpora.ENCODINGS:
                for size in sizes:
                    best, input_bytes = time_cell(args, programs, base_env, work, corpus, direction, encoding, size)
                    uconv = None
                    if corpus == "synthetic" and direction == "to-notation" and size <= UCONV_MAX_SIZE:
                        uconv = measure_uconv(args, work, encoding, size)
                    results.add({"part": "conversions", "corpus": corpus, "direction": direction,
                                 "encoding": encoding, "size": size, "input": input_bytes,
                                 "characters": characters[(corpus, encoding, size)], "seconds": best,
                                 "uconv": uconv, "runs": args.runs, "cpu": args.cpu})
                    print(".", end="", flush=True)
    print()

    for name, _, env in programs:
        if name not in implementations:
            continue
        for direction in DIRECTIONS:
            for encoding in corpora.ENCODINGS:
                extra, held = peak_memory(args, work, encoding, direction, sizes[-1], env)
                results.add({"part": "memory", "implementation": name, "direction": direction,
                             "encoding": encoding, "size": sizes[-1], "extra": extra, "input": held["input"],
                             "result": held["result"]})


def add_arguments(parser):
    """The options of the conversion run, which compare.py takes too."""
    parser.add_argument("--build", required=True, help="build directory with the bench programs")
    parser.add_argument("--cpu", type=int, default=os.cpu_count() - 1, help="CPU to pin every measurement to")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--min-seconds", type=float, default=0.1)
    parser.add_argument("--work", help="where the corpus files go (a temporary directory by default)")
    parser.add_argument("--sizes", help="the corpus sizes in KiB, comma-separated, 1024 among them"
                                        " (default: 1,64,1024,16384,65536)")


def run_in_work(args, results):
    """run_conversions in args.work, or in a temporary directory removed after."""
    work = args.work or tempfile.mkdtemp(prefix="hanhex-bench-")
    os.makedirs(work, exist_ok=True)
    try:
        run_conversions(args, work, corpora.parse_sizes(args.sizes), results)
    finally:
        if not args.work:
            shutil.rmtree(work)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    add_arguments(parser)
    parser.add_argument("--before", help="the build directory of an older tree, whose baseline and SSE4.1 code"
                                         " run beside today's in the same cells")
    parser.add_argument("--reuse-corpora", action="store_true",
                        help="time the corpus files that corpora.py wrote in --work, if it holds every size asked")
    parser.add_argument("--out", required=True, help="the result file, one JSON line per cell")
    args = parser.parse_args()
    args.driver = os.path.join(args.build, "bench", "hanhex_bench_driver")
    results = Results(args.out)
    try:
        run_in_work(args, results)
    finally:
        results.close()


if __name__ == "__main__":
    main()
