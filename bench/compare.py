#!/usr/bin/env python3
"""Puts hanhex beside the floor, Python 3 and ICU's uconv on the same corpus
files, in one run, and prints tables of their throughputs and ratios.

The corpora: the seeded synthetic one that hanhex_bench_driver writes (mostly
CJK, about 12% ASCII, a few supplementary characters) and real Chinese prose,
the pages of manpages-zh with their troff markup taken out, each repeated to
every size (1 KiB to 64 MiB), in UTF-8 and in CP936/GBK. Every program's
result is compared with a reference made apart from hanhex (iconv for the
synthetic corpus, Python's codecs for the prose) before any of its timings
count, so that a fast wrong answer cannot pass.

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

The window part (hanhex_window_bench, offscreen platform) puts the window's
edit boxes and QLineEdit on the same texts, real Chinese prose from the
manpages-zh package and the synthetic corpus, from one line up to 64 MiB of
UTF-8: every editing step, caret move, selection and click to the box
repainted, over the same step with one line in the box; setText and a paste
to the box shown, over one QString copy of the text; a click on either
button to the result repainted, over the conversion alone; and the memory a
box holds. QLineEdit is measured up to --reference-max, past which a single
step takes it seconds.
"""

import argparse
import glob
import gzip
import json
import os
import re
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SIZES = [1 << 10, 64 << 10, 1 << 20, 16 << 20, 64 << 20]
CORPORA = ["synthetic", "prose"]
# uconv takes seconds a megabyte: the larger texts are left out.
UCONV_MAX_SIZE = 16 << 20
ENCODINGS = ["utf8", "cp936"]
PYTHON_CODEC = {"utf8": "utf-8", "cp936": "gbk"}
UCONV_CODEPAGE = {"utf8": "utf-8", "cp936": "gbk"}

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


def pinned(cpu, command):
    return ["taskset", "-c", str(cpu)] + command


def run_json(command, env=None):
    out = subprocess.run(command, check=True, capture_output=True, text=True, env=env).stdout
    return [json.loads(line) for line in out.splitlines() if line.startswith("{")]


def same_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def stem(work, encoding, size, corpus="synthetic"):
    # The driver writes the synthetic corpus as <encoding>-<bytes>.
    prefix = "" if corpus == "synthetic" else corpus + "-"
    return os.path.join(work, f"{prefix}{encoding}-{size}")


def uconv_seconds(args, source, out, codepage):
    command = pinned(args.cpu, ["uconv", "-f", codepage, "-t", "utf-8", "-x", "::Any-Hex/Java;", "-o", out, source])
    best = float("inf")
    for _ in range(args.runs):
        start = time.perf_counter()
        subprocess.run(command, check=True)
        best = min(best, time.perf_counter() - start)
    return best


def measure_uconv(args, work, encoding, size):
    base = stem(work, encoding, size)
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


def peak_memory(args, work, encoding, direction, env):
    """Peak RSS of one conversion of the largest text (or its notation), less
    the same program on an empty file, less the input and the result."""
    def peak(path):
        run = subprocess.run(["/usr/bin/time", "-v", args.driver, "once", direction, encoding, path],
                             check=True, capture_output=True, text=True, env=env)
        kib = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr).group(1))
        return kib * 1024, json.loads(run.stdout)
    base = stem(work, encoding, SIZES[-1])
    path = base + (".txt" if direction == "to-notation" else ".hex")
    empty = os.path.join(work, "empty.txt")
    open(empty, "wb").close()
    baseline, _ = peak(empty)
    full, sizes = peak(path)
    return full - baseline - sizes["input"] - sizes["result"], sizes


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


