#!/usr/bin/env bash
# The watch's user unit, installed with the README's
# "cmake --install BUILD --prefix ~/.local" into a scratch home: it lands
# where the user's service manager looks (systemd-analyze verify finds it
# there by its name and passes it, its manual page included), and its
# command, run as systemd would run it with the shipped defaults, watches
# the instance's folder and renames what arrives.
# Usage: watch_unit_check.sh BUILD_DIR. Exit 77 (skipped) without
# systemd-analyze.
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
watcher=""
cleanup() {
  [ -n "$watcher" ] && kill "$watcher" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

export HOME=$scratch/home
unset XDG_CONFIG_HOME XDG_DATA_HOME
mkdir -p "$HOME"
cmake --install "$build" --prefix "$HOME/.local" >/dev/null
unit=$HOME/.local/share/systemd/user/daytag-watch@.service
[ -f "$unit" ] || fail "the unit is not in ~/.local/share/systemd/user"
[ -e "$HOME/.local/lib/systemd" ] && fail "a unit went to ~/.local/lib/systemd"

folder=$HOME/mail
mkdir -p "$folder"
if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is not installed: the unit is not verified" >&2
  exit 77
fi
instance=daytag-watch@$(systemd-escape --path "$folder").service
echo "== systemd-analyze --user verify $instance"
mkdir -m 700 "$scratch/run"
if ! out=$(XDG_RUNTIME_DIR=$scratch/run MANPATH=$HOME/.local/share/man \
  systemd-analyze --user verify "$instance" 2>&1) || [ -n "$out" ]; then
  fail "systemd-analyze verify: $out"
fi

echo "== its command, as the service manager runs it"
# The unit's specifiers and doubled signs as systemd expands them; the
# environment file as systemd reads it (no quoting needed here).
command=$(sed -n 's/^ExecStart=//p' "$unit" |
  sed -e "s|%h|$HOME|g" -e "s|%f|$folder|g" -e 's/%%/%/g' -e 's/\$\$/$/g')
mkdir -p "$HOME/.config/daytag"
echo "DAYTAG_OPTIONS=/L=$HOME/PACKETS.LOG" >"$HOME/.config/daytag/watch.env"
# One packet waits in the folder: once it is renamed, the watch is up (it
# starts before the run looks at the folder). Another then arrives.
printf 'packet one\n' >"$folder/AB.QWK"
touch -d '1992-02-29 08:30' "$folder/AB.QWK"
printf 'packet two\n' >"$scratch/KORVELIN.QWK"
touch -d '1992-07-04 12:00' "$scratch/KORVELIN.QWK"
(
  cd "$HOME"
  set -a
  . "$HOME/.config/daytag/watch.env"
  eval "exec $command" 2>"$scratch/console"
) &
watcher=$!
# Waits up to 30 s for the file $1.
await() {
  for _ in $(seq 1 300); do
    [ -e "$1" ] && return 0
    kill -0 "$watcher" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
if await "$folder/ABFEB29.QWK"; then
  mv "$scratch/KORVELIN.QWK" "$folder/"
  await "$folder/KORJUL04.QWK" ||
    fail "the arrival was not renamed: $(ls "$folder"; cat "$scratch/console")"
else
  fail "the waiting packet was not renamed: $(ls "$folder"; cat "$scratch/console")"
fi
if kill -0 "$watcher" 2>/dev/null; then
  kill -TERM "$watcher"
  status=0
  wait "$watcher" || status=$?
  watcher=""
  [ "$status" = 0 ] || fail "the watch ended with status $status after SIGTERM"
else
  fail "the watch ended by itself: $(cat "$scratch/console")"
fi

if [ "$failures" -ne 0 ]; then
  echo "watch unit check: $failures failures" >&2
  exit 1
fi
echo "watch unit check: all passed"
