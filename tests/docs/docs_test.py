#!/usr/bin/env python3
"""The documents against the tree: docs/benchmarks.md, its plots and the
README's figures are what bench/report.py writes from bench/results/; every
path they name is there; report.py refuses results it cannot make the
pages from, naming the file, with nothing written; and the clicks on every
kind of text and the bad click make their tables from a run that has them,
and a sentence in their place from one that has not.

  docs_test.py [Regenerate|Paths|BadInput|Kinds ...]     (unittest's arguments)"""

import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

TREE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
REPORT = os.path.join(TREE, "bench", "report.py")
CHECK_PATHS = os.path.join(TREE, "tests", "docs", "check_paths.py")
RESULTS = os.path.join(TREE, "bench", "results")
BEGIN = "<!-- figures: written by bench/report.py --write-docs from bench/results/ -->"
END = "<!-- end of figures -->"


def run(*command, cwd=None):
    return subprocess.run([sys.executable] + list(command), capture_output=True, text=True, cwd=cwd)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Regenerate(unittest.TestCase):
    def test_pages_are_what_the_stored_results_give(self):
        with tempfile.TemporaryDirectory() as out:
            # From another folder: nothing may depend on where it runs from.
            done = run(REPORT, "--write-docs", "--out", out, cwd=out)
            self.assertEqual(done.returncode, 0, done.stderr)
            made = sorted(os.path.relpath(p, out) for p in glob.glob(os.path.join(out, "docs", "plots", "*.svg")))
            kept = sorted(os.path.relpath(p, TREE) for p in glob.glob(os.path.join(TREE, "docs", "plots", "*.svg")))
            self.assertEqual(made, kept, "the plots written and those in docs/plots/")
            for name in ["docs/benchmarks.md", "README.md"] + made:
                with self.subTest(name):
                    self.assertTrue(read(os.path.join(out, name)) == read(os.path.join(TREE, name)),
                                    f"{name} differs from what bench/report.py --write-docs writes from"
                                    " bench/results/: run it and commit the result")

    def test_twice_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as first, tempfile.TemporaryDirectory() as second:
            for out in (first, second):
                done = run(REPORT, "--write-docs", "--out", out)
                self.assertEqual(done.returncode, 0, done.stderr)
            for path in glob.glob(os.path.join(first, "docs", "plots", "*.svg")):
                self.assertEqual(read(path), read(os.path.join(second, os.path.relpath(path, first))), path)


class Paths(unittest.TestCase):
    def test_every_path_named_is_in_the_tree(self):
        done = run(CHECK_PATHS, TREE)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_a_missing_path_is_found(self):
        with tempfile.TemporaryDirectory() as tree:
            os.makedirs(os.path.join(tree, "src", "ui"))
            os.makedirs(os.path.join(tree, "docs", "plots"))
            open(os.path.join(tree, "src", "ui", "line_edit.h"), "w").close()
            open(os.path.join(tree, "docs", "plots", "a.svg"), "w").close()
            with open(os.path.join(tree, "README.md"), "w", encoding="utf-8") as f:
                f.write("The box is `src/ui/line_edit.h`; the buffer was `src/ui/gap_buffer.h`.\n"
                        "Plots: `docs/plots/*.svg`, not `docs/plots/*.png`; `build/src/app/hanhex` is made.\n"
                        "\n    python3 src/ui/run.py --out FILE\n\n"
                        "See [the docs](docs/testing.md) and [the page](https://example.org/x).\n")
            with open(os.path.join(tree, "docs", "a.md"), "w", encoding="utf-8") as f:
                f.write("Back to [the README](../README.md), on to [b](b.md).\n")
            done = run(CHECK_PATHS, tree)
            self.assertEqual(done.returncode, 1)
            self.assertEqual(done.stdout.splitlines(), [
                "no such path: README.md:1: src/ui/gap_buffer.h",
                "no such path: README.md:2: docs/plots/*.png",
                "no such path: README.md:4: src/ui/run.py",
                "no such path: README.md:6: docs/testing.md",
                "no such path: docs/a.md:1: ./b.md",
            ])


