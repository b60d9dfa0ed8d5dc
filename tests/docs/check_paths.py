#!/usr/bin/env python3
"""Every path the README and the documents in docs/ name must be in the tree:
the words of their code spans and code blocks that begin with one of the
tree's top folders or files (`src/ui/line_edit.h`, `scripts/run`,
`docs/plots/*.svg`, as a glob), and their relative links. Words with a
placeholder in them (`<target>`, `DATE-COMMIT`, `FILE`) name no one path
and are left out, as are paths under the build folders, which are made.

  check_paths.py TREE [DOCUMENT...]      (default: README.md docs/*.md)
Prints each path that is missing, with the document and line naming it."""

import glob
import os
import re
import sys

CODE_SPAN = re.compile(r"(`+)(.+?)\1")
LINK = re.compile(r"\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
# What is not a path of its own: a placeholder in capitals or angle brackets,
# a choice of words, a variable.
PLACEHOLDER = re.compile(r"[<>{}$|]|\b[A-Z][A-Z_-]{2,}\b")


def top_entries(tree):
    return {name for name in os.listdir(tree) if not name.startswith(".") or name == ".ci"} - {
        name for name in os.listdir(tree) if name.startswith("build")}


def words_in_code(text):
    """(line number, word) of every word inside a code span or code block."""
    in_block = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("```"):
            in_block = not in_block
            continue
        if in_block or line.startswith("    "):
            for word in line.split():
                yield number, word
            continue
        for match in CODE_SPAN.finditer(line):
            for word in match.group(2).split():
                yield number, word


def named_paths(text, tops):
    for number, word in words_in_code(text):
        word = word.strip("'\",;:()[]").rstrip(".")
        if "=" in word:
            word = word.split("=", 1)[1]
        head = word.split("/", 1)[0]
        if "/" not in word or head not in tops or PLACEHOLDER.search(word):
            continue
        yield number, word
    for number, line in enumerate(text.splitlines(), 1):
        for match in LINK.finditer(line):
            target = match.group(1).split("#", 1)[0]
            if target and not re.match(r"^[a-z]+:", target):
                yield number, ("./" + target if "/" not in target else target)


def missing_paths(tree, document):
    tops = top_entries(tree)
    with open(os.path.join(tree, document), encoding="utf-8") as f:
        text = f.read()
    here = os.path.dirname(document)
    missing = []
    for number, path in named_paths(text, tops):
        # Links are relative to the document; code names paths from the top.
        is_link = path.startswith("./") or not path.split("/", 1)[0] in tops
        candidates = [os.path.join(tree, here, path)] if is_link else [os.path.join(tree, path),
                                                                       os.path.join(tree, here, path)]
        if not any(glob.glob(c) for c in candidates):
            missing.append(f"{document}:{number}: {path}")
    return missing


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    tree = sys.argv[1]
    documents = sys.argv[2:] or ["README.md"] + sorted(
        os.path.relpath(p, tree) for p in glob.glob(os.path.join(tree, "docs", "*.md")))
    missing = [m for d in documents for m in missing_paths(tree, d)]
    for m in missing:
        print(f"no such path: {m}")
    if missing:
        sys.exit(1)
    print(f"every path named in {len(documents)} documents is in the tree")


if __name__ == "__main__":
    main()
