#!/usr/bin/env python3
"""Prints the benchmarks' tables from result files (one JSON line per cell,
see bench/common.py), as compare.py prints them after a run: the
conversions' throughputs, their ratios to the floor and to Python,
linearity and memory; the window's edit boxes; the start-up. With
--write-docs, writes docs/benchmarks.md, its plots and the README's figures
from the runs stored in bench/results/ (see bench/report_docs.py).

  report.py FILE...                  every part the files hold
  report.py --before OLD FILE...     the conversions beside the stored run OLD
  report.py --write-docs [--results DIR] [--source DIR] [--out DIR]

With --before, OLD's baseline and sse41 figures stand in for those of an
older build tree run live (compare.py --before DIR): they fill the "before"
columns, cell by cell, and every implementation the two runs share is put
time over time. A live --before takes turns with the older build in the
same cells; two stored runs do not, so their ratios carry the noise of two
separate runs (10 to 30% a cell on a shared machine).
"""

import argparse
import os
import sys

from common import read_results

MIB = 1 << 20
LABEL = {"to-notation": "text -> notation", "to-text": "notation -> text"}
# The older build's implementations that a live --before runs beside today's.
BEFORE = ("baseline", "sse41")


def size_label(size):
    return f"{size >> 20} MiB" if size >= MIB else f"{size >> 10} KiB"


def size_name(size):
    if size >= MIB:
        return f"{size >> 20} MiB"
    if size >= 1 << 10:
        return f"{size >> 10} KiB"
    return f"{size} B"


def cell_key(c):
    return c["corpus"], c["direction"], c["encoding"], c["size"]


def cell_name(c):
    return f"{c['corpus']} {LABEL[c['direction']]} {c['encoding']} {size_label(c['size'])}"


def with_stored_before(cells, older):
    """cells with the older run's figures in their "before" columns, and
    [(name, [(today's time over the older one's, cell)])] for every program
    both runs timed."""
    old = {cell_key(c): c["seconds"] for c in older}
    merged, compared = [], {}
    for c in cells:
        seconds = {k: v for k, v in c["seconds"].items() if not k.startswith("before ")}
        then = old.get(cell_key(c), {})
        python = seconds.pop("Python", None)
        for n in BEFORE:
            if n in then:
                seconds["before " + n] = then[n]
        if python is not None:
            seconds["Python"] = python
        merged.append(dict(c, seconds=seconds))
        for n, t in seconds.items():
            if not n.startswith("before ") and n in then:
                compared.setdefault(n, []).append((t / then[n], c))
    order = [n for n in BEFORE if n in compared] + [n for n in compared if n not in BEFORE]
    return merged, [(n, compared[n]) for n in order]


