#!/usr/bin/env bash
# Builds the runnable tree on a fresh Debian 12 machine (installing what is missing)
# and starts the wizard from it, with a demo volume listed beside the machine's own:
# the free-space FAT32 fixture (folders, deleted files, pictures and a sound in its
# free space), unpacked into build/demo/. Needs a desktop session, or a virtual
# screen: xvfb-run -a bash scripts/run.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-deps.sh
# build/release is shared with scripts/wizard-screenshot.sh, which needs the tests: every
# option either script sets is given here, so neither depends on what the other cached.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRECOVERY_TESTS=ON >/dev/null
cmake --build build/release -j "$(nproc)" --target marvik-recovery tbrec
demo="$top/build/demo/freespace-fat32.img"
if [ ! -f "$demo" ]; then
  mkdir -p "$(dirname "$demo")"
  gzip -dc tests/fixtures/images/freespace-fat32.img.gz > "$demo.part"
  mv "$demo.part" "$demo"
fi
export RECOVERY_EXTRA_VOLUMES="*=$demo${RECOVERY_EXTRA_VOLUMES:+;$RECOVERY_EXTRA_VOLUMES}"
dist=build/release/dist
cd "$dist/TbRec"
exec ../bin/marvik-recovery "$@"
