#!/usr/bin/env bash
# Pictures of the wizard as a person sees it, on a fresh Debian 12 machine (installing
# what is missing): on a virtual X screen (xvfb-run, the xcb platform) the whole-road
# tests drive the main window by synthetic input and save a picture of each page, a
# hovered button, the previews, the folder chooser and the finished exports to
# build/screens/ (not committed).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-deps.sh
# The same configuration as scripts/run.sh (it shares build/release), in any order.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRECOVERY_TESTS=ON >/dev/null
cmake --build build/release -j "$(nproc)" --target test_app_main_window
out="$top/build/screens"
rm -rf "$out"
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1400x900x24" env QT_QPA_PLATFORM=xcb RECOVERY_SCREENS_DIR="$out" \
  build/release/tests/test_app_main_window --gtest_filter='WholeRoadInput.*'
echo "wizard-screenshot.sh: wrote $(ls "$out" | wc -l) pictures to $out"