def report_conversions(rows, older=None):
    cells = [r for r in rows if r.get("part") == "conversions"]
    if not cells:
        return
    if older is not None:
        cells, before = with_stored_before(cells, [r for r in older if r.get("part") == "conversions"])
    else:
        before = [(n, [(c["seconds"][n] / c["seconds"]["before " + n], c) for c in cells])
                  for n in BEFORE if "before " + n in cells[0]["seconds"]]
    columns = list(dict.fromkeys(k for c in cells for k in c["seconds"]))
    implementations = [n for n in columns if n not in ("floor", "Python") and not n.startswith("before ")]

    print()
    print("Throughput in MB of input a second:")
    print()
    print("| corpus | direction | enc | size | " + " | ".join(columns) + " | uconv |")
    print("|---|---|---|---|" + "---:|" * (len(columns) + 1))
    for c in cells:
        rates = [f"{c['input'] / c['seconds'][col] / 1e6:.0f}" if col in c["seconds"] else "-" for col in columns]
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

    if older is not None and not before:
        print()
        print("The older run (--before) holds none of these cells.")
    if before:
        print()
        print("Today's build over the older one (--before), time over time (target at most 1, 'no slower'):")
        for n, pairs in before:
            ratios = [r for r, _ in pairs]
            worst = max(pairs, key=lambda x: x[0])
            print(f"  {n}: median {sorted(ratios)[len(ratios) // 2]:.2f}, from {min(ratios):.2f} to {max(ratios):.2f}"
                  f" (worst: {cell_name(worst[1])})")

    largest = max(c["size"] for c in cells)
    at = {cell_key(c): c for c in cells}
    groups = list(dict.fromkeys((c["corpus"], c["direction"], c["encoding"]) for c in cells))
    if all(g + (s,) in at for g in groups for s in (largest, MIB)):
        print()
        print(f"Linearity, per-byte time at {size_label(largest)} over that at 1 MiB (target at most 1.3):")
        for corpus, direction, encoding in groups:
            big, mib = at[(corpus, direction, encoding, largest)], at[(corpus, direction, encoding, MIB)]
            names = implementations + ["floor", "Python"]
            ratios = [big["seconds"][n] / big["input"] / (mib["seconds"][n] / mib["input"]) for n in names]
            print(f"  {corpus} {LABEL[direction]} {encoding}: "
                  + ", ".join(f"{n} {r:.2f}" for n, r in zip(names, ratios)))

    memory = [r for r in rows if r.get("part") == "memory"]
    if memory:
        print()
        print(f"Memory beyond input and result, one conversion of a {size_label(memory[0]['size'])} text or its"
              " notation (target at most 1 MiB):")
        for m in memory:
            print(f"  {m['implementation']} {LABEL[m['direction']]} {m['encoding']}: {m['extra'] / 1024:.0f} KiB"
                  f" (input {m['input'] >> 20} MiB, result {m['result'] >> 20} MiB)")


EDITING = ["type_at_end", "type_in_middle", "backspace", "delete", "left", "right", "home", "end", "word_left",
           "word_right", "shift_left", "shift_right", "select_all", "click"]


def window_rows(rows, locale="C.UTF-8", series=None):
    """The window part's figures taken in `locale` (files from before the GBK
    clicks name none: they ran in C.UTF-8), of the run at every size or,
    with `series`, of that run of its own ("kinds": run_window.py's clicks on
    every kind of text)."""
    return [r for r in rows if r.get("part") == "window" and r.get("locale", "C.UTF-8") == locale
            and r.get("series") == series]


def other_locales(rows):
    return list(dict.fromkeys(r["locale"] for r in rows if r.get("part") == "window"
                              and r.get("locale", "C.UTF-8") != "C.UTF-8"))


def report_window(rows):
    everything = rows
    rows = window_rows(rows)
    if not rows:
        return
    cell = {(r["box"], r["corpus"], r["bytes"], r["action"]): r for r in rows}
    sizes = sorted({r["bytes"] for r in rows})
    one_line = sizes[0]
    boxes = list(dict.fromkeys(r["box"] for r in rows))
    corpora = [c for c in ["prose", "synthetic"] if any(r["corpus"] == c for r in rows)]
    print()
    print(f"Window, offscreen platform, best of up to {rows[0]['best_of']} runs, each step to the box repainted;"
          f" sizes are bytes of UTF-8 input, QLineEdit up to {size_name(rows[0]['reference_max'])}.")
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
        report_clicks(cell, boxes, corpus, sizes)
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
    for locale in other_locales(everything):
        there = window_rows(everything, locale)
        cell = {(r["box"], r["corpus"], r["bytes"], r["action"]): r for r in there}
        for corpus in corpora:
            report_clicks(cell, boxes, corpus, sizes, locale)


CLICKS = [("click_to_notation", "中文转Unicode"), ("click_to_text", "Unicode转中文")]