def start_up(args, program, display, env):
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
    child = subprocess.Popen(pinned(args.cpu, [program]), env=env, stdout=subprocess.DEVNULL,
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


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build directory with the bench programs")
    parser.add_argument("--cpu", type=int, default=os.cpu_count() - 1, help="CPU to pin every measurement to")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--min-seconds", type=float, default=0.1)
    parser.add_argument("--work", help="where the corpus files go (a temporary directory by default)")
    parser.add_argument("--before", help="the build directory of an older tree, whose baseline and SSE4.1 code"
                                         " run beside today's in the same cells")
    parser.add_argument("--only", choices=["conversions", "window", "start"],
                        help="run one part: the conversion table with linearity and memory, the window's edit boxes"
                             " at every size, or the start under Xvfb")
    parser.add_argument("--sizes", help="the corpus sizes in KiB, comma-separated, 1024 among them"
                                        " (default: 1,64,1024,16384,65536)")
    parser.add_argument("--reference-max", type=int, default=1 << 20,
                        help="largest UTF-8 input, bytes, that QLineEdit is measured on in the window part")
    parser.add_argument("--window-sizes", help="sizes for the window part, bytes of UTF-8, comma-separated;"
                        " the first is the one line the ratios are taken against")
    args = parser.parse_args()
    if args.sizes:
        SIZES[:] = [int(k) << 10 for k in args.sizes.split(",")]
    bench = os.path.join(args.build, "bench")
    args.driver = os.path.join(bench, "hanhex_bench_driver")
    if args.only in (None, "conversions"):
        work = args.work or tempfile.mkdtemp(prefix="hanhex-bench-")
        os.makedirs(work, exist_ok=True)
        try:
            compare_conversions(args, work)
        finally:
            if not args.work:
                shutil.rmtree(work)
    window_bench = os.path.join(bench, "hanhex_window_bench")
    if not os.path.exists(window_bench):
        return
    if args.only in (None, "window"):
        compare_window(args, window_bench)
    if args.only in (None, "start"):
        compare_start(args, os.path.join(args.build, "src", "app", "hanhex"),
                      os.path.join(bench, "hanhex_minimal_qt"))


IMPLEMENTATIONS = ["baseline", "sse41", "avx2", "avx512"]
PROSE_PAGES = "/usr/share/man/zh_CN"
TROFF_ESCAPE = re.compile(r"\\(f(\(..|\[[^]]*\]|.)|\(..|\*(\(..|.)|s[-+]?\d+|[-,/&|^~ e0c:%])")


def chinese_prose():
    """Real Chinese prose: every page of manpages-zh, its troff requests and
    comments dropped and its escapes taken out, in page order."""
    pieces = []
    for root, _, files in sorted(os.walk(PROSE_PAGES)):
        for name in sorted(files):
            if not name.endswith(".gz"):
                continue
            with gzip.open(os.path.join(root, name), "rb") as f:
                raw = f.read()
            try:
                page = raw.decode("utf-8")
            except UnicodeDecodeError:
                continue
            lines = []
            for line in page.splitlines():
                if line.startswith((".", "'")):
                    continue
                line = TROFF_ESCAPE.sub(lambda m: {"\\-": "-", "\\e": "\\"}.get(m.group(0), ""), line)
                if line.strip():
                    lines.append(line)
            pieces.append("\n".join(lines) + "\n")
    prose = "".join(pieces)
    if len(prose) < 100_000:
        sys.exit(f"too little prose in {PROSE_PAGES}: is manpages-zh installed?")
    return prose


def same_in_gbk(prose):
    """The prose without the characters that Python's GBK and glibc's CP936
    (which hanhex uses) do not both have, or map differently."""
    distinct = sorted(set(prose) - {"\n"})
    keep = set("\n")
    candidates = []
    for c in distinct:
        try:
            if c.encode("gbk").decode("gbk") == c:
                candidates.append(c)
        except UnicodeError:
            pass
    # glibc's bytes for each character, one a line.
    run = subprocess.run(["iconv", "-f", "UTF-8", "-t", "CP936"], input="\n".join(candidates).encode("utf-8"),
                         capture_output=True, check=True)
    for c, bytes_ in zip(candidates, run.stdout.split(b"\n")):
        if bytes_ == c.encode("gbk"):
            keep.add(c)
    return "".join(c for c in prose if c in keep)


def write_prose_corpora(work, sizes):
    prose = chinese_prose()
    texts = {"utf8": prose, "cp936": same_in_gbk(prose)}
    stats = {}
    for encoding, text in texts.items():
        codec = PYTHON_CODEC[encoding]
        unit = text.encode(codec)
        for size in sizes:
            data = (unit * (size // len(unit) + 1))[:size]
            # Cut back to a whole character.
            string = data.decode(codec, "ignore")
            data = string.encode(codec)
            base = stem(work, encoding, size, "prose")
            with open(base + ".txt", "wb") as f:
                f.write(data)
            with open(base + ".hex", "w", encoding="ascii") as f:
                f.write(string.encode("utf-16-be").hex().upper())
            stats[(encoding, size)] = len(string)
    cjk = sum(1 for c in prose if "\u4e00" <= c <= "\u9fff")
    print(f"prose: {len(prose)} characters from {PROSE_PAGES}, {cjk / len(prose):.0%} CJK ideographs,"
          f" {sum(1 for c in prose if c < chr(0x80)) / len(prose):.0%} ASCII", flush=True)
    return stats


def runnable_implementations(args, work):
    """The implementations this processor runs: the driver refuses the others."""
    probe = stem(work, "utf8", SIZES[0])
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


def compare_conversions(args, work):
    print(f"corpus files in {work}; every measurement pinned to CPU {args.cpu}", flush=True)
    corpora = run_json([args.driver, "corpus", work] + [str(s) for s in SIZES])
    characters = {("synthetic", c["encoding"], c["bytes"]): c["characters"] for c in corpora}
    for (encoding, size), n in write_prose_corpora(work, SIZES).items():
        characters[("prose", encoding, size)] = n
    implementations = runnable_implementations(args, work)
    print(f"implementations this processor runs: {' '.join(implementations)}", flush=True)

    # Every program of a cell, as (name, driver, environment). The older
    # build, when given, runs in its own two ways. Each is asked both ways
    # a build has known: one from before HANHEX_KERNELS reads only
    # HANHEX_NO_SSE41 (and otherwise runs its SSE4.1 code), a later one only
    # HANHEX_KERNELS, so that either build runs the code named.
    base_env = {k: v for k, v in os.environ.items() if k not in ("HANHEX_KERNELS", "HANHEX_NO_SSE41")}
    programs = [(name, args.driver, dict(base_env, HANHEX_KERNELS=name)) for name in implementations]
    if args.before:
        before_driver = os.path.join(args.before, "bench", "hanhex_bench_driver")
        programs += [("before baseline", before_driver, dict(base_env, HANHEX_NO_SSE41="1", HANHEX_KERNELS="baseline")),
                     ("before sse41", before_driver, dict(base_env, HANHEX_KERNELS="sse41"))]
    columns = ["floor"] + [name for name, _, _ in programs] + ["Python"]

    one = str(1)
    cells = []
    for corpus in CORPORA:
        for direction in ["to-notation", "to-text"]:
            for encoding in ENCODINGS:
                for size in SIZES:
                    base = stem(work, encoding, size, corpus)
                    source, reference = ((base + ".txt", base + ".hex") if direction == "to-notation"
                                         else (base + ".hex", base + ".txt"))
                    input_bytes, result_bytes = os.path.getsize(source), os.path.getsize(reference)
                    best = {c: float("inf") for c in columns}
                    out = os.path.join(work, "result.out")
                    # Every program takes its turn, a run each, so that a busy
                    # spell of a shared machine falls on all of them.
                    for _ in range(args.runs):
                        for name, driver, env in programs:
                            r = timed(args, [driver, "time", direction, encoding, source, out, one,
                                             str(args.min_seconds)], env, out, reference,
                                      f"{name} {corpus} {direction} {encoding} {size}")
                            # An older build that names no kernels predates them.
                            wanted = name.removeprefix("before ")
                            if (name in IMPLEMENTATIONS or "kernels" in r) and r.get("kernels") != wanted:
                                sys.exit(f"{name}: HANHEX_KERNELS={wanted} ran {r.get('kernels')}")
                            best[name] = min(best[name], r["seconds"])
                        r = timed(args, [args.driver, "floor", source, str(result_bytes), one, str(args.min_seconds)],
                                  base_env)
                        best["floor"] = min(best["floor"], r["seconds"])
                        r = run_json(pinned(args.cpu, [sys.executable, "-c", PYTHON_TIMER, direction,
                                                       PYTHON_CODEC[encoding], source, reference, one,
                                                       str(args.min_seconds)]))[0]
                        if not r["correct"]:
                            sys.exit(f"Python {corpus} {direction} {encoding} {size}: result differs")
                        best["Python"] = min(best["Python"], r["seconds"])
                    uconv = None
                    if corpus == "synthetic" and direction == "to-notation" and size <= UCONV_MAX_SIZE:
                        uconv = measure_uconv(args, work, encoding, size)
                    cells.append({"corpus": corpus, "direction": direction, "encoding": encoding, "size": size,
                                  "input": input_bytes, "characters": characters[(corpus, encoding, size)],
                                  "seconds": best, "uconv": uconv})
                    print(".", end="", flush=True)
    print()
    report_conversions(args, work, cells, columns, implementations, programs)


def size_label(size):
    return f"{size >> 20} MiB" if size >= 1 << 20 else f"{size >> 10} KiB"


LABEL = {"to-notation": "text -> notation", "to-text": "notation -> text"}


def report_conversions(args, work, cells, columns, implementations, programs):
    print()
    print("Throughput in MB of input a second:")
    print()
    print("| corpus | direction | enc | size | " + " | ".join(columns) + " | uconv |")
    print("|---|---|---|---|" + "---:|" * (len(columns) + 1))
    for c in cells:
        rates = [f"{c['input'] / c['seconds'][col] / 1e6:.0f}" for col in columns]
        uconv = f"{c['input'] / c['uconv'] / 1e6:.1f}" if c["uconv"] else "-"
        print(f"| {c['corpus']} | {LABEL[c['direction']]} | {c['encoding']} | {size_label(c['size'])} | "
              + " | ".join(rates) + f" | {uconv} |")

    print()
    print("Time over the floor's (targets with avx2: UTF-8 at most 3, CP936 at most 6), and Python's time over"
          " each implementation's (target at least 10):")
    print()
    print("| corpus | direction | enc | size | " + " | ".join(f"{n} / floor" for n in implementations) + " | "
          + " | ".join(f"Python / {n}" for n in implementations) + " |")
    print("|---|---|---|---|" + "---:|" * (2 * len(implementations)))
    for c in cells:
        t = c["seconds"]
        print(f"| {c['corpus']} | {LABEL[c['direction']]} | {c['encoding']} | {size_label(c['size'])} | "
              + " | ".join(f"{t[n] / t['floor']:.2f}" for n in implementations) + " | "
              + " | ".join(f"{t['Python'] / t[n]:.1f}" for n in implementations) + " |")

    if args.before:
        print()
        print("Today's build over the older one (--before), time over time (target at most 1, 'no slower'):")
        for n in ("baseline", "sse41"):
            ratios = [c["seconds"][n] / c["seconds"]["before " + n] for c in cells]
            worst = max(zip(ratios, cells), key=lambda x: x[0])
            print(f"  {n}: median {sorted(ratios)[len(ratios) // 2]:.2f}, from {min(ratios):.2f} to {max(ratios):.2f}"
                  f" (worst: {worst[1]['corpus']} {LABEL[worst[1]['direction']]} {worst[1]['encoding']}"
                  f" {size_label(worst[1]['size'])})")

    print()
    print(f"Linearity, per-byte time at {size_label(SIZES[-1])} over that at 1 MiB (target at most 1.3):")
    for corpus in CORPORA:
        for direction in ["to-notation", "to-text"]:
            for encoding in ENCODINGS:
                def at(size):
                    return next(c for c in cells if (c["corpus"], c["direction"], c["encoding"], c["size"])
                                == (corpus, direction, encoding, size))
                big, mib = at(SIZES[-1]), at(1 << 20)
                ratios = [big["seconds"][n] / big["input"] / (mib["seconds"][n] / mib["input"])
                          for n in implementations + ["floor", "Python"]]
                print(f"  {corpus} {LABEL[direction]} {encoding}: "
                      + ", ".join(f"{n} {r:.2f}" for n, r in zip(implementations + ["floor", "Python"], ratios)))

    print()
    print(f"Memory beyond input and result, one conversion of a {size_label(SIZES[-1])} text or its notation"
          " (target at most 1 MiB):")
    for name, _, env in programs:
        if name not in implementations:
            continue
        for direction in ["to-notation", "to-text"]:
            for encoding in ENCODINGS:
                extra, sizes = peak_memory(args, work, encoding, direction, env)
                print(f"  {name} {LABEL[direction]} {encoding}: {extra / 1024:.0f} KiB"
                      f" (input {sizes['input'] >> 20} MiB, result {sizes['result'] >> 20} MiB)")


MAN_PAGES_ZH = "/usr/share/man/zh_CN"
TROFF_ESCAPE = re.compile(r"\\(f[BIRP]|f\(..|s[-+]?\d|\(..|\*.|[-&e|^ ])")


def write_prose(path):
    """Chinese prose from the manpages-zh package: every page decompressed,
    its requests (lines starting with "." or "'") and font and character
    escapes dropped, its lines joined by spaces into one line, as a document
    pasted into a one-line box would arrive. False if the package is not
    installed."""
    pages = sorted(glob.glob(os.path.join(MAN_PAGES_ZH, "man*", "*.gz")))
    if not pages:
        return False
    words = []
    for page in pages:
        with gzip.open(page, "rt", encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith((".", "'")):
                    continue
                line = TROFF_ESCAPE.sub(lambda m: "-" if m.group(1) == "-" else "", line).strip()
                if line:
                    words.append(line)
    with open(path, "w", encoding="utf-8") as f:
        f.write(" ".join(words))
    return True


EDITING = ["type_at_end", "type_in_middle", "backspace", "delete", "left", "right", "home", "end", "word_left",
           "word_right", "shift_left", "shift_right", "select_all", "click"]


def size_name(size):
    if size >= 1 << 20:
        return f"{size >> 20} MiB"
    if size >= 1 << 10:
        return f"{size >> 10} KiB"
    return f"{size} B"


def compare_window(args, window_bench):
    work = tempfile.mkdtemp(prefix="hanhex-window-bench-")
    try:
        prose = os.path.join(work, "prose.txt")
        command = [window_bench, "--runs", str(args.runs), "--reference-max", str(args.reference_max)]
        if write_prose(prose):
            command += ["--prose", prose]
        if args.window_sizes:
            command += ["--sizes", args.window_sizes]
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8", QT_SCALE_FACTOR="1")
        rows = run_json(pinned(args.cpu, command), env=env)
    finally:
        shutil.rmtree(work)
    cell = {(r["box"], r["corpus"], r["bytes"], r["action"]): r for r in rows}
    sizes = sorted({r["bytes"] for r in rows})
    one_line = sizes[0]
    boxes = list(dict.fromkeys(r["box"] for r in rows))
    corpora = [c for c in ["prose", "synthetic"] if any(r["corpus"] == c for r in rows)]
    print()
    print(f"Window, offscreen platform, best of up to {args.runs} runs, each step to the box repainted;"
          f" sizes are bytes of UTF-8 input, QLineEdit up to {size_name(args.reference_max)}.")
    for corpus in corpora:
        units = {r["bytes"]: r["units"] for r in rows if r["corpus"] == corpus and r["action"] == "set_text"}
        print()
        print(f"Editing, {corpus}: time over the same step with one line ({one_line} B) in the box"
              " (target at most 1.5), the two taking turns run by run; the one-line time in ms")
        print("| step | box | one line | " + " | ".join(size_name(s) for s in sizes[1:]) + " |")
        print("|---|---|---:|" + "---:|" * (len(sizes) - 1))
        for action in EDITING:
            for box in boxes:
                base = cell.get((box, corpus, one_line, action))
                if base is None:
                    continue
                cells = [f"{base['seconds'] * 1e3:.2f} ms"]
                for size in sizes[1:]:
                    # Over the one-line box's time measured in turns with it.
                    r = cell.get((box, corpus, size, action))
                    cells.append("" if r is None else f"{r['seconds'] / r['floor_seconds']:.2f}")
                print(f"| {action} | {box} | " + " | ".join(cells) + " |")
        for box in boxes:
            laid = [cell.get((box, corpus, size, "type_in_middle"), {}).get("laid_out", -1) for size in sizes]
            if all(n >= 0 for n in laid):
                print(f"Units {box} laid out for a keystroke in the middle, by size: "
                      + ", ".join(f"{size_name(s)} {n}" for s, n in zip(sizes, laid)))
        print()
        print(f"Setting the text and showing it, {corpus}: time in ms, and over twice one QString copy of the"
              " text plus 5 ms (target at most 1); units in the box by size: "
              + ", ".join(f"{size_name(s)} {units[s]}" for s in sizes))
        for action, what in [("set_text", "setText"), ("paste", "paste"),
                             ("click_to_notation", "中文转Unicode"), ("click_to_text", "Unicode转中文")]:
            print(f"| {what} | box | " + " | ".join(size_name(s) for s in sizes) + " |")
            print("|---|---|" + "---:|" * len(sizes))
            for box in boxes:
                cells = []
                for size in sizes:
                    r = cell.get((box, corpus, size, action))
                    if r is None:
                        cells.append("")
                        continue
                    if action.startswith("click"):
                        # Against the conversion alone: at most 1.3 times it, plus 5 ms.
                        bound = 1.3 * r["floor_seconds"] + 0.005
                    else:
                        bound = 2 * r["floor_seconds"] + 0.005
                    cells.append(f"{r['seconds'] * 1e3:.1f} ms ({r['seconds'] / bound:.2f})")
                print(f"| | {box} | " + " | ".join(cells) + " |")
        print("(for the clicks the bound is 1.3 times the conversion alone, reading the box as ANSI text,"
              " converting and making the result text, plus 5 ms)")
        print()
        print(f"Memory a box holds with the text set, {corpus}: bytes beyond 2 a unit, in MiB (target at most 1)")
        print("| box | " + " | ".join(size_name(s) for s in sizes) + " |")
        print("|---|" + "---:|" * len(sizes))
        for box in boxes:
            cells = []
            for size in sizes:
                r = cell.get((box, corpus, size, "memory"))
                cells.append("" if r is None else f"{(r['bytes_held'] - 2 * r['units']) / 1048576:.2f}")
            print(f"| {box} | " + " | ".join(cells) + " |")


def compare_start(args, hanhex_exe, minimal):
    if not (shutil.which("Xvfb") and shutil.which("xev") and os.path.exists(hanhex_exe)):
        return
    xvfb, display = start_xvfb()
    try:
        env = dict(os.environ, DISPLAY=display)
        env.pop("QT_QPA_PLATFORM", None)
        # The programs take turns, so that a busy spell of a shared machine
        # falls on all of them rather than on whichever ran then. hanhex in a
        # GBK locale also builds its code page's tables before its window.
        programs = [("minimal", minimal, "C.UTF-8"), ("hanhex", hanhex_exe, "C.UTF-8"),
                    ("hanhex in zh_CN.GBK", hanhex_exe, "zh_CN.GBK")]
        samples = {name: [] for name, _, _ in programs}
        for _ in range(args.runs):
            for name, program, locale in programs:
                samples[name].append(start_up(args, program, display, dict(env, LC_ALL=locale)))
        results = {name: (min(s[0] for s in runs), min(s[1] for s in runs)) for name, runs in samples.items()}
        print()
        print(f"Start under Xvfb, exec to window mapped (best of {args.runs} runs), and resident memory after start"
              " (target at most 1.2 times the minimal Qt program):")
        for name, _, _ in programs:
            t, rss = results[name]
            print(f"  {name}: {t * 1e3:.0f} ms, {rss / 1048576:.1f} MiB, ratio: time"
                  f" {t / results['minimal'][0]:.2f}, memory {rss / results['minimal'][1]:.2f}")
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
