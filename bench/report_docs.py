"""docs/benchmarks.md, its plots (docs/plots/*.svg) and the figures block of
README.md, made from the result files in bench/results/ (bench/report.py
--write-docs). The newest full run gives every figure; every stored run is
listed. Nothing is written until all of it is made, and then each file is
written beside itself and renamed over the old one, so that bad input
leaves the pages as they were."""

import contextlib
import io
import json
import os
import re
import sys

import report
from common import FORMAT

MIB = 1 << 20
README_BEGIN = "<!-- figures: written by bench/report.py --write-docs from bench/results/ -->"
README_END = "<!-- end of figures -->"
PLOTS = "docs/plots"
DIRECTION = {"click_to_notation": "中文转Unicode (text to notation)", "click_to_text": "Unicode转中文 (notation to text)"}
# The plots' labels are in English: the SVG names its fonts rather than
# drawing them, and a reader's viewer may have no Chinese font.
PLOT_TITLE = {"click_to_notation": "A click, text to notation", "click_to_text": "A click, notation to text"}
GBK = "zh_CN.GBK"
# The locales of the README's headline clicks, in this order, those a run has.
HEADLINE_LOCALES = ("C.UTF-8", GBK, "zh_CN.GB18030", "zh_TW.BIG5", "zh_HK.BIG5-HKSCS", "en_US.ISO-8859-1")


class BadInput(Exception):
    """A result file, or the README, that the pages cannot be made from; the
    message names it."""


def read_run(path):
    """The lines of one stored run, checked to be of this format."""
    name = os.path.relpath(path)
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if not line.strip():
                continue
            try:
                rows.append(json.loads(line))
            except json.JSONDecodeError as e:
                raise BadInput(f"{name}:{number}: not a JSON line ({e.msg})") from None
    if not rows:
        raise BadInput(f"{name}: empty")
    first = rows[0]
    if not isinstance(first, dict) or first.get("part") != "machine":
        raise BadInput(f"{name}: a result file of an older format: its first line is not the machine line"
                       f" (\"part\": \"machine\", \"format\": {FORMAT}) that scripts/bench --store writes;"
                       " measure again with scripts/bench --store")
    if first.get("format") != FORMAT:
        raise BadInput(f"{name}: result format {first.get('format')!r}, where this report reads format {FORMAT};"
                       " measure again with scripts/bench --store")
    for key in ("processor", "cores", "commit", "date", "command"):
        if key not in first:
            raise BadInput(f"{name}: the machine line has no \"{key}\"")
    return rows


def read_runs(directory):
    """(path, rows) of every stored run, oldest first by the date each
    names; the error names the folder if it holds none."""
    try:
        names = sorted(n for n in os.listdir(directory) if n.endswith(".jsonl"))
    except FileNotFoundError:
        names = []
    if not names:
        raise BadInput(f"{os.path.relpath(directory)}: no result files (*.jsonl); measure with scripts/bench --store")
    runs = [(os.path.join(directory, n), read_run(os.path.join(directory, n))) for n in names]
    return sorted(runs, key=lambda run: (run[1][0]["date"], run[0]))


def newest_full_run(runs):
    full = [run for run in runs if any(r.get("part") == "finished" for r in run[1])]
    if not full:
        raise BadInput(", ".join(os.path.relpath(p) for p, _ in runs) + ": no full run among them (each was cut"
                       " short or measured one part); measure with scripts/bench --store")
    path, rows = full[-1]
    name = os.path.relpath(path)
    if not any(r.get("part") == "conversions" for r in rows):
        raise BadInput(f"{name}: no conversion cells")
    window = report.window_rows(rows)
    if not window:
        raise BadInput(f"{name}: no window figures")
    if not report.window_rows(rows, GBK):
        raise BadInput(f"{name}: no window figures in {GBK} (the locale is made by scripts/setup)")
    return path, rows