def report_clicks(cell, boxes, corpus, sizes, locale="C.UTF-8"):
    """A click box to box on `corpus` in `locale`: the first and a repeated
    one over their floors, and the memory a first click adds at its peak."""
    if not any(cell.get((box, corpus, size, action + "_again")) for box in boxes for size in sizes
               for action, _ in CLICKS):
        return
    print()
    print(f"A click box to box, {corpus}, {locale}: time in ms, and over its floor, the input read once and the result"
          " written once at its smallest form, into fresh memory for the first click and into memory written"
          " before for the same click again (targets 1.5 and 2 times it, plus 1 ms); and the memory a first"
          " click adds at its peak, MiB (target the result, at a byte a digit, plus 8 MiB)")
    print("| click | box | " + " | ".join(size_name(s) for s in sizes) + " |")
    print("|---|---|" + "---:|" * len(sizes))
    for action, what in CLICKS:
        for box in boxes:
            first, again, peak = [], [], []
            for size in sizes:
                r = cell.get((box, corpus, size, action))
                floor = cell.get((box, corpus, size, action + "_fresh_floor"))
                first.append("" if r is None or floor is None else
                             f"{r['seconds'] * 1e3:.2f} ms ({r['seconds'] / floor['seconds']:.2f})")
                r = cell.get((box, corpus, size, action + "_again"))
                again.append("" if r is None else
                             f"{r['seconds'] * 1e3:.2f} ms ({r['seconds'] / r['floor_seconds']:.2f})")
                r = cell.get((box, corpus, size, action + "_peak_added"))
                peak.append("" if r is None else f"{r['bytes_held'] / 1048576:.1f}")
            print(f"| {what}, first | {box} | " + " | ".join(first) + " |")
            print(f"| {what}, again | {box} | " + " | ".join(again) + " |")
            print(f"| {what}, peak added | {box} | " + " | ".join(peak) + " |")


KINDS = "kinds"
BAD_CLICK = "click_to_text_bad_end"


class Kinds:
    """The clicks of the "kinds" series, our box only: every kind of text,
    in every locale, at a few sizes, with the bad click beside a good one.
    Empty (not bool) for a run from before it."""

    def __init__(self, rows):
        these = [r for r in rows if r.get("part") == "window" and r.get("series") == KINDS
                 and r["box"] == "LineEdit"]
        self.cell = {(r.get("locale", "C.UTF-8"), r["corpus"], r["bytes"], r["action"]): r for r in these}
        self.locales = list(dict.fromkeys(r.get("locale", "C.UTF-8") for r in these))
        # The prose first, as the other tables have it, then the kinds as run.
        found = list(dict.fromkeys(r["corpus"] for r in these))
        self.corpora = [c for c in ["prose"] if c in found] + [c for c in found if c != "prose"]
        self.sizes = sorted({r["bytes"] for r in these}, reverse=True)
        self.best_of = these[0]["best_of"] if these else None

    def __bool__(self):
        return bool(self.cell)

    def click(self, locale, corpus, size, action):
        """{first, fresh floor, again, written floor, peak added, result
        bytes} of one click, or None where the run lacks a figure of it."""
        get = [self.cell.get((locale, corpus, size, action + suffix))
               for suffix in ("", "_fresh_floor", "_again", "_written_floor", "_peak_added")]
        if any(r is None for r in get):
            return None
        first, fresh, again, written, peak = get
        # The result at its smallest form, as the floors write it: a byte a
        # digit, four a unit of text; two bytes a unit of text from notation.
        result = 4 * first["units"] if action == "click_to_notation" else first["units"] // 2
        return {"first": first["seconds"], "fresh_floor": fresh["seconds"], "again": again["seconds"],
                "written_floor": written["seconds"], "peak_added": peak["bytes_held"], "result_bytes": result}

    def bad(self, locale, corpus, size):
        """(bad click, good click in turns with it), seconds, or None."""
        r = self.cell.get((locale, corpus, size, BAD_CLICK))
        return None if r is None else (r["seconds"], r["floor_seconds"])

    def ratios(self, locale, corpus, size, action):
        """(first / fresh floor, again / written floor, peak added / result),
        or None."""
        c = self.click(locale, corpus, size, action)
        if c is None:
            return None
        return (c["first"] / c["fresh_floor"], c["again"] / c["written_floor"],
                c["peak_added"] / c["result_bytes"] if c["result_bytes"] else float("nan"))


