#!/usr/bin/env python3
"""Chooses the format fuzz targets' seeds from the carving fixtures and writes them to
fuzz/seeds.txt, which scripts/test.sh reads.

Every file in every folder of tests/fixtures (but the disk images, the partition-table
seeds and the fixture scripts) is a candidate, given to the targets as test.sh gives
it: a gzip-compressed one unpacked once, its first MAX_LEN bytes. Kept are:
- for each row of the format table, the smallest candidate in which the row finds a
  file at the first byte (the first by path on a tie), else the smallest in which it
  finds one further in (a file-system superblock, say); seed_rows (this folder) says
  which rows each candidate reaches;
- then, for each format target, the fewest more candidates (largest gain first) that
  reach every code edge any candidate reaches in it, from libFuzzer's merge of them
  all (edges only, not hit counts).
So every row the fixtures reach has a real file of its own, nothing the fixtures
exercise is lost, and the many fixtures that exercise nothing new are left out.

Run it again whenever fixtures are added, removed or remade, from the top of the tree,
with the fuzz build configured as scripts/test.sh configures it:
    python3 fuzz/pick_seeds.py [--build build/fuzz]
It builds seed_rows and the format targets there, rewrites fuzz/seeds.txt and prints
how many rows have a seed. --folders a,b,... only counts the rows those fixture
folders reach (nothing is written).
"""
import argparse
import gzip
import os
import shutil
import subprocess
import sys
import tempfile

MAX_LEN = 65536  # the format targets' -max_len in scripts/test.sh
TARGETS = ["format_checks", "format_final"]
NOT_CARVING = {"make", "images", "partition-seeds"}
NOT_FIXTURES = {"MANIFEST"}


def candidates(fixtures, folders):
    out = []
    for folder in sorted(os.listdir(fixtures)):
        top = os.path.join(fixtures, folder)
        if not os.path.isdir(top) or folder in NOT_CARVING or (folders and folder not in folders):
            continue
        for root, dirs, files in os.walk(top):
            dirs.sort()
            for name in sorted(files):
                if name in NOT_FIXTURES or name.endswith(".manifest"):
                    continue
                out.append(os.path.relpath(os.path.join(root, name), fixtures))
    return out


def unpack(fixtures, rel, into):
    """The candidate's bytes as test.sh gives them to the targets, under into."""
    out = os.path.join(into, rel[:-3] if rel.endswith(".gz") else rel)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    if rel.endswith(".gz"):
        with gzip.open(os.path.join(fixtures, rel), "rb") as src, open(out, "wb") as dst:
            dst.write(src.read())
    else:
        shutil.copyfile(os.path.join(fixtures, rel), out)
    return out


def rows_reached(build, paths):
    """index -> extension of every row, and (row, path, start) for each row a path reaches."""
    result = subprocess.run([os.path.join(build, "fuzz", "seed_rows"), "-max_len=%d" % MAX_LEN],
                            input="".join(p + "\n" for p in paths), capture_output=True, text=True, check=True)
    rows, reached = {}, []
    for line in result.stdout.splitlines():
        kind, index, *rest = line.split("\t")
        if kind == "row":
            rows[int(index)] = rest[0]
        elif kind == "seed":
            reached.append((int(index), rest[2], int(rest[0])))
    return rows, reached


def edges_reached(build, target, folder, scratch):
    """path -> the code edges the target reaches on it (libFuzzer's merge control file)."""
    control = os.path.join(scratch, "merge-" + target)
    out = os.path.join(scratch, "merged-" + target)
    os.makedirs(out)
    subprocess.run([os.path.join(build, "fuzz", "fuzz_" + target), "-merge=1", "-use_counters=0",
                    "-max_len=%d" % MAX_LEN, "-merge_control_file=" + control, out, folder],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    lines = open(control).read().splitlines()
    files = lines[2:2 + int(lines[0])]
    edges = {}
    for line in lines[2 + len(files):]:
        words = line.split()
        if words[0] == "COV":
            edges[files[int(words[1])]] = set(words[2:])
    return edges


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default="build/fuzz")
    ap.add_argument("--folders", default="")
    args = ap.parse_args()
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    fixtures = os.path.join(top, "tests", "fixtures")
    folders = set(f for f in args.folders.split(",") if f)

    subprocess.run(["cmake", "--build", args.build, "--target", "seed_rows"] +
                   ([] if folders else ["fuzz_" + t for t in TARGETS]), check=True, stdout=subprocess.DEVNULL)
    with tempfile.TemporaryDirectory() as scratch:
        folder = os.path.join(scratch, "fixtures")
        rels = candidates(fixtures, folders)
        by_path = {unpack(fixtures, rel, folder): rel for rel in rels}
        size = {p: os.path.getsize(p) for p in by_path}
        rows, reached = rows_reached(args.build, by_path)
        best = {}  # row -> (found past the first byte, size, path)
        for row, path, start in reached:
            pick = (start != 0, size[path], path)
            best[row] = min(best[row], pick) if row in best else pick
        chosen = set(v[2] for v in best.values())
        print("%d of %d rows reached by %d of %d fixtures" % (len(best), len(rows), len(chosen), len(rels)),
              file=sys.stderr)
        if folders:
            return
        by_edges = set()
        for target in TARGETS:
            edges = edges_reached(args.build, target, folder, scratch)
            left = set().union(*edges.values())
            for path in chosen | by_edges:
                left -= edges.get(path, set())
            while left:
                path = min(edges, key=lambda p: (-len(edges[p] & left), min(size[p], MAX_LEN), p))
                by_edges.add(path)
                left -= edges[path]
        by_edges -= chosen
        print("%d more fixtures for the code edges the others miss" % len(by_edges), file=sys.stderr)

    seeds = {by_path[p]: [] for p in chosen | by_edges}
    for row, (_, _, path) in sorted(best.items()):
        seeds[by_path[path]].append("%d:%s" % (row, rows[row]))
    missing = ["%d:%s" % (i, rows[i]) for i in sorted(rows) if i not in best]
    with open(os.path.join(top, "fuzz", "seeds.txt"), "w") as out:
        out.write("# The format fuzz targets' seeds, under tests/fixtures: each with the rows of the\n"
                  "# format table (index:extension) it is the chosen fixture of, or \"edges\" when it is\n"
                  "# kept for code the others miss. Made by fuzz/pick_seeds.py.\n")
        for rel in sorted(seeds):
            out.write("%s\t%s\n" % (rel, " ".join(seeds[rel]) if seeds[rel] else "edges"))
        out.write("# Rows no fixture reaches: %s\n" % " ".join(missing))


if __name__ == "__main__":
    main()