class BadInput(unittest.TestCase):
    """Each case a folder of results that cannot make the pages: the message
    names the file (or the folder), and the pages already there stay."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="hanhex-docs-test-")
        self.results = os.path.join(self.work, "results")
        self.source = os.path.join(self.work, "source")
        self.out = os.path.join(self.work, "out")
        for d in (self.results, self.source, os.path.join(self.out, "docs", "plots")):
            os.makedirs(d)
        with open(os.path.join(self.source, "README.md"), "w", encoding="utf-8") as f:
            f.write(f"# Hanhex\n\n{BEGIN}\n{END}\n")
        self.before = {"docs/benchmarks.md": b"the page as it was\n", "README.md": b"the README as it was\n",
                       "docs/plots/click_to_text.svg": b"<svg/>\n"}
        for name, data in self.before.items():
            with open(os.path.join(self.out, name), "wb") as f:
                f.write(data)
        self.stored = [os.path.join(RESULTS, n) for n in sorted(os.listdir(RESULTS)) if n.endswith(".jsonl")]

    def tearDown(self):
        shutil.rmtree(self.work)

    def write_results(self, name, lines):
        path = os.path.join(self.results, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write("".join(line if isinstance(line, str) else json.dumps(line) + "\n" for line in lines))
        return path

    def stored_lines(self):
        with open(self.stored[-1], encoding="utf-8") as f:
            return f.readlines()

    def refused(self, *expected):
        done = run(REPORT, "--write-docs", "--results", self.results, "--source", self.source, "--out", self.out)
        self.assertNotEqual(done.returncode, 0, "bad input was taken")
        for text in expected:
            self.assertIn(text, done.stderr)
        self.assertIn("nothing written", done.stderr)
        after = {os.path.relpath(p, self.out): read(p)
                 for p in glob.glob(os.path.join(self.out, "**", "*"), recursive=True) if os.path.isfile(p)}
        self.assertEqual(after, self.before, "a page was written or left half-written")

    def test_no_result_file(self):
        self.refused("results: no result files")

    def test_older_format(self):
        # A file as compare.py --results wrote them before the machine line.
        lines = [line for line in self.stored_lines() if '"part": "machine"' not in line]
        self.write_results("2026-12-01-0123456.jsonl", lines)
        self.refused("2026-12-01-0123456.jsonl: a result file of an older format")

    def test_newer_format(self):
        lines = self.stored_lines()
        machine = json.loads(lines[0])
        machine["format"] += 1
        self.write_results("2027-02-01-0123456.jsonl", [machine] + lines[1:])
        self.refused("2027-02-01-0123456.jsonl: result format")

    def test_a_line_cut_in_half(self):
        lines = self.stored_lines()
        self.write_results("cut.jsonl", lines[:3] + [lines[3][: len(lines[3]) // 2]] + lines[4:])
        self.refused("cut.jsonl:4: not a JSON line")

    def test_one_bad_file_among_good_ones(self):
        shutil.copy(self.stored[-1], self.results)
        self.write_results("2020-01-01-old.jsonl", [{"part": "start", "program": "minimal"}])
        self.refused("2020-01-01-old.jsonl: a result file of an older format")

    def test_no_full_run(self):
        # A run cut short: no line saying it finished.
        lines = [line for line in self.stored_lines() if '"part": "finished"' not in line]
        self.write_results("short.jsonl", lines)
        self.refused("short.jsonl: no full run")

    def test_no_clicks_in_gbk(self):
        lines = [line for line in self.stored_lines() if '"locale": "zh_CN.GBK"' not in line]
        self.write_results("utf8-only.jsonl", lines)
        self.refused("utf8-only.jsonl: no window figures in zh_CN.GBK")

    def test_readme_without_its_block(self):
        # Every result is good: the page is made, but written only with the
        # README's block, which this README lacks.
        shutil.copy(self.stored[-1], self.results)
        with open(os.path.join(self.source, "README.md"), "w", encoding="utf-8") as f:
            f.write("# Hanhex\n")
        self.refused("README.md: no figures block")


MIB = 1 << 20
# One click of the kinds' run each: its locale, text, direction and size, its
# seconds (first click, fresh floor, again, written floor), the memory it
# adds over its result, and for a click to text the bad click and the good
# one beside it; None where the run has no such figure.
KIND_CASES = [
    ("C.UTF-8", "prose", "click_to_notation", 64 * MIB, (0.030, 0.020, 0.018, 0.012), 1.25, None),
    ("C.UTF-8", "prose", "click_to_text", 64 * MIB, (0.040, 0.032, 0.036, 0.016), 0.50, (0.050, 0.040)),
    ("C.UTF-8", "prose", "click_to_text", MIB, (0.0009, 0.0006, 0.0004, 0.0002), 1.00, (0.0012, 0.0003)),
    ("C.UTF-8", "poetry", "click_to_notation", 64 * MIB, (0.021, 0.020, 0.033, 0.011), 1.00, None),
    # The worst of its locale at 64 MiB, first and again, and a bad click
    # quicker than the good one.
    ("zh_CN.GBK", "poetry", "click_to_text", 64 * MIB, (0.070, 0.020, 0.080, 0.010), 1.00, (0.030, 0.045)),
    ("zh_CN.GBK", "prose", "click_to_notation", 64 * MIB, (0.030, 0.015, 0.030, 0.012), 1.00, None),
    # A locale whose run lost its bad clicks and one click's floor.
    ("zh_TW.BIG5", "prose", "click_to_text", 64 * MIB, (0.060, 0.030, 0.045, 0.015), 1.00, None),
    ("zh_TW.BIG5", "prose", "click_to_notation", 64 * MIB, (0.060, None, 0.045, 0.015), 1.00, None),
]


def kind_rows(cases):
    """The window lines of the kinds' run that `cases` describe."""
    rows = []
    for locale, corpus, action, size, seconds, added, bad in cases:
        # The result at its smallest form: four digits a unit of text, a byte
        # each; two bytes for each unit of text, one a group.
        units = 1000 if action == "click_to_notation" else 4000
        result = 4 * units if action == "click_to_notation" else units // 2

        def row(name, value, floor=-1.0, held=-1):
            return {"box": "LineEdit", "corpus": corpus, "bytes": size, "units": units, "action": name,
                    "seconds": value, "runs": 5, "floor_seconds": floor, "bytes_held": held, "laid_out": -1,
                    "part": "window", "locale": locale, "best_of": 5, "reference_max": MIB, "series": "kinds"}

        for suffix, value in zip(("", "_fresh_floor", "_again", "_written_floor"), seconds):
            if value is not None:
                rows.append(row(action + suffix, value))
        rows.append(row(action + "_peak_added", 0.0, held=int(added * result)))
        if bad:
            rows.append(row("click_to_text_bad_end", bad[0], floor=bad[1]))
    return rows


