#!/usr/bin/env python3
"""Makes the corpus files every conversion benchmark reads, in one directory:
the seeded synthetic corpus that hanhex_bench_driver writes (mostly CJK,
about 12% ASCII, a few supplementary characters; its reference notation from
iconv) and real Chinese prose, the pages of manpages-zh with their troff
markup taken out (its reference from Python's codecs), each repeated to every
size, in UTF-8 and in CP936/GBK. Also the one-line prose the window
benchmark pastes.

  corpora.py --build BUILD --work DIR [--sizes KIB,...]
      writes DIR/[prose-]<enc>-<bytes>.txt and .hex, and DIR/corpora.jsonl,
      one line per pair: corpus, encoding, bytes, characters.
  corpora.py --window-prose FILE
      writes the prose as one line of UTF-8 to FILE.
  corpora.py --window-corpus KIND FILE
      writes a generated corpus (poetry, tables, mixed) as one line of UTF-8
      to FILE, for the window benchmark's --text KIND=FILE.

The generated corpora are made from character inventories with a fixed seed,
each the kind of text a page's round trip meets beside modern prose:
classical poetry, with its titles and its punctuation (《》“”：？！；、…);
tables drawn in box-drawing characters; and Chinese mixed with Latin words,
numbers and code. Their characters are those both GBK and Big5 have, so that
in either locale the text is what it would be, not question marks.
"""

import argparse
import glob
import gzip
import json
import os
import random
import re
import subprocess
import sys

from common import run_json

SIZES = [1 << 10, 64 << 10, 1 << 20, 16 << 20, 64 << 20]
CORPORA = ["synthetic", "prose"]
ENCODINGS = ["utf8", "cp936"]
PYTHON_CODEC = {"utf8": "utf-8", "cp936": "gbk"}
MANIFEST = "corpora.jsonl"

PROSE_PAGES = "/usr/share/man/zh_CN"
# Font and size changes, named characters and strings, and the escapes
# \- \& \e \| \^ and "\ ": all dropped but "\-" (a minus) and, in the
# conversions' prose, "\e" (a backslash).
TROFF_ESCAPE = re.compile(r"\\(f[BIRP]|f\(..|s[-+]?\d|\(..|\*.|[-&e|^ ])")


def parse_sizes(kib_list):
    """Sizes in bytes from "1,64,1024" (KiB); the default sizes when None."""
    return [int(k) << 10 for k in kib_list.split(",")] if kib_list else list(SIZES)


def stem(work, encoding, size, corpus="synthetic"):
    # The driver writes the synthetic corpus as <encoding>-<bytes>.
    prefix = "" if corpus == "synthetic" else corpus + "-"
    return os.path.join(work, f"{prefix}{encoding}-{size}")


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
    """The prose files of every size; {(encoding, size): characters}."""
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


def write_corpora(driver, work, sizes):
    """Both corpora at every size into work, and its manifest;
    {(corpus, encoding, size): characters}."""
    os.makedirs(work, exist_ok=True)
    made = run_json([driver, "corpus", work] + [str(s) for s in sizes])
    characters = {("synthetic", c["encoding"], c["bytes"]): c["characters"] for c in made}
    for (encoding, size), n in write_prose_corpora(work, sizes).items():
        characters[("prose", encoding, size)] = n
    with open(os.path.join(work, MANIFEST), "w", encoding="utf-8") as f:
        for (corpus, encoding, size), n in characters.items():
            f.write(json.dumps({"corpus": corpus, "encoding": encoding, "bytes": size, "characters": n}) + "\n")
    return characters


def read_manifest(work, sizes):
    """The characters of every pair that work already holds, or None when
    one of the sizes asked for is missing."""
    path = os.path.join(work, MANIFEST)
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        characters = {(r["corpus"], r["encoding"], r["bytes"]): r["characters"]
                      for r in map(json.loads, filter(str.strip, f))}
    wanted = [(c, e, s) for c in CORPORA for e in ENCODINGS for s in sizes]
    if not all(k in characters and os.path.exists(stem(work, k[1], k[2], k[0]) + ".hex") for k in wanted):
        return None
    return characters


# Common characters, each written the same in the mainland and in Taiwan.
HANZI = ("山水月花春秋人天日夜雨江河石木心白青千里高明光上下中大小不知何年空去朝"
         "暮寒松竹梅草木林风云烟霜雪金玉酒杯故乡思君客古今生死古道西东南北长短"
         "清流深远近老少旧新歌舞琴书画诗文字言语音声色香味美好安平和正直方圆")
POEM_ENDS = "，。？！；"
POETS = ["李白", "杜甫", "王维", "白居易", "苏轼", "李清照", "孟浩然", "王昌龄"]
BOX = {"top": "┌─┬┐", "middle": "├─┼┤", "bottom": "└─┴┘", "bar": "│"}
LATIN_WORDS = ["Qt", "Unicode", "UTF-8", "GBK", "Linux", "CPU", "API", "HTTP", "JSON", "C++20", "git commit",
               "make -j8", "printf(\"%s\\n\", s);", "https://example.org/a?b=1", "v2.3.1", "README.md", "OK"]


