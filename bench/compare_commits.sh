#!/usr/bin/env bash
# Compares how fast this tree and an older commit read their volumes, both builds run in
# turn in one run, and prints one table.
#
# The commit's tree is unpacked into build/compare/<commit>/src, and this tree's bench/
# and the test helpers the benchmarks use (loop devices, mounted volumes, the failing
# file system that also slows reads) are copied over it, so both builds run the same
# benchmarks over their own engine. Both are built in Release (the commit's in
# build/compare/<commit>/build, this tree's in build/release), the benchmarks only.
# The images are made once, by the first run that needs them, in RECOVERY_BENCH_DIR
# (default build/bench-images; about 6 GB, up to 1.1 GB more while exporting, and an
# NTFS volume of up to 7 GB holding copies of the read cases' images for the ntfs-3g cases).
# Then each case runs in each state, the commit's build and this tree's in turn, for
# each round. Needs root (loop devices, mounts, FUSE, dropping the page cache).
#
# Cases (every volume read as the program reads it, through the device back end and the
# read cache; see read_road_bench.cpp and export_many_files_bench.cpp):
#   carve         scan (carving pass) of a 2 GiB raw image of real files
#   probe         partition probe of a Mac map of 65,535 entries
#   list_fat32    listing of a 1 GiB FAT32 volume of 100,000 files (bytes read counted)
#   list_ntfs     the same on NTFS
#   export_fat32  export of every file of that FAT32 volume to ext4 (checked whole; timed
#                 until on the disk: with the sync of the destination right after it)
#   export_ntfs   the same from the NTFS volume
#   export_large  export of a FAT32 volume of 32 KiB clusters holding a 1 GiB file
#   disk_fat32    export_fat32 to a folder on the machine's own file system (no loop device)
#   disk_ntfs     the same from the NTFS volume
#   loop          the carve case through a loop device over the image
#   fuse          the carve case through a FUSE file that answers each read
#                 BENCH_FUSE_DELAY_US late (default 500), kept in the page cache
#   fuse_direct   the same through a FUSE file passed straight through (direct I/O)
#   list_fat32_fuse_direct, list_ntfs_fuse_direct   the listings through such a file
#   carve_ntfs3g  the carve case over a copy of the image on an NTFS volume read
#                 through ntfs-3g (as an image on an external disk is)
#   list_fat32_ntfs3g, list_ntfs_ntfs3g   the listings over copies on that volume
#   leave_preview        a preview of a JPEG on a failing FAT16 volume (a loop device,
#                        each read BENCH_FAIL_DELAY_US late, default 20000) left 50 ms in:
#                        the time until its read returns, and the device reads meanwhile
#                        (leave_preview_bench.cpp)
#   leave_preview_again  the same, left while a failed read is read again sector by sector
#   found_one_run a carving pass that finds 100,000 files on a fragmented free space, each
#                 file in a stretch of its own, and their export to /dev/shm
#                 (found_runs_bench.cpp): the export's time, and the found list's memory
#   found_two_runs the same, each file around a live block
# States: cached (the image read once before each run) and cold (the page cache dropped
# before each run; this disturbs whatever else runs on the machine).
#
# Usage: bench/compare_commits.sh [<commit>] [--cases c1,c2,...] [--states cached,cold]
#                                 [--rounds N]
#   <commit> defaults to 2685a46; all cases, both states and 3 rounds by default.
#   bench/compare_commits.sh 052a269 --cases loop,fuse
# BENCH_JOBS sets the build's parallel jobs (default 3). RECOVERY_BENCH_CARVE_GIB and
# RECOVERY_BENCH_MANY_FILES (read_road_bench.cpp) make smaller images for a quick run.
# Each run's JSON and output are kept in build/compare/results-<time>/, with the table.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
all_cases=carve,probe,list_fat32,list_ntfs,export_fat32,export_ntfs,export_large,disk_fat32,disk_ntfs,loop,fuse
all_cases+=,leave_preview,leave_preview_again
all_cases+=,found_one_run,found_two_runs
all_cases+=,fuse_direct,list_fat32_fuse_direct,list_ntfs_fuse_direct,carve_ntfs3g,list_fat32_ntfs3g,list_ntfs_ntfs3g
commit=2685a46 cases=$all_cases states=cached,cold rounds=3
while (($#)); do
  case $1 in
    --cases) cases=$2; shift 2 ;;
    --states) states=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) commit=$1; shift ;;
  esac
done
[[ $EUID == 0 ]] || { echo "needs root: loop devices, mounts, FUSE and the page-cache drop" >&2; exit 1; }

