#!/usr/bin/env bash
# Builds the runnable tree on a fresh Debian 12 machine (installing what is missing)
# and starts the program from it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRECOVERY_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target marvik-recovery tbrec
dist=build/release/dist
cd "$dist/TbRec"
exec ../bin/marvik-recovery "$@"
