#!/usr/bin/env bash
# Makes a volume of the free-space walks benchmark (free_space_walks_bench.cpp): FAT16
# by mkfs.fat with 4 KiB clusters, filled by mtools (no mount needed) with files of one
# cluster, 1,000 to a folder, copied in an order that takes the clusters one after the
# other.
#   alternate: 2 x <files> files, and every other one (in the order of their clusters)
#              deleted: free and used clusters alternate
#   one-range: <files> files, none deleted: the free clusters are one run after them
# Usage: make_free_space_walks_image.sh <image> <MiB> <files> <alternate|one-range>
set -euo pipefail
img=$1 mib=$2 files=$3 layout=$4
work=$(mktemp -d)
export MTOOLS_SKIP_CHECK=1
trap 'rm -rf "$work"' EXIT

# One folder's sources: A000.BIN, B000.BIN, A001.BIN ... of 4,096 random bytes.
python3 - "$work" <<'PY'
import os, sys
for i in range(500):
    for kind in "AB":
        with open(os.path.join(sys.argv[1], "%s%03d.BIN" % (kind, i)), "wb") as f:
            f.write(os.urandom(4096))
PY

total=$files
[ "$layout" = alternate ] && total=$((2 * files))
rm -f "$img"
truncate -s "${mib}M" "$img"
mkfs.fat -F 16 -s 8 -n WALKS "$img" >/dev/null
kinds=(A B)
folder=0
while [ "$total" -gt 0 ]; do
  n=$((total < 1000 ? total : 1000))
  dir=$(printf 'D%03d' "$folder")
  mmd -i "$img" "::/$dir"
  sources=()
  for ((i = 0; i < n; i++)); do
    printf -v name '%s/%s%03d.BIN' "$work" "${kinds[i % 2]}" $((i / 2))
    sources+=("$name")
  done
  mcopy -i "$img" "${sources[@]}" "::/$dir/"
  total=$((total - n))
  folder=$((folder + 1))
done
# Deleted only once every file is in: mtools gives a new file the first free cluster.
if [ "$layout" = alternate ]; then
  for ((i = 0; i < folder; i++)); do
    mdel -i "$img" "::/$(printf 'D%03d' "$i")/B*.BIN"
  done
fi
