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

# Another package run (unattended upgrades at boot, a second terminal) may hold apt's or
# dpkg's lock. The first try doesn't wait, so the user is told who holds the lock; then
# apt waits for the dpkg lock by itself (DPkg::Lock::Timeout), and since it does not wait
# for every lock it takes (the package lists' lock among them), a run that still fails on
# a lock is tried again, up to lock_wait seconds in all.
lock_wait=${RECOVERY_APT_LOCK_WAIT:-600}
lock_timed_out=""
apt_log=$(mktemp)
trap 'rm -f "$apt_log"' EXIT
apt_run() { # <apt-get arguments...>; its messages are left in $apt_log
  local deadline=$((SECONDS + lock_wait)) told="" holder last_holder="" rc wait=0
  while :; do
    rc=0
    $sudo apt-get -o DPkg::Lock::Timeout=$wait "$@" >"$apt_log" 2>&1 || rc=$?
    [ $rc -eq 0 ] && return 0
    grep -qE 'Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock' "$apt_log" ||
      return $rc
    # apt names the holder when it gives up at once; after a wait it may not.
    holder=$(sed -n 's/.*It is held by \(process [0-9]* ([^)]*)\).*/\1/p' "$apt_log" | head -n 1)
    holder=${holder:-${last_holder:-another process}}
    last_holder=$holder
    if [ $SECONDS -ge $deadline ]; then
      lock_timed_out=1
      echo "install-deps: the package manager is still locked by $holder after" \
        "$lock_wait seconds. Wait until that package run has finished (or end it), then" \
        "run this command again." >&2
      return 100
    fi
    if [ -z "$told" ]; then
      echo "install-deps: the package manager is busy (locked by $holder);" \
        "waiting up to $lock_wait seconds for it to finish" >&2
      told=1
    fi
    sleep 3
    wait=$((deadline > SECONDS ? deadline - SECONDS : 0))
  done
}
install_missing() {
  apt_run install -y -qq --no-install-recommends "${missing[@]}"
}

# The package lists are fetched only when they lack a package (a fresh machine has none).
rc=0
install_missing || rc=$?
if [ $rc -ne 0 ] && grep -qE 'Unable to locate package|has no installation candidate|Failed to fetch' "$apt_log"; then
  rc=0
  apt_run update -qq || rc=$?
  [ $rc -eq 0 ] && { install_missing || rc=$?; }
fi
if [ $rc -ne 0 ]; then
  [ -z "$lock_timed_out" ] && { grep -v '^$' "$apt_log" >&2 || true; }
  echo "install-deps: installing ${missing[*]} failed" >&2
  exit $rc
fi