def report_kinds(rows):
    """Per locale, the clicks on every kind of text, first and again over
    their floors with the memory a first one adds, and the bad click over a
    good one on the same text."""
    k = Kinds(rows)
    if not k:
        return
    for locale in k.locales:
        print()
        print(f"Every kind of text, {locale}: a click box to box, time in ms and over its floor (first click over"
              " the fresh floor, the same click again over the written one; targets 1.5 and 2, plus 1 ms), the"
              " memory a first click adds over the result at its smallest form (target 1, plus 8 MiB); and"
              " Unicode转中文 on the same notation with its last group made bad, to the error box shown, beside"
              " the good click taken in turns with it")
        print("| text | click | size | first | first / floor | again | again / floor | added / result |"
              " bad click | good click | bad / good | bad - good |")
        print("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
        for corpus in k.corpora:
            for action, what in CLICKS:
                for size in k.sizes:
                    c = k.click(locale, corpus, size, action)
                    bad = k.bad(locale, corpus, size) if action == "click_to_text" else None
                    if c is None and bad is None:
                        continue
                    cells = ["", "", "", "", ""] if c is None else [
                        f"{c['first'] * 1e3:.2f} ms", f"{c['first'] / c['fresh_floor']:.2f}",
                        f"{c['again'] * 1e3:.2f} ms", f"{c['again'] / c['written_floor']:.2f}",
                        f"{c['peak_added'] / c['result_bytes']:.2f}" if c["result_bytes"] else ""]
                    cells += ["", "", "", ""] if bad is None else [
                        f"{bad[0] * 1e3:.2f} ms", f"{bad[1] * 1e3:.2f} ms", f"{bad[0] / bad[1]:.2f}",
                        f"{(bad[0] - bad[1]) * 1e3:.2f} ms"]
                    print(f"| {corpus} | {what} | {size_name(size)} | " + " | ".join(cells) + " |")


def report_start(rows):
    rows = [r for r in rows if r.get("part") == "start"]
    if not rows:
        return
    minimal = next(r for r in rows if r["program"] == "minimal")
    print()
    print(f"Start under Xvfb, exec to window mapped (best of {rows[0]['runs']} runs), and resident memory after start"
          " (target at most 1.2 times the minimal Qt program):")
    for r in rows:
        print(f"  {r['program']}: {r['seconds'] * 1e3:.0f} ms, {r['rss'] / 1048576:.1f} MiB, ratio: time"
              f" {r['seconds'] / minimal['seconds']:.2f}, memory {r['rss'] / minimal['rss']:.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("files", nargs="*", metavar="FILE", help="result files of one run")
    parser.add_argument("--before", metavar="OLD", help="result file of an older build's run")
    tree = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--write-docs", action="store_true",
                        help="write docs/benchmarks.md, docs/plots/*.svg and README.md's figures from the newest"
                             " full run in --results")
    parser.add_argument("--results", metavar="DIR", default=os.path.join(tree, "bench", "results"),
                        help="the stored runs (default: bench/results/ of this tree)")
    parser.add_argument("--source", metavar="DIR", default=tree,
                        help="the tree whose README.md gets the figures (default: this one)")
    parser.add_argument("--out", metavar="DIR", default=tree,
                        help="where docs/ and README.md are written (default: this tree)")
    args = parser.parse_args()
    if args.write_docs:
        if args.files or args.before:
            parser.error("--write-docs reads --results, not result files")
        import report_docs
        report_docs.write_docs(args.results, args.source, args.out)
        return
    if not args.files:
        parser.error("result files, or --write-docs")
    rows = read_results(args.files)
    older = read_results([args.before]) if args.before else None
    if older is not None and not any(r.get("part") == "conversions" for r in older):
        sys.exit(f"{args.before}: no conversion cells to compare with")
    report_conversions(rows, older)
    report_window(rows)
    report_kinds(rows)
    report_start(rows)


if __name__ == "__main__":
    main()
