#!/usr/bin/env bash
# Pictures of the wizard as a person sees it, on a fresh Debian 12 machine (installing
# what is missing): on a virtual X screen (xvfb-run, the xcb platform) the whole-road
# tests drive the main window by synthetic input and save a picture of each page, a
# hovered button, the previews, the folder chooser, the finished exports (one into a
# destination too small for them all), an export stopped inside a large file, the main
# window while an export runs and a preview being read to build/screens/ (not
# committed); then the main window as start-up places it on a
# screen of 800 x 600, smaller than the window.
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
  build/release/tests/test_app_main_window --gtest_filter='WholeRoadInput.*:NoWindowWaits.*'
xvfb-run -a -s "-screen 0 800x600x24" env QT_QPA_PLATFORM=xcb RECOVERY_SCREENS_DIR="$out" \
  RECOVERY_TEST_SCREEN=800x600 build/release/tests/test_app_main_window \
  --gtest_filter='MainWindowTest.MainWindowLiesInsideTheScreen'
echo "wizard-screenshot.sh: wrote $(ls "$out" | wc -l) pictures to $out"
