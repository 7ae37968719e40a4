#!/usr/bin/env bash
# Pictures of the wizard as a person sees it: on a virtual X screen (xvfb-run, the xcb
# platform) the whole-road test drives the main window by synthetic input and saves a
# picture of each page, the preview and the finished export to build/screens/ (not
# committed).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j4 --target test_app_main_window
out="$top/build/screens"
rm -rf "$out"
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1400x900x24" env QT_QPA_PLATFORM=xcb RECOVERY_SCREENS_DIR="$out" \
  build/release/tests/test_app_main_window --gtest_filter='WholeRoadInput.*'
echo "wizard-screenshot.sh: wrote $(ls "$out" | wc -l) pictures to $out"