declare -A program=([carve]=read_road [loop]=read_road [fuse]=read_road [probe]=read_road
  [fuse_direct]=read_road [list_fat32_fuse_direct]=read_road [list_ntfs_fuse_direct]=read_road
  [carve_ntfs3g]=read_road [list_fat32_ntfs3g]=read_road [list_ntfs_ntfs3g]=read_road
  [list_fat32]=read_road [list_ntfs]=read_road [export_fat32]=export_many_files
  [export_ntfs]=export_many_files [export_large]=export_many_files [disk_fat32]=export_many_files
  [disk_ntfs]=export_many_files [leave_preview]=leave_preview [leave_preview_again]=leave_preview
  [found_one_run]=found_runs [found_two_runs]=found_runs)
declare -A filter=([carve]=BM_CarvingPass/image/ [loop]=BM_CarvingPass/loop/ [fuse]=BM_CarvingPass/fuse/
  [probe]=BM_MacMapProbe/ [list_fat32]=BM_Listing/fat32/ [list_ntfs]=BM_Listing/ntfs/
  [export_fat32]=BM_Export/many_files_fat32_to_ext4/ [export_ntfs]=BM_Export/many_files_ntfs_to_ext4/
  [export_large]=BM_Export/large_file_to_ext4/ [disk_fat32]=BM_Export/many_files_fat32_to_the_machines_disk/
  [disk_ntfs]=BM_Export/many_files_ntfs_to_the_machines_disk/ [leave_preview]=BM_LeavePreview/50ms
  [leave_preview_again]=BM_LeavePreview/read_again [found_one_run]=BM_FoundFiles/runs:1/
  [found_two_runs]=BM_FoundFiles/runs:2/
  [fuse_direct]=BM_CarvingPass/fuse_direct/ [list_fat32_fuse_direct]=BM_Listing/fat32_fuse_direct/
  [list_ntfs_fuse_direct]=BM_Listing/ntfs_fuse_direct/ [carve_ntfs3g]=BM_CarvingPass/ntfs3g/
  [list_fat32_ntfs3g]=BM_Listing/fat32_ntfs3g/ [list_ntfs_ntfs3g]=BM_Listing/ntfs_ntfs3g/)
IFS=, read -ra case_list <<< "$cases"
IFS=, read -ra state_list <<< "$states"
for c in "${case_list[@]}"; do
  [[ -n ${program[$c]:-} ]] || { echo "unknown case $c (cases: $all_cases)" >&2; exit 2; }
done
for s in "${state_list[@]}"; do
  [[ $s == cached || $s == cold ]] || { echo "unknown state $s (cached, cold)" >&2; exit 2; }
done

old=$(git -C "$here" rev-parse --short=7 --verify "$commit^{commit}")
new=$(git -C "$here" describe --always --dirty --abbrev=7)
clone=$here/build/compare/$old
dir=${RECOVERY_BENCH_DIR:-$here/build/bench-images}
jobs=${BENCH_JOBS:-3}
results=$here/build/compare/results-$(date +%Y%m%d-%H%M%S)
mkdir -p "$dir" "$results"
export RECOVERY_BENCH_DIR=$dir

# The commit's tree with this tree's benchmarks and the helpers they build with.
if [[ ! -d $clone/src ]]; then
  mkdir -p "$clone/src.new"
  git -C "$here" archive "$old" | tar -x -C "$clone/src.new"
  mv "$clone/src.new" "$clone/src"
fi
rm -rf "$clone/src/bench"
cp -r "$here/bench" "$clone/src/bench"
for helper in loop_device mounted_volume tied_program failing_disk_mount; do
  cp "$here/tests/support/$helper.h" "$here/tests/support/$helper.cpp" "$clone/src/tests/support/"
done
cp "$here/tests/support/scan_state.h" "$here/tests/support/syscall_watch.h" "$clone/src/tests/support/"
rm -rf "$clone/src/tests/support/bad_sector_fs"
cp -r "$here/tests/support/bad_sector_fs" "$clone/src/tests/support/"

declare -A targets=()
for c in "${case_list[@]}"; do targets[bench_${program[$c]}]=1; done
build() { # <source> <build dir> [cmake args...]
  local src=$1 out=$2; shift 2
  cmake -S "$src" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRECOVERY_BENCH=ON -DRECOVERY_WERROR=OFF "$@" \
    > "$results/cmake-$(basename "$(dirname "$out")")-$(basename "$out").log"
  ninja -C "$out" -j "$jobs" "${!targets[@]}"
}
echo "building $old (the commit) and $new (this tree)"
build "$clone/src" "$clone/build" -DRECOVERY_TESTS=OFF
build "$here" "$here/build/release"
declare -A bin=([old]=$clone/build/bench [new]=$here/build/release/bench)
declare -A label=([old]=$old [new]=$new)