def _inventory(characters):
    """The characters of `characters` that GBK and Big5 both have."""
    kept = []
    for c in characters:
        try:
            c.encode("gbk")
            c.encode("big5")
        except UnicodeError:
            continue
        kept.append(c)
    return kept


def _poetry(rng, length):
    hanzi = _inventory(HANZI)
    out = []
    while sum(map(len, out)) < length:
        title = "".join(rng.choice(hanzi) for _ in range(rng.randint(2, 4)))
        out.append(f"《{title}》{rng.choice(POETS)}：")
        width = rng.choice([5, 7])
        for line in range(rng.choice([4, 8])):
            verse = "".join(rng.choice(hanzi) for _ in range(width))
            if rng.random() < 0.15:
                verse = "“" + verse + "”"
            out.append(verse + (rng.choice(POEM_ENDS) if line % 2 == 0 else "。"))
        if rng.random() < 0.3:
            out.append("注：" + "、".join(rng.choice(hanzi) * 1 for _ in range(3)) + "……")
    return "".join(out)


def _tables(rng, length):
    hanzi = _inventory(HANZI)
    out = []
    while sum(map(len, out)) < length:
        columns, width = rng.randint(2, 5), rng.randint(2, 6)
        rule = lambda kind: (BOX[kind][0] + BOX[kind][2].join(BOX[kind][1] * width for _ in range(columns))
                             + BOX[kind][3])
        out.append(rule("top"))
        for row in range(rng.randint(2, 6)):
            cells = []
            for _ in range(columns):
                cell = (str(rng.randint(0, 10 ** (width - 1))) if rng.random() < 0.3
                        else "".join(rng.choice(hanzi) for _ in range(rng.randint(1, width // 2 + 1))))
                cells.append(cell[:width].ljust(width, "　" if not cell.isdigit() else " "))
            out.append(BOX["bar"] + BOX["bar"].join(cells) + BOX["bar"])
            out.append(rule("middle") if row % 2 == 0 else "")
        out.append(rule("bottom"))
    return " ".join(filter(None, out))


def _mixed(rng, length):
    hanzi = _inventory(HANZI)
    out = []
    while sum(map(len, out)) < length:
        pieces = []
        for _ in range(rng.randint(3, 8)):
            if rng.random() < 0.4:
                pieces.append(" " + rng.choice(LATIN_WORDS) + " ")
            elif rng.random() < 0.2:
                pieces.append(str(rng.randint(0, 99999)))
            else:
                pieces.append("".join(rng.choice(hanzi) for _ in range(rng.randint(2, 9))))
            pieces.append(rng.choice(["，", "（见 a.b）", "", "、", ", "]))
        out.append("".join(pieces) + rng.choice(["。", ".", "！", "？"]))
    return "".join(out)


GENERATED = {"poetry": _poetry, "tables": _tables, "mixed": _mixed}


def generated_corpus(kind, length=200_000, seed=20270104):
    """About `length` characters of the generated corpus `kind`, one line."""
    return GENERATED[kind](random.Random(f"{kind}-{seed}"), length)


def write_window_corpus(kind, path):
    """The generated corpus `kind` as one line of UTF-8 in `path`."""
    with open(path, "w", encoding="utf-8") as f:
        f.write(generated_corpus(kind))


def write_window_prose(path):
    """Chinese prose from the manpages-zh package: every page decompressed,
    its requests (lines starting with "." or "'") and font and character
    escapes dropped, its lines joined by spaces into one line, as a document
    pasted into a one-line box would arrive. False if the package is not
    installed."""
    pages = sorted(glob.glob(os.path.join(PROSE_PAGES, "man*", "*.gz")))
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


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", help="build directory with the bench programs")
    parser.add_argument("--work", help="directory the corpus files go to")
    parser.add_argument("--sizes", help="sizes in KiB, comma-separated (default: 1,64,1024,16384,65536)")
    parser.add_argument("--window-prose", metavar="FILE", help="write the window benchmark's one-line prose")
    parser.add_argument("--window-corpus", nargs=2, metavar=("KIND", "FILE"),
                        help="write a generated corpus (" + ", ".join(GENERATED) + ") as one line")
    args = parser.parse_args()
    if args.window_corpus:
        kind, path = args.window_corpus
        if kind not in GENERATED:
            parser.error(f"--window-corpus: {kind} is none of " + ", ".join(GENERATED))
        write_window_corpus(kind, path)
        return
    if args.window_prose:
        if not write_window_prose(args.window_prose):
            sys.exit(f"no pages in {PROSE_PAGES}: is manpages-zh installed?")
        return
    if not (args.build and args.work):
        parser.error("--build and --work, or --window-prose")
    write_corpora(os.path.join(args.build, "bench", "hanhex_bench_driver"), args.work, parse_sizes(args.sizes))


if __name__ == "__main__":
    main()
