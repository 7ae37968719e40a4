#!/usr/bin/env bash
# Runs every test on a fresh Debian 12 machine: installs what is missing, builds the
# sanitizer configuration (ASan + UBSan) and runs the whole test suite in it, then the
# thread-sanitizer run of the threaded tests and short fuzz runs. The suite runs once,
# under the sanitizers, to keep the run short on a two-core machine; `scripts/run.sh`
# builds the plain program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-deps.sh
jobs=$(nproc)

run_suite() { # <build dir> <cmake args...>
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 900
}

# Line tables are all a sanitizer report needs; the warnings are enforced (-Werror) here.
run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DRECOVERY_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
# The thread-sanitizer and fuzz builds below are compiled lighter (-O1, line tables,
# warnings not fatal: the build above judges them) to keep the run short.
light=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DRECOVERY_WERROR=OFF
       "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1")

# ThreadSanitizer over the tests that share state between threads: the engine's found
# list, the collector, scan-handler and export workers, and the windows they report to
# (the scan page with its dialogs, the main window on the whole road).
cmake -S . -B build/tsan -G Ninja "${light[@]}" -DRECOVERY_TSAN=ON >/dev/null
cmake --build build/tsan -j "$jobs" --target test_file_recovery_carve test_app test_app_scan_page test_app_main_window
build/tsan/tests/test_file_recovery_carve --gtest_filter='FoundFileList.*'
build/tsan/tests/test_app --gtest_filter='CollectorTest.*:ScanHandlerTest.*:ExportTest.*'
build/tsan/tests/test_app_scan_page
build/tsan/tests/test_app_main_window
# Short, fixed fuzz runs (clang, libFuzzer, ASan + UBSan) from fresh corpora: every
# format module's header and block checks, then the final checks and renames of the
# files they find. They are seeded with the carving fixtures fuzz/seeds.txt names (the
# gzip-compressed ones unpacked): for each row of the format table the smallest fixture
# it finds a file in, and those that reach code no other does; fuzz/pick_seeds.py
# chooses them (run it again when fixtures change).
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja "${light[@]}" \
  -DRECOVERY_FUZZ=ON -DRECOVERY_TESTS=OFF >/dev/null
cmake --build build/fuzz -j "$jobs" --target fuzz_format_checks fuzz_format_final fuzz_partition_tables
rm -rf build/fuzz/seeds && mkdir -p build/fuzz/seeds
grep -v '^#' fuzz/seeds.txt | cut -f1 | (cd tests/fixtures && xargs -d '\n' cp --parents -t "$top/build/fuzz/seeds") ||
  echo "test.sh: a fuzz seed is gone; run fuzz/pick_seeds.py" >&2
find build/fuzz/seeds -name '*.gz' -exec gzip -d {} +
for target in format_checks format_final; do
  rm -rf "build/fuzz/corpus-$target" && mkdir -p "build/fuzz/corpus-$target"
  build/fuzz/fuzz/fuzz_$target -runs=4000 -seed=1 -max_len=65536 "build/fuzz/corpus-$target" build/fuzz/seeds
done
# The same for the partition-table readers, seeded with small disks the partitioners made
# and, for its probe-place mode, with the superblocks the file-system tools made.
rm -rf build/fuzz/corpus-tables build/fuzz/seeds-tables && mkdir -p build/fuzz/corpus-tables build/fuzz/seeds-tables
for s in tests/fixtures/partition-seeds/*.seed.gz; do gunzip -c "$s" > "build/fuzz/seeds-tables/$(basename "$s" .gz)"; done
build/fuzz/fuzz/fuzz_partition_tables -runs=10000 -seed=1 -max_len=70000 build/fuzz/corpus-tables build/fuzz/seeds-tables \
  >/dev/null # (the failed checks print their partition lines)
echo "test.sh: all tests passed (sanitizer and thread-sanitizer builds, fuzz runs)"