def fmt_ms(seconds):
    ms = seconds * 1e3
    if ms >= 1000:
        return f"{seconds:.2f} s"
    return f"{ms:.1f} ms" if ms >= 10 else f"{ms:.2f} ms"


def size_name(size):
    return report.size_name(size)


class Window:
    """The window part's figures of one run, by box, corpus, size and action,
    in each locale."""

    def __init__(self, rows):
        self.cells = {}
        for locale in ["C.UTF-8"] + report.other_locales(rows):
            for r in report.window_rows(rows, locale):
                self.cells[(locale, r["box"], r["corpus"], r["bytes"], r["action"])] = r
        window = report.window_rows(rows)
        self.corpora = [c for c in ["prose", "synthetic"] if any(r["corpus"] == c for r in window)]
        # A book: the real prose where the run had it.
        self.book = self.corpora[0]
        self.sizes = sorted({r["bytes"] for r in window})
        self.largest = self.sizes[-1]
        self.reference_max = window[0]["reference_max"]
        self.best_of = window[0]["best_of"]

    def get(self, action, size, box="LineEdit", corpus=None, locale="C.UTF-8"):
        return self.cells.get((locale, box, corpus or self.book, size, action))

    def need(self, action, size, box="LineEdit", corpus=None, locale="C.UTF-8"):
        r = self.get(action, size, box, corpus, locale)
        if r is None:
            raise BadInput(f"no window figure {action} of {box} on {corpus or self.book} at {size_name(size)}"
                           f" in {locale}")
        return r

    def series(self, action, box="LineEdit", corpus=None, locale="C.UTF-8", smallest=0):
        """[(size, seconds)] of an action at every size it was measured."""
        out = []
        for size in self.sizes:
            r = self.get(action, size, box, corpus, locale)
            if r is not None and size >= smallest:
                out.append((size, r["seconds"]))
        return out


def headline(w):
    """The short table of the README: a click on a book of the largest size in
    each locale against its floor, a keystroke against one line, and
    QLineEdit beside ours at the largest size it is measured at."""
    lines = [f"A click on {size_name(w.largest)} of {w.book} (UTF-8 input), from the button to the result box"
             " repainted, the result box emptied with `clear()` before it, best of"
             f" {w.best_of}, against its floor (the input read once and the result written once into fresh"
             " memory, mapped as the box maps a result; target 1.5 times it plus 1 ms); a repeated click, the same"
             " click again onto its own result, against the floor into memory written before (target 2 times it"
             " plus 1 ms); a keystroke in the middle of the text against one in a"
             " one-line box, the two taking turns (target 1.5):",
             "",
             "| what | locale | first click | its floor | first / floor | repeated click | its floor |"
             " repeated / floor |",
             "|---|---|---:|---:|---:|---:|---:|---:|"]
    for action in ("click_to_notation", "click_to_text"):
        for locale in HEADLINE_LOCALES:
            if not w.get(action, w.largest, locale=locale):
                continue
            r = w.need(action, w.largest, locale=locale)
            floor = w.need(action + "_fresh_floor", w.largest, locale=locale)
            again = w.need(action + "_again", w.largest, locale=locale)
            written = w.need(action + "_written_floor", w.largest, locale=locale)
            lines.append(f"| {DIRECTION[action].split(' ')[0]} | `{locale}` | {fmt_ms(r['seconds'])} |"
                         f" {fmt_ms(floor['seconds'])} | {r['seconds'] / floor['seconds']:.2f} |"
                         f" {fmt_ms(again['seconds'])} | {fmt_ms(written['seconds'])} |"
                         f" {again['seconds'] / written['seconds']:.2f} |")
    key = w.need("type_in_middle", w.largest)
    lines.append(f"| a keystroke | `C.UTF-8` | {fmt_ms(key['seconds'])} | {fmt_ms(key['floor_seconds'])} (one line) |"
                 f" {key['seconds'] / key['floor_seconds']:.2f} | | | |")
    at = max(s for s in w.sizes if w.get("click_to_notation", s, "QLineEdit"))
    slowest = w.need("type_in_middle", at, "QLineEdit")
    lines += ["",
              f"Qt's `QLineEdit` in the same window is measured up to {size_name(at)}, where a keystroke already"
              f" takes it {fmt_ms(slowest['seconds'])}:",
              "",
              f"| at {size_name(at)} of {w.book} | hanhex | QLineEdit | QLineEdit / hanhex |",
              "|---|---:|---:|---:|"]
    for action, what in (("click_to_notation", "中文转Unicode"), ("click_to_text", "Unicode转中文"),
                         ("type_in_middle", "a keystroke")):
        ours, theirs = w.need(action, at), w.need(action, at, "QLineEdit")
        lines.append(f"| {what} | {fmt_ms(ours['seconds'])} | {fmt_ms(theirs['seconds'])} |"
                     f" {theirs['seconds'] / ours['seconds']:.0f} |")
    return "\n".join(lines) + "\n"


