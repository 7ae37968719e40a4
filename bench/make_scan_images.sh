#!/usr/bin/env bash
# Makes the volumes of the scan benchmarks (scan_images.h): a FAT32 volume
# (mkfs.fat -F32 -s 8 + mtools) and an NTFS volume (mkntfs + ntfs-3g, needs root and
# FUSE), each <gib> GiB, holding <files> files of <smallest> to <largest> bytes (default
# 4 KiB to 256 KiB) in 50 folders (about one in eight starts like a JPEG), with every
# fifth file deleted. The volumes are filled with random bytes before they are
# formatted (quick formats keep them), so the free space holds old data, as on a used
# disk, not zeros. scan_files.sums gets the size and SHA-256 of every file, one line
# each, deleted ones too.
# Usage: make_scan_images.sh <folder> <gib> <files> [<smallest> <largest>]
set -euo pipefail
dir=$1 gib=$2 files=$3 smallest=${4:-4096} largest=${5:-262144}
work=$(mktemp -d)
export MTOOLS_SKIP_CHECK=1
trap 'umount "$work/mnt" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$dir" "$work/mnt" "$work/tree"

python3 - "$work/tree" "$files" "$smallest" "$largest" "$work/sums" > "$work/deleted" <<'PY'
import hashlib, os, random, sys
root, n, smallest, largest = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
r = random.Random(8)
with open(sys.argv[5], "w") as sums:
    for i in range(n):
        rel = "folder%02d/file%05d.bin" % (i % 50, i)
        p = os.path.join(root, rel)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        size = r.randrange(smallest, largest)
        data = os.urandom(size)
        if i % 8 == 0:
            data = b"\xff\xd8\xff\xe0" + data[4:]
        open(p, "wb").write(data)
        sums.write("%d %s\n" % (size, hashlib.sha256(data).hexdigest()))
        if i % 5 == 0:
            print(rel)
PY

fat=$dir/scan_fat32.img
rm -f "$fat"
head -c "${gib}G" /dev/urandom > "$fat"
mkfs.fat -F 32 -s 8 -n SCANBENCH "$fat" >/dev/null
for d in "$work/tree"/*; do mcopy -s -i "$fat" "$d" ::/; done
sed 's|^|::|' "$work/deleted" | xargs -r -d '\n' mdel -i "$fat"

ntfs=$dir/scan_ntfs.img
rm -f "$ntfs"
head -c "${gib}G" /dev/urandom > "$ntfs"
mkntfs -F -q -Q -c 4096 -L SCANBENCH "$ntfs" >/dev/null 2>&1
ntfs-3g "$ntfs" "$work/mnt"
cp -r "$work/tree/." "$work/mnt/"
(cd "$work/mnt" && xargs -r -d '\n' rm -f < "$work/deleted")
umount "$work/mnt"
mv "$work/sums" "$dir/scan_files.sums"