run() { # <side> <case> <state> <round>
  local side=$1 c=$2 state=$3 round=$4
  local out=$results/$c.$state.$side.$round
  local cold=0
  [[ $state == cold ]] && cold=1
  echo "round $round: $c, $state, ${label[$side]}"
  (cd "$results" && BENCH_COLD=$cold "${bin[$side]}/bench_${program[$c]}" --benchmark_filter="^${filter[$c]}" \
     --benchmark_out="$out.json" --benchmark_out_format=json > "$out.log" 2>&1) ||
    echo "  failed: see $out.log"
}
for ((round = 1; round <= rounds; round++)); do
  for c in "${case_list[@]}"; do
    for state in "${state_list[@]}"; do
      run old "$c" "$state" "$round"
      run new "$c" "$state" "$round"
    done
  done
done

python3 - "$results" "$old" "$new" "$cases" "$states" <<'PY' | tee "$results/table.txt"
import glob, json, os, statistics, sys
results, old, new, cases, states = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4].split(","), sys.argv[5].split(",")

def runs(case, state, side):
    out = []
    for path in sorted(glob.glob(os.path.join(results, "%s.%s.%s.*.json" % (case, state, side)))):
        try:
            bench = json.load(open(path))["benchmarks"]
        except (OSError, ValueError, KeyError):
            out.append({"error": "no result"})
            continue
        b = bench[0] if bench else {"error_occurred": True, "error_message": "not run"}
        out.append({"error": b.get("error_message", "error")} if b.get("error_occurred") else b)
    return out

def median(rs, key):
    values = [r[key] for r in rs if "error" not in r and key in r]
    return statistics.median(values) if values else None

def ratio(a, b):
    return "%.2f" % (b / a) if a and b is not None else "-"

def num(v, fmt):
    return fmt % v if v is not None else "-"

print("old: %s   new: %s   (median of the rounds; an export's seconds include the sync of its destination right"
      " after it; MB: bytes the disk was asked for, millions)" % (old, new))
head = ("case", "state", "old s", "new s", "new/old", "old MB", "new MB", "MB new/old", "seconds, old | new")
rows = [head]
errors = []
for case in cases:
    for state in states:
        o, n = runs(case, state, "old"), runs(case, state, "new")
        # An export is timed until its files are on the disk: the sync right after it too.
        for r in o + n:
            if "error" not in r and "seconds" in r and "then_sync_ms" in r:
                r["seconds"] += r["then_sync_ms"] / 1000
        os_, ns = median(o, "seconds"), median(n, "seconds")
        om, nm = median(o, "device_MB"), median(n, "device_MB")
        if om is None and median(o, "device_KiB") is not None:
            om, nm = median(o, "device_KiB") * 1024 / 1e6, (median(n, "device_KiB") or 0) * 1024 / 1e6
        each = lambda rs: " ".join("err" if "error" in r else "%.2f" % r.get("seconds", float("nan")) for r in rs)
        rows.append((case, state, num(os_, "%.2f"), num(ns, "%.2f"), ratio(os_, ns), num(om, "%.1f"),
                     num(nm, "%.1f"), ratio(om, nm), "%s | %s" % (each(o), each(n))))
        for side, rs in (("old", o), ("new", n)):
            for r in rs:
                if "error" in r:
                    errors.append("%s %s %s: %s" % (case, state, side, r["error"]))
widths = [max(len(r[i]) for r in rows) for i in range(len(head))]
for r in rows:
    print("  ".join(c.ljust(w) if i < 2 or i == len(head) - 1 else c.rjust(w) for i, (c, w) in enumerate(zip(r, widths))).rstrip())
for case in cases:
    for state in states:
        o, n = runs(case, state, "old"), runs(case, state, "new")
        if median(o, "reads_after_stop") is None and median(n, "reads_after_stop") is None:
            continue
        each = lambda rs: " ".join("err" if "error" in r else "%d" % r.get("reads_after_stop", -1) for r in rs)
        print("%s %s: device reads after the stop, old | new: %s | %s" % (case, state, each(o), each(n)))
# The found list's memory, where a case tells it.
for case in cases:
    for state in states:
        o, n = runs(case, state, "old"), runs(case, state, "new")
        om, nm = median(o, "found_list_MB"), median(n, "found_list_MB")
        if om is None and nm is None:
            continue
        print("%s %s: found list MB old %s new %s (new/old %s); bytes a file old %s new %s" % (
            case, state, num(om, "%.2f"), num(nm, "%.2f"), ratio(om, nm),
            num(median(o, "found_B_per_file"), "%.1f"), num(median(n, "found_B_per_file"), "%.1f")))
        for key in ("export_cpu_s", "scan_s"):
            ok, nk = median(o, key), median(n, key)
            each = lambda rs: " ".join("%.2f" % r[key] for r in rs if "error" not in r and key in r)
            print("  %s: old %s new %s (new/old %s); old %s | new %s" % (
                key, num(ok, "%.2f"), num(nk, "%.2f"), ratio(ok, nk), each(o), each(n)))
for e in errors:
    print("error:", e)
PY
echo "runs and their output: $results"
