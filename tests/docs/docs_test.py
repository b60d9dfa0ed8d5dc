#!/usr/bin/env python3
"""The documents against the tree: docs/benchmarks.md, its plots and the
README's figures are what bench/report.py writes from bench/results/; every
path they name is there; and report.py refuses results it cannot make the
pages from, naming the file, with nothing written.

  docs_test.py [Regenerate|Paths|BadInput ...]     (unittest's arguments)"""

import glob
import json
import os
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


if __name__ == "__main__":
    unittest.main()