def locale_order(locales):
    return [l for l in HEADLINE_LOCALES if l in locales] + [l for l in locales if l not in HEADLINE_LOCALES]


def ratio(x):
    return "-" if x is None or x != x else f"{x:.2f}"


NO_KINDS = ("This run is older than the clicks on every kind of text (generated poetry, drawn tables, Chinese mixed"
            " with Latin words and code) and the click on bad notation: it holds none of them, so their tables"
            " are left out; the next `scripts/bench --store` measures them.")


def kinds_section(rows):
    """The section on every kind of text and the bad click: its two tables,
    or the sentence saying the run has neither."""
    k = report.Kinds(rows)
    if not k:
        return NO_KINDS + "\n"
    locales = locale_order(k.locales)
    sizes = k.sizes
    corpora = ", ".join(k.corpora)
    lines = [f"`bench/run_window.py` measures the clicks again in a run of their own in each locale, on the prose"
             f" and on each generated kind (`bench/corpora.py --window-corpus`), at {' and '.join(map(size_name, sizes))}"
             f" only, our boxes only: {corpora}. Best of {k.best_of}, each click to the result box"
             " repainted; the first click over its floor (the input read once and the result written once into"
             " fresh memory; target 1.5, plus 1 ms), the same click again over its floor into memory written before"
             " (target 2, plus 1 ms), and the memory a first click adds at its peak over the result at its"
             " smallest form, a byte a digit or two bytes a unit of text (target 1, plus 8 MiB; a text all below"
             " U+0100, as ISO-8859-1 makes the Chinese, is held at one byte a unit: 0.5).",
             "",
             "Every locale, every kind of text, " + " and ".join(map(size_name, sizes))
             + ": first click / fresh floor, repeated / written floor, memory added / result:",
             "",
             "| locale | text | click | " + " | ".join(f"{size_name(s)}: first / floor | repeated / floor |"
                                                      " added / result" for s in sizes) + " |",
             "|---|---|---|" + "---:|" * (3 * len(sizes))]
    for locale in locales:
        for corpus in k.corpora:
            for action, what in report.CLICKS:
                cells = []
                for size in sizes:
                    r = k.ratios(locale, corpus, size, action)
                    cells += ["-"] * 3 if r is None else [ratio(x) for x in r]
                if any(c != "-" for c in cells):
                    lines.append(f"| `{locale}` | {corpus} | {what} | " + " | ".join(cells) + " |")
    lines += ["",
              "Unicode转中文 on the same notation with its last group made bad (its last two digits `ZZ`), from the"
              " button to the error box shown, beside the good click on it to the result box repainted, the two"
              " taking turns run by run; the result box keeps its text, caret and undo history through the bad"
              " click, which the benchmark checks once at every size:",
              "",
              "| locale | text | " + " | ".join(f"{size_name(s)}: bad click | good click | bad / good | bad - good"
                                              for s in sizes) + " |",
              "|---|---|" + "---:|" * (4 * len(sizes))]
    for locale in locales:
        for corpus in k.corpora:
            cells = []
            for size in sizes:
                b = k.bad(locale, corpus, size)
                cells += ["-"] * 4 if b is None else [fmt_ms(b[0]), fmt_ms(b[1]), ratio(b[0] / b[1]),
                                                       f"{(b[0] - b[1]) * 1e3:+.2f} ms"]
            if any(c != "-" for c in cells):
                lines.append(f"| `{locale}` | {corpus} | " + " | ".join(cells) + " |")
    return "\n".join(lines) + "\n"


