#!/usr/bin/env bash
# Shows the kit's sample window (built only from layout resources) on a virtual X
# server and captures the screen as build/kit-sample.png (not committed).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j4 --target kit_sample
out=build/kit-sample.png
xvfb-run -a -s "-screen 0 800x600x24" bash -c '
  QT_QPA_PLATFORM=xcb build/release/platform/kit/sample/kit_sample 6000 &
  pid=$!
  sleep 3
  import -window root "$0"
  wait $pid' "$out"
echo "kit-screenshot.sh: wrote $out"
