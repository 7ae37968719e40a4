#!/usr/bin/env bash
# Makes the source volumes of the export benchmark (export_many_files_bench.cpp) that
# <folder> lacks, FAT32 volumes made by mkfs.fat and filled by mtools (no mount needed):
#   export_small_files.img: 10,000 files of 256 bytes to 32 KiB in 20 folders of 500
#   export_3k_files.img:     1,000 files of 3 KiB (3,072 bytes) in 2 folders of 500
#   export_large_file.img:   one file of 1 GiB and 200 of 256 bytes to 32 KiB in 2
#                            folders, in clusters of 32 KiB
# and beside each <name>.sums: the size and SHA-256 of each of its files, one line each.
# Usage: make_export_images.sh <folder>
set -euo pipefail
dir=$1
work=$(mktemp -d)
export MTOOLS_SKIP_CHECK=1
trap 'rm -rf "$work"' EXIT
mkdir -p "$dir"

make_volume() { # <image> <MiB> <sectors per cluster> <files> <folders> <fixed size or 0> <large file bytes or 0>
  local img=$1 mib=$2 spc=$3 files=$4 folders=$5 fixed=$6 large=$7 tree=$work/$(basename "$1")
  [[ -e $img && -e ${img%.img}.sums ]] && return
  python3 - "$tree" "$files" "$folders" "$fixed" "$large" > "$work/sums" <<'PY'
import hashlib, os, random, sys
root, n, folders, fixed, large = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
r = random.Random(65)
for i in range(n):
    p = os.path.join(root, "folder%02d" % (i % folders), "file%05d.bin" % i)
    os.makedirs(os.path.dirname(p), exist_ok=True)
    size = fixed or r.randrange(256, 32 * 1024 + 1)
    data = os.urandom(size)
    with open(p, "wb") as f:
        f.write(data)
    print(size, hashlib.sha256(data).hexdigest())
if large:
    h = hashlib.sha256()
    with open(os.path.join(root, "large.bin"), "wb") as f:
        for _ in range(large >> 20):
            chunk = os.urandom(1 << 20)
            h.update(chunk)
            f.write(chunk)
    print(large, h.hexdigest())
PY
  rm -f "$img"
  truncate -s "${mib}M" "$img"
  mkfs.fat -F 32 -s "$spc" -n EXPORTS "$img" >/dev/null
  for d in "$tree"/*; do mcopy -s -i "$img" "$d" ::/; done
  rm -rf "$tree"
  mv "$work/sums" "${img%.img}.sums"
}

make_volume "$dir/export_small_files.img" 400 8 10000 20 0 0
make_volume "$dir/export_3k_files.img" 64 1 1000 2 3072 0
# FAT32 takes 32 KiB clusters from 2 GiB on (65,525 clusters at least).
make_volume "$dir/export_large_file.img" 2304 64 200 2 0 $((1 << 30))