def kinds_headline(rows):
    """The README's one table of the kinds: in each locale, the worst of every
    kind of text and both clicks at the largest size, and the bad click's
    worst over a good one."""
    k = report.Kinds(rows)
    if not k:
        return "The clicks on every kind of text and on bad notation are not in this run.\n"
    size = k.sizes[0]
    lines = [f"Every kind of text ({', '.join(k.corpora)}) at {size_name(size)}, in each locale the worst click over"
             " its floor (first click over the fresh floor, target 1.5; repeated over the written one, target 2) and"
             " the worst click on notation whose last group is bad, to the error box, over the good click:",
             "",
             "| locale | worst first / floor | worst repeated / floor | worst bad / good click |",
             "|---|---:|---:|---:|"]
    names = dict(report.CLICKS)
    for locale in locale_order(k.locales):
        first, again, bad = [], [], []
        for corpus in k.corpora:
            for action, _ in report.CLICKS:
                r = k.ratios(locale, corpus, size, action)
                if r is not None:
                    first.append((r[0], f"{corpus}, {names[action]}"))
                    again.append((r[1], f"{corpus}, {names[action]}"))
            b = k.bad(locale, corpus, size)
            if b is not None:
                bad.append((b[0] / b[1], f"{corpus}, {(b[0] - b[1]) * 1e3:+.1f} ms"))

        def worst(pairs):
            if not pairs:
                return "-"
            value, where = max(pairs)
            return f"{value:.2f} ({where})"

        lines.append(f"| `{locale}` | {worst(first)} | {worst(again)} | {worst(bad)} |")
    return "\n".join(lines) + "\n"


def as_markdown(text):
    """report.py's printed tables as Markdown: a blank line around each table
    and paragraph (and between two tables printed one after the other), and
    the indented lines as a list."""
    separator = re.compile(r"^\|(-+:?\|)+$")
    lines = text.splitlines()
    out = []
    kind = "blank"
    for i, line in enumerate(lines):
        following = lines[i + 1] if i + 1 < len(lines) else ""
        if not line.strip():
            kind = "blank"
            continue
        if line.startswith("|"):
            new = "header" if separator.match(following) else "table"
        elif line.startswith("  "):
            new, line = "list", "- " + line.strip()
        else:
            new = "paragraph"
        if out and not (new == kind == "list" or (new == "table" and kind in ("header", "table"))):
            out.append("")
        out.append(line)
        kind = new
    return "\n".join(out) + "\n"


def printed(function, *args):
    buffer = io.StringIO()
    with contextlib.redirect_stdout(buffer):
        function(*args)
    return buffer.getvalue()


