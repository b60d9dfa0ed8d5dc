#!/usr/bin/env python3
"""Writes the Debian changelog of a native package from the <releases> of an
AppStream metainfo file, so that the release notes are kept in one place.

usage: debian_changelog.py METAINFO PACKAGE VERSION MAINTAINER OUTPUT

Each <release>, newest first as AppStream lists them, becomes one entry: its
paragraphs and list items (those without xml:lang) are the entry's items, and
its date (YYYY-MM-DD, which it must have) is the entry's date at midnight UTC.
VERSION is the version being built: the newest release must be that one, or
the package would carry notes that stop short of it. MAINTAINER
("Name <address>") signs every entry. Exits 1 with a message on a metainfo
that breaks these rules.
"""

import datetime
import email.utils
import sys
import textwrap
import xml.etree.ElementTree as ET

XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"
WIDTH = 80  # lintian's limit for a changelog line


def fail(message):
    sys.exit(f"debian_changelog: {message}")


def release_items(release):
    """The untranslated paragraphs and list items of a release, each one line."""
    description = release.find("description")
    if description is None:
        return []
    items = []
    for element in description.iter():
        if element.tag not in ("p", "li") or XML_LANG in element.attrib:
            continue
        text = " ".join("".join(element.itertext()).split())
        if text:
            items.append(text)
    return items


def release_date(release, version):
    text = release.get("date")
    try:
        day = datetime.date.fromisoformat((text or "")[:10])
    except ValueError:
        fail(f"release {version} has no date of the form YYYY-MM-DD: {text!r}")
    return datetime.datetime(day.year, day.month, day.day, tzinfo=datetime.timezone.utc)


def entry(package, version, items, when, maintainer):
    lines = [f"{package} ({version}) unstable; urgency=medium", ""]
    for item in items:
        lines += textwrap.wrap(item, WIDTH, initial_indent="  * ", subsequent_indent="    ",
                               break_long_words=False, break_on_hyphens=False)
    lines += ["", f" -- {maintainer}  {email.utils.format_datetime(when)}"]
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) != 6:
        sys.exit(__doc__)
    metainfo, package, version, maintainer, output = argv[1:]
    try:
        root = ET.parse(metainfo).getroot()
    except (OSError, ET.ParseError) as error:
        fail(f"cannot read {metainfo}: {error}")
    releases = root.findall("releases/release")
    if not releases:
        fail(f"{metainfo} lists no releases")
    if releases[0].get("version") != version:
        fail(f"the newest release in {metainfo} is {releases[0].get('version')}, "
             f"not the version being built, {version}")

    entries = []
    for release in releases:
        v = release.get("version")
        items = release_items(release)
        if not items:
            fail(f"release {v} has no description to put in the changelog")
        entries.append(entry(package, v, items, release_date(release, v), maintainer))
    with open(output, "w", encoding="utf-8") as out:
        out.write("\n".join(entries))


if __name__ == "__main__":
    main(sys.argv)
