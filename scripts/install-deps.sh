#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: quiet when all is there.
# Package lists live in scripts/packages.d/*.txt, one package per line, '#' comments.
# fixture-tools.txt (the programs that remake the committed fixtures) is left out
# unless --fixtures is given: the tests never run those programs.
# Usage: install-deps.sh [--fixtures]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=()
for f in "$here"/packages.d/*.txt; do
  [ "$(basename "$f")" = fixture-tools.txt ] && [ "${1:-}" != --fixtures ] && continue
  lists+=("$f")
done
mapfile -t wanted < <(cat "${lists[@]}" | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "install-deps: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
