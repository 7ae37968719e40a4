#!/usr/bin/env python3
"""Writes the golden format table that tests/file_recovery/formats compares against.

Usage: extract_format_table.py DOCUMENT.md > tests/fixtures/format_table.tsv

DOCUMENT is the Markdown design text that describes the format table. Its numbered row
list gives the order, extensions and descriptions; the table of rows whose maximum size
differs from the default and the bullets on header guards, the recover flag and the
enabled-by-default flag give the rest. The output has one line per row, tab-separated:
index, extension, description, header guard, maximum size, recover, enabled by default.
Descriptions are written with backslash escapes for tab, newline and backslash.
"""
import re
import sys

DEFAULT_MAX = 2199023255551
ROWS = 279


def section(text):
    """The part of the document from the format table heading to the next heading."""
    start = re.search(r"^# .*Format table and shared format conventions$", text, re.M).end()
    end = text.index("\n# ", start)
    return text[start:end]


def quoted(s):
    return re.findall(r'"((?:[^"\\]|\\.)*)"', s)


def row_keys(phrase):
    """Row references in a bullet: "ext" or the "ext" row "description"."""
    keys = []
    for m in re.finditer(r'the "([^"]+)" row "([^"]+)"|"([^"]+)"(?: \(([^)]*)\))?', phrase):
        if m.group(1):
            keys.append((m.group(1), m.group(2)))
        else:
            keys.append((m.group(3), None))
    return keys


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    text = section(open(sys.argv[1], encoding="utf-8").read())

    rows = []
    for m in re.finditer(r'^(\d+)\. "([^"]*)" — "([^"]*)"', text, re.M):
        rows.append({"n": int(m.group(1)), "ext": m.group(2), "desc": m.group(3),
                     "guard": 0, "max": DEFAULT_MAX, "recover": 1, "enabled": 1})
    if len(rows) != ROWS or [r["n"] for r in rows] != list(range(1, ROWS + 1)):
        sys.exit("numbered row list: found %d rows" % len(rows))

    def find(ext, desc=None):
        hits = [r for r in rows if r["ext"] == ext and (desc is None or r["desc"] == desc)]
        if len(hits) != 1:
            sys.exit("row reference %r %r matches %d rows" % (ext, desc, len(hits)))
        return hits[0]

    # Maximum sizes: | "ext" | "description" | value (...) |
    max_rows = 0
    for m in re.finditer(r'^\| "([^"]*)" \| "([^"]*)" \| (\d+)', text, re.M):
        find(m.group(1), m.group(2))["max"] = int(m.group(3))
        max_rows += 1
    if max_rows == 0:
        sys.exit("no maximum-size rows found")

    guard = re.search(r'Rows with a guard: (.*)', text).group(1)
    for ext, value in re.findall(r'"([^"]+)" (\d+)', guard):
        find(ext)["guard"] = int(value)

    recover = re.search(r'- Recover flag: 0 for (.*?); 1 for every other row', text).group(1)
    for ext, desc in row_keys(recover):
        find(ext, desc)["recover"] = 0

    enabled = re.search(r'- Enabled by default 0 \(.*?\): (.*?)\. All other rows', text).group(1)
    for ext, desc in row_keys(enabled):
        find(ext, desc)["enabled"] = 0

    def esc(s):
        return s.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")

    out = sys.stdout
    out.write("# index\textension\tdescription\theader_guard\tmax_size\trecover\tenabled_by_default\n")
    for r in rows:
        out.write("%d\t%s\t%s\t%d\t%d\t%d\t%d\n" % (r["n"], esc(r["ext"]), esc(r["desc"]), r["guard"],
                                                     r["max"], r["recover"], r["enabled"]))


if __name__ == "__main__":
    main()