def plots(rows, w):
    """{path: SVG bytes} of every plot, drawn the same way every time."""
    try:
        import matplotlib
    except ImportError:
        raise BadInput("matplotlib is missing: Debian's python3-matplotlib, for /usr/bin/python3"
                       " (scripts/setup installs it)") from None
    matplotlib.use("svg")
    import matplotlib.pyplot as plt
    plt.rcdefaults()
    # Fixed ids and no date: the same results draw the same bytes.
    plt.rcParams["svg.hashsalt"] = "hanhex"
    plt.rcParams["svg.fonttype"] = "none"
    plt.rcParams["font.family"] = "DejaVu Sans"
    plt.rcParams["font.size"] = 9

    def save(figure):
        out = io.BytesIO()
        figure.savefig(out, format="svg", metadata={"Date": None}, bbox_inches="tight")
        plt.close(figure)
        return out.getvalue()

    def axes_sizes(ax, sizes):
        ax.set_xscale("log", base=2)
        ax.set_yscale("log")
        ax.set_xticks(sizes)
        ax.set_xticklabels([size_name(s) for s in sizes], rotation=45, ha="right")
        ax.minorticks_off()
        ax.grid(True, which="major", linewidth=0.4, alpha=0.5)

    def line(ax, points, label, style, **kwargs):
        if points:
            ax.plot([p[0] for p in points], [p[1] * 1e3 for p in points], style, label=label, markersize=3,
                    linewidth=1.2, **kwargs)

    out = {}
    large = [s for s in w.sizes if s >= 1 << 10]
    for action in ("click_to_notation", "click_to_text"):
        figure, ax = plt.subplots(figsize=(6.4, 4.2))
        line(ax, w.series(action, smallest=1 << 10), "hanhex, UTF-8 locale", "o-", color="C0")
        line(ax, w.series(action, locale=GBK, smallest=1 << 10), "hanhex, zh_CN.GBK locale", "s--", color="C2")
        line(ax, w.series(action + "_again", smallest=1 << 10), "hanhex, the same click again", "^:", color="C0")
        line(ax, w.series(action, box="QLineEdit", smallest=1 << 10), "QLineEdit", "D-", color="C3")
        line(ax, w.series(action + "_fresh_floor", smallest=1 << 10),
             "floor: input read once, result written once", "k-", alpha=0.6)
        axes_sizes(ax, large)
        ax.set_xlabel(f"text in the input box, bytes of UTF-8 ({w.book})")
        ax.set_ylabel("ms, button to result box repainted")
        ax.set_title(PLOT_TITLE[action])
        ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.3), ncol=2, fontsize=8, frameon=False)
        out[f"{PLOTS}/{action}.svg"] = save(figure)

    figure, ax = plt.subplots(figsize=(6.4, 4.2))
    for corpus, marker in zip(w.corpora, "os"):
        line(ax, w.series("type_in_middle", corpus=corpus), f"hanhex, {corpus}", marker + "-", color="C0",
             alpha=1.0 if corpus == w.book else 0.6)
        line(ax, w.series("type_in_middle", box="QLineEdit", corpus=corpus), f"QLineEdit, {corpus}", marker + "-",
             color="C3", alpha=1.0 if corpus == w.book else 0.6)
    axes_sizes(ax, w.sizes)
    ax.set_xlabel("text in the box, bytes of UTF-8")
    ax.set_ylabel("ms, key press to box repainted")
    ax.set_title("A keystroke in the middle of the text")
    ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.3), ncol=2, fontsize=8, frameon=False)
    out[f"{PLOTS}/keystroke.svg"] = save(figure)

    cells = [r for r in rows if r.get("part") == "conversions"]
    corpus = "prose" if any(c["corpus"] == "prose" for c in cells) else cells[0]["corpus"]
    columns = [k for k in dict.fromkeys(k for c in cells for k in c["seconds"]) if not k.startswith("before ")]
    figure, grid = plt.subplots(2, 2, figsize=(8.4, 6.4), sharex=True)
    for i, direction in enumerate(("to-notation", "to-text")):
        for j, encoding in enumerate(("utf8", "cp936")):
            ax = grid[i][j]
            these = sorted((c for c in cells if (c["corpus"], c["direction"], c["encoding"])
                            == (corpus, direction, encoding)), key=lambda c: c["size"])
            for k, name in enumerate(columns):
                style = "k-" if name == "floor" else ("x:" if name == "Python" else "o-")
                points = [(c["size"], c["input"] / c["seconds"][name] / 1e6) for c in these if name in c["seconds"]]
                ax.plot([p[0] for p in points], [p[1] for p in points], style, label=name, markersize=3,
                        linewidth=1.2, **({} if name == "floor" else {"color": f"C{k}"}))
            axes_sizes(ax, [c["size"] for c in these])
            ax.set_title(f"{report.LABEL[direction]}, {'UTF-8' if encoding == 'utf8' else 'CP936'}")
            if j == 0:
                ax.set_ylabel("MB of input a second")
    handles, labels = grid[0][0].get_legend_handles_labels()
    figure.legend(handles, labels, loc="upper center", bbox_to_anchor=(0.5, 0.0), ncol=len(labels), fontsize=8,
                  frameon=False)
    figure.suptitle(f"Conversions in memory, {corpus}: each kernel row against the floor")
    figure.tight_layout()
    out[f"{PLOTS}/conversions.svg"] = save(figure)
    return out


