#!/usr/bin/env python3
"""The Debian changelog against the metainfo it is made from, each read by its
own tools: dpkg-parsechangelog for the changelog, appstreamcli's
metainfo-to-news for the releases. Neither reader is the generator's.

usage: changelog_test.py --generator debian_changelog.py --metainfo M.xml
         --changelog changelog.gz --version V --maintainer "Name <address>"
         --fixture releases.metainfo.xml --appstreamcli P --parsechangelog P
"""

import argparse
import datetime
import email.utils
import gzip
import os
import subprocess
import sys
import tempfile
import unittest

ARGS = None


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, check=False)


def words(text):
    return " ".join(text.split())


def metainfo_releases(metainfo):
    """(version, date, items) per release, as AppStream itself reads them."""
    with tempfile.TemporaryDirectory() as scratch:
        news = os.path.join(scratch, "news.yml")
        result = run(ARGS.appstreamcli, "metainfo-to-news", "--format", "yaml", metainfo, news)
        if result.returncode != 0:
            raise AssertionError(f"appstreamcli metainfo-to-news failed: {result.stderr}")
        with open(news, encoding="utf-8") as f:
            documents = f.read().split("---\n")[1:]
    releases = []
    for document in documents:
        fields, items, current = {}, [], None
        lines = document.splitlines()
        for i, line in enumerate(lines):
            if line.startswith("Description: "):
                # An indented block: paragraphs split by blank lines, " * "
                # starting each list item.
                for text in lines[i + 1:]:
                    if not text.strip():
                        current = None
                    elif text.startswith("   * "):
                        current = [text[5:]]
                        items.append(current)
                    elif current is None:
                        current = [text]
                        items.append(current)
                    else:
                        current.append(text)
                break
            key, _, value = line.partition(": ")
            fields[key] = value
        releases.append((fields["Version"], fields["Date"][:10],
                         [words(" ".join(item)) for item in items]))
    return releases


def changelog_entries(text):
    """Each entry's fields and items, as dpkg reads the changelog; fails on any
    warning of dpkg's parser."""
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "changelog")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        result = run(ARGS.parsechangelog, "-l", path, "--all", "--format", "rfc822")
    if result.returncode != 0 or result.stderr:
        raise AssertionError(f"dpkg-parsechangelog: {result.returncode} {result.stderr}")
    entries = []
    for block in result.stdout.strip().split("\n\n"):
        fields, changes = {}, []
        for line in block.splitlines():
            if line.startswith(" "):
                changes.append(line[1:])
            else:
                key, _, value = line.partition(": ")
                fields[key] = value
        items = []
        for line in changes[2:]:  # after the entry's heading and its blank line
            if line.startswith("  * "):
                items.append(line[4:])
            elif line.startswith("    ") and items:
                items[-1] += " " + line.strip()
            else:
                raise AssertionError(f"changelog line outside an item: {line!r}")
        entries.append((fields, [words(item) for item in items]))
    return entries


def generate(metainfo, version):
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "changelog")
        result = run(sys.executable, ARGS.generator, metainfo, "hanhex", version,
                     ARGS.maintainer, out)
        if result.returncode != 0:
            return result, None
        with open(out, encoding="utf-8") as f:
            return result, f.read()


class Changelog(unittest.TestCase):
    def assertMatches(self, text, metainfo):
        releases = metainfo_releases(metainfo)
        entries = changelog_entries(text)
        self.assertEqual([e[0]["Version"] for e in entries], [r[0] for r in releases])
        for (fields, items), (version, day, notes) in zip(entries, releases):
            with self.subTest(version=version):
                self.assertEqual(fields["Source"], "hanhex")
                self.assertEqual(fields["Distribution"], "unstable")
                self.assertEqual(fields["Maintainer"], ARGS.maintainer)
                when = email.utils.parsedate_to_datetime(fields["Date"])
                self.assertEqual(when.date(), datetime.date.fromisoformat(day))
                self.assertEqual(items, notes)
        for line in text.splitlines():
            self.assertLessEqual(len(line), 80, line)

    def test_shipped_changelog_is_the_metainfo_releases(self):
        with open(ARGS.changelog, "rb") as f:
            packed = f.read()
        # Header: magic, method, flags, mtime (4 bytes), extra flags. No name
        # or time, so that it is reproducible; 2 is deflate's best level.
        self.assertEqual(packed[:3], b"\x1f\x8b\x08")
        self.assertEqual(packed[3], 0, "gzip header carries a file name")
        self.assertEqual(packed[4:8], b"\0\0\0\0", "gzip header carries a time")
        self.assertEqual(packed[8], 2, "not compressed at gzip's best level")
        text = gzip.decompress(packed).decode("utf-8")
        self.assertMatches(text, ARGS.metainfo)
        self.assertEqual(changelog_entries(text)[0][0]["Version"], ARGS.version)

    def test_several_releases_with_lists_and_translations(self):
        result, text = generate(ARGS.fixture, "2.0.0")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertMatches(text, ARGS.fixture)

    def test_metainfo_the_changelog_cannot_be_made_from(self):
        with open(ARGS.fixture, encoding="utf-8") as f:
            good = f.read()
        cases = [
            # (what, metainfo text, version being built, words the error holds)
            ("newest release is not the version built", good, "2.0.1", "2.0.1"),
            ("no releases", good[:good.index("<releases>")] + "</component>\n", "2.0.0",
             "no releases"),
            ("a release without a description",
             good.replace("<p>Fixes.</p>", ""), "2.0.0", "1.0.1"),
            ("a release without a date", good.replace(' date="2026-12-18"', ""), "2.0.0",
             "1.0.0"),
            ("not XML", good.replace("</releases>", ""), "2.0.0", "cannot read"),
        ]
        for what, metainfo, version, expected in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as scratch:
                path = os.path.join(scratch, "bad.metainfo.xml")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(metainfo)
                result, _ = generate(path, version)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(expected, result.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for name in ("generator", "metainfo", "changelog", "version", "maintainer", "fixture",
                 "appstreamcli", "parsechangelog"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