class Kinds(unittest.TestCase):
    """The tables of the clicks on every kind of text and the bad click,
    from a stored run with them added, and their place in an older run."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="hanhex-docs-kinds-")
        self.source = os.path.join(self.work, "source")
        os.makedirs(self.source)
        shutil.copy(os.path.join(TREE, "README.md"), self.source)
        stored = sorted(n for n in os.listdir(RESULTS) if n.endswith(".jsonl"))[-1]
        with open(os.path.join(RESULTS, stored), encoding="utf-8") as f:
            self.stored = [json.loads(line) for line in f if line.strip()]

    def tearDown(self):
        shutil.rmtree(self.work)

    def pages(self, name, rows):
        """(docs/benchmarks.md, README.md) written from one run of `rows`."""
        results = os.path.join(self.work, name, "results")
        out = os.path.join(self.work, name, "out")
        os.makedirs(results)
        with open(os.path.join(results, "2027-01-04-run.jsonl"), "w", encoding="utf-8") as f:
            f.writelines(json.dumps(r, ensure_ascii=False) + "\n" for r in rows)
        done = run(REPORT, "--write-docs", "--results", results, "--source", self.source, "--out", out)
        self.assertEqual(done.returncode, 0, done.stderr)
        return tuple(read(os.path.join(out, n)).decode("utf-8") for n in ("docs/benchmarks.md", "README.md"))

    def with_kinds(self):
        # Before the last line, which says the run finished.
        return self.stored[:-1] + kind_rows(KIND_CASES) + self.stored[-1:]

    def test_tables_of_a_run_with_them(self):
        page, readme = self.pages("kinds", self.with_kinds())
        for line in [
            "| locale | text | click | 64 MiB: first / floor | repeated / floor | added / result |"
            " 1 MiB: first / floor | repeated / floor | added / result |",
            "| `C.UTF-8` | prose | 中文转Unicode | 1.50 | 1.50 | 1.25 | - | - | - |",
            "| `C.UTF-8` | prose | Unicode转中文 | 1.25 | 2.25 | 0.50 | 1.50 | 2.00 | 1.00 |",
            "| `zh_CN.GBK` | poetry | Unicode转中文 | 3.50 | 8.00 | 1.00 | - | - | - |",
            "| `C.UTF-8` | poetry | 中文转Unicode | 1.05 | 3.00 | 1.00 | - | - | - |",
            "| `zh_TW.BIG5` | prose | Unicode转中文 | 2.00 | 3.00 | 1.00 | - | - | - |",
            "| `C.UTF-8` | prose | 50.0 ms | 40.0 ms | 1.25 | +10.00 ms | 1.20 ms | 0.30 ms | 4.00 | +0.90 ms |",
            "| `zh_CN.GBK` | poetry | 30.0 ms | 45.0 ms | 0.67 | -15.00 ms | - | - | - | - |",
        ]:
            self.assertIn("\n" + line + "\n", page)
        # A click that lacks a floor has no ratios, and a locale without bad
        # clicks no row of them.
        self.assertNotIn("| `zh_TW.BIG5` | prose | 中文转Unicode |", page)
        self.assertNotIn("| `zh_TW.BIG5` | prose | -", page)
        self.assertNotIn("older than the clicks on every kind", page)
        for line in [
            "| `C.UTF-8` | 1.50 (prose, 中文转Unicode) | 3.00 (poetry, 中文转Unicode) | 1.25 (prose, +10.0 ms) |",
            "| `zh_CN.GBK` | 3.50 (poetry, Unicode转中文) | 8.00 (poetry, Unicode转中文) | 0.67 (poetry, -15.0 ms) |",
            "| `zh_TW.BIG5` | 2.00 (prose, Unicode转中文) | 3.00 (prose, Unicode转中文) | - |",
        ]:
            self.assertIn("\n" + line + "\n", readme)

    def test_an_older_run_says_it_has_none(self):
        page, readme = self.pages("older", self.stored)
        self.assertIn("older than the clicks on every kind of text", page)
        self.assertNotIn("| locale | text |", page)
        self.assertIn("The clicks on every kind of text and on bad notation are not in this run.", readme)
        self.assertNotIn("| locale | worst", readme)

    def test_the_kinds_leave_every_other_table_as_it_was(self):
        # Their clicks at 1 MiB and 64 MiB are of another process than the
        # tables at every size: none of them may stand in for one there.
        cut = re.compile(r"## Every kind of text, and a bad click\n.*?(?=\n## )", re.S)
        figures = re.compile(r"\nEvery kind of text \(.*?\n(?=\nEvery figure)|\nThe clicks on every kind.*?\n", re.S)
        older, older_readme = self.pages("older", self.stored)
        newer, newer_readme = self.pages("kinds", self.with_kinds())
        self.assertEqual(cut.sub("", newer), cut.sub("", older))
        self.assertEqual(figures.sub("", newer_readme), figures.sub("", older_readme))


if __name__ == "__main__":
    unittest.main()