def page(path, rows, runs, w):
    machine = rows[0]
    finished = next(r for r in rows if r.get("part") == "finished")
    name = "bench/results/" + os.path.basename(path)
    minutes = finished["seconds"] / 60
    commit = machine["commit"][:10] + (" (with uncommitted changes)" if machine.get("modified") else "")
    parts = [
        "# Benchmarks",
        "",
        "<!-- Written by bench/report.py --write-docs from bench/results/: edit that, not this. -->",
        "",
        f"Every figure and plot here comes from one stored run, `{name}`: measured on an {machine['processor']}"
        f" with {machine['cores']} cores, at commit {commit}, on {machine['date'][:10]}, by",
        "",
        f"    {machine['command']}",
        "",
        f"which took {minutes:.0f} minutes (`scripts/bench` runs the Google Benchmark program"
        " `bench/conversions_bench.cpp` before it, whose figures are not stored). Every measurement is pinned"
        " to one CPU with `taskset`; the machine may have been shared with other work, and a cell moves by 10"
        " to 30% between runs.",
        "",
        "## Refreshing",
        "",
        "    scripts/bench --store",
        "",
        "builds the benchmarks in `build-bench/`, measures everything into a new"
        " `bench/results/DATE-COMMIT.jsonl` and writes this page, its plots (`docs/plots/*.svg`) and the figures"
        " block of `README.md` from the newest full run there (`/usr/bin/python3 bench/report.py --write-docs`"
        " does only the writing; it needs matplotlib, Debian's `python3-matplotlib`). Commit the new result"
        " file with the pages. The test `docs_benchmarks_regenerate` writes them again from the stored results"
        " and fails where they differ, so the page cannot drift from its data.",
        "",
        "One part alone, into a file of its own (not stored: a file with one part is not a full run):"
        " `python3 bench/compare.py --build build-bench --only conversions|window|start --results FILE`,"
        " printed again by `python3 bench/report.py FILE`. For a quick look, fewer and smaller cells:"
        " `--sizes 1,1024 --runs 2 --min-seconds 0.05 --window-sizes 256,65536 --kind-sizes 65536,1048576`.",
        "",
        "## Headline",
        "",
        headline(w).rstrip("\n"),
        "",
        "## Plots",
        "",
        "Time against the text's size, log–log, best of"
        f" {w.best_of} runs, offscreen platform. A click is timed with the result box emptied by `clear()`"
        " before it; its floor writes the result into memory mapped afresh for every run. The same click"
        " again writes onto its own result, whose floor writes into memory written before.",
        "",
        "![A click, text to notation, against the size of the text](plots/click_to_notation.svg)",
        "",
        "![A click, notation to text, against the size of the text](plots/click_to_text.svg)",
        "",
        "![A keystroke in the middle of the text against its size](plots/keystroke.svg)",
        "",
        "![The conversions' throughput, each kernel row against the floor](plots/conversions.svg)",
        "",
        "## The conversions",
        "",
        "`bench/run_conversions.py` (`python3 bench/compare.py --build build-bench --only conversions`): each"
        " conversion in memory, in-process, through `build-bench/bench/hanhex_bench_driver`, once for every"
        " kernel row the processor runs (`HANHEX_KERNELS`); the floor (the input read once and a result of the"
        " same size written once into a fresh string); Python 3's codecs; ICU's `uconv` as a whole process."
        " Two corpora, the seeded synthetic one and the prose of Debian's `manpages-zh`, in UTF-8 and CP936."
        " Every result is checked against a reference made without hanhex before it is timed; the programs"
        " take turns, a run each, best of the runs.",
        "",
        as_markdown(printed(report.report_conversions, rows)).rstrip("\n"),
        "",
        "## The window",
        "",
        "`bench/run_window.py` (`python3 bench/compare.py --build build-bench --only window`):"
        " `build-bench/bench/hanhex_window_bench` on the offscreen platform, the window's own boxes (`LineEdit`)"
        f" and Qt's `QLineEdit` (up to {size_name(w.reference_max)}) on the same texts; every step to the box"
        " repainted. The clicks are measured again in the locales "
        + ", ".join(f"`{l}`" for l in locale_order(report.other_locales(rows))) + ".",
        "",
        as_markdown(printed(report.report_window, rows)).rstrip("\n"),
        "",
        "## Every kind of text, and a bad click",
        "",
        kinds_section(rows).rstrip("\n"),
        "",
    ]
    if any(r.get("part") == "start" for r in rows):
        parts += [
            "## The start",
            "",
            "`bench/run_start.py` (`python3 bench/compare.py --build build-bench --only start`): under an Xvfb of"
            " its own, from exec to the window mapped, beside a minimal Qt program (`bench/minimal_qt.cpp`).",
            "",
            as_markdown(printed(report.report_start, rows)).rstrip("\n"),
            "",
        ]
    parts += ["## Stored runs", "",
              "| file | date | commit | processor | cores | parts | minutes |",
              "|---|---|---|---|---:|---|---:|"]
    for p, run in runs:
        m = run[0]
        done = next((r for r in run if r.get("part") == "finished"), None)
        kinds = ", ".join(dict.fromkeys(r["part"] for r in run[1:] if r.get("part") not in ("finished",)))
        parts.append(f"| `{os.path.basename(p)}` | {m['date'][:10]} | {m['commit'][:10]} | {m['processor']} |"
                     f" {m['cores']} | {kinds} | {'' if done is None else round(done['seconds'] / 60)} |")
    return "\n".join(parts) + "\n"


