#!/usr/bin/env python3
"""Chooses the format fuzz targets' seeds from the carving fixtures and writes them to
fuzz/seeds.txt, which scripts/test.sh reads.

Every file in every folder of tests/fixtures (but the disk images, the partition-table
seeds and the fixture scripts) is a candidate; a gzip-compressed one is unpacked once,
as test.sh does. seed_rows (this folder) says which rows of the format table each
candidate's first MAX_LEN bytes reach; for each row the smallest candidate in which it
finds a file at the first byte is kept (the first by path on a tie), else the smallest
in which it finds one further in (a file-system superblock, say). One small file a row
then reaches every row the fixtures reach, and the short fuzz runs load a few small
seeds rather than every fixture.

Run it again whenever fixtures are added, removed or remade, from the top of the tree,
with the fuzz build configured as scripts/test.sh configures it:
    python3 fuzz/pick_seeds.py [--build build/fuzz]
It builds seed_rows there, rewrites fuzz/seeds.txt and prints how many rows have a seed.
--folders a,b,... only reports what those fixture folders reach (nothing is written).
"""
import argparse
import gzip
import os
import subprocess
import sys
import tempfile

MAX_LEN = 65536  # the format targets' -max_len in scripts/test.sh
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


def unpack(fixtures, rel, scratch):
    """The candidate as test.sh gives it to the targets: a path to its bytes."""
    path = os.path.join(fixtures, rel)
    if not rel.endswith(".gz"):
        return path
    out = os.path.join(scratch, rel[:-3])
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with gzip.open(path, "rb") as src, open(out, "wb") as dst:
        dst.write(src.read())
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default="build/fuzz")
    ap.add_argument("--folders", default="")
    args = ap.parse_args()
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    fixtures = os.path.join(top, "tests", "fixtures")
    folders = set(f for f in args.folders.split(",") if f)

    subprocess.run(["cmake", "--build", args.build, "--target", "seed_rows"], check=True,
                   stdout=subprocess.DEVNULL)
    with tempfile.TemporaryDirectory() as scratch:
        rels = candidates(fixtures, folders)
        by_path = {unpack(fixtures, rel, scratch): rel for rel in rels}
        result = subprocess.run([os.path.join(args.build, "fuzz", "seed_rows"), "-max_len=%d" % MAX_LEN],
                                input="".join(p + "\n" for p in by_path), capture_output=True, text=True,
                                check=True)
        sizes = {p: os.path.getsize(p) for p in by_path}

    rows = {}   # index -> extension
    best = {}   # index -> (found past the first byte, size, fixture)
    for line in result.stdout.splitlines():
        kind, index, *rest = line.split("\t")
        if kind == "row":
            rows[int(index)] = rest[0]
        elif kind == "seed":
            path = rest[2]
            pick = (int(rest[0]) != 0, sizes[path], by_path[path])
            best[int(index)] = min(best.get(int(index), pick), pick)
    chosen = set(v[2] for v in best.values())
    print("%d of %d rows reached by %d of %d fixtures" % (len(best), len(rows), len(chosen), len(rels)),
          file=sys.stderr)
    if folders:
        return
    seeds = {}
    for index, (_, _, rel) in sorted(best.items()):
        seeds.setdefault(rel, []).append("%d:%s" % (index, rows[index]))
    missing = ["%d:%s" % (i, rows[i]) for i in sorted(rows) if i not in best]
    with open(os.path.join(top, "fuzz", "seeds.txt"), "w") as out:
        out.write("# The format fuzz targets' seeds, under tests/fixtures, each with the rows of the\n"
                  "# format table (index:extension) it is the chosen fixture of. Made by fuzz/pick_seeds.py.\n")
        for rel in sorted(seeds):
            out.write("%s\t%s\n" % (rel, " ".join(seeds[rel])))
        out.write("# Rows no fixture reaches: %s\n" % " ".join(missing))


if __name__ == "__main__":
    main()
