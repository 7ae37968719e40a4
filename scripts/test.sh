#!/usr/bin/env bash
# Runs every test on a fresh Debian 12 machine: installs what is missing, builds the
# normal and the sanitizer (ASan + UBSan) configurations and runs both test suites.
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

run_suite build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DRECOVERY_SANITIZE=ON

# ThreadSanitizer over the tests that share engine state between threads.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRECOVERY_TSAN=ON >/dev/null
cmake --build build/tsan -j "$jobs" --target test_file_recovery_carve test_app
build/tsan/tests/test_file_recovery_carve --gtest_filter='FoundFileList.*'
build/tsan/tests/test_app --gtest_filter='CollectorTest.*:ScanHandlerTest.*:ExportTest.*'
# A short, fixed fuzz run over every format module's header and block checks (clang,
# libFuzzer, ASan + UBSan), from a fresh corpus seeded with the media fixtures.
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRECOVERY_FUZZ=ON -DRECOVERY_TESTS=OFF >/dev/null
cmake --build build/fuzz -j "$jobs" --target fuzz_format_checks
rm -rf build/fuzz/corpus && mkdir -p build/fuzz/corpus
build/fuzz/fuzz/fuzz_format_checks -runs=4000 -seed=1 -max_len=32768 build/fuzz/corpus tests/fixtures/media
echo "test.sh: all tests passed (release, sanitizer and thread-sanitizer builds, fuzz run)"