def readme_with_figures(readme, w, rows, path):
    begin, end = readme.find(README_BEGIN), readme.find(README_END)
    if begin < 0 or end < begin:
        raise BadInput(f"{path}: no figures block to write into (a line {README_BEGIN}, then a line {README_END})")
    block = (README_BEGIN + "\n\n" + headline(w) + "\n" + kinds_headline(rows)
             + "\nEvery figure, with the plots and the command behind it: [docs/benchmarks.md](docs/benchmarks.md).\n\n")
    return readme[:begin] + block + readme[end:]


def write_all(files):
    """Writes {path: bytes}, each beside itself first, then renamed over the
    old one."""
    for path, data in files.items():
        os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
        temporary = f"{path}.{os.getpid()}.tmp"
        with open(temporary, "wb") as f:
            f.write(data)
        os.replace(temporary, path)


def write_docs(results, source, out):
    """Makes every page from the runs in `results` (and README.md of `source`)
    and writes them under `out`; exits with the message of bad input,
    having written nothing."""
    try:
        runs = read_runs(results)
        path, rows = newest_full_run(runs)
        w = Window(rows)
        files = {os.path.join(out, "docs", "benchmarks.md"): page(path, rows, runs, w).encode("utf-8")}
        for name, svg in plots(rows, w).items():
            files[os.path.join(out, name)] = svg
        readme_path = os.path.join(source, "README.md")
        with open(readme_path, encoding="utf-8") as f:
            readme = f.read()
        files[os.path.join(out, "README.md")] = readme_with_figures(readme, w, rows, readme_path).encode("utf-8")
    except BadInput as e:
        sys.exit(f"report.py: {e}; nothing written")
    write_all(files)
    for p in files:
        print(f"wrote {os.path.relpath(p)}")
