#!/usr/bin/env bash
# Stress runs of the built daytag that look for lost files. Prints its
# figures; ends non-zero on any loss.
#
# 1. Eight concurrent runs over one folder of FILES files (default 10000),
#    all moving to one target folder and logging to one shared log; the
#    runs start one after another while the first ones work, so that later
#    runs find files that earlier ones have renamed and are moving:
#    afterwards every file's content exists exactly once (in the folder or
#    the target), and the log holds only whole entries.
# 2. MOVES moves (default 100) of one file to another file system, each run
#    killed with SIGKILL at a random point: afterwards the content is
#    complete in the source or in the destination, and a partial copy lies
#    only beside an intact source.
# 3. ROUNDS rounds (default 20) of the race between a move and two other
#    runs: while one run moves a large file to the other file system, a
#    second renames the file it copies (by another date format), and a
#    third renames another file to the name that became free. Afterwards
#    both files' contents exist exactly once.
# The targets lie on a tmpfs mounted for the purpose (so that a move
# copies), which needs root.
#
# Usage: [DAYTAG=path] scripts/stress.sh [FILES] [MOVES] [ROUNDS]
# (not part of scripts/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-10000}
moves=${2:-100}
rounds=${3:-20}
# DAYTAG names another daytag to stress (an installed one); else build/'s.
if [ -n "${DAYTAG:-}" ]; then
  daytag=$(realpath "$DAYTAG")
else
  scripts/build.sh >/dev/null
  daytag=$PWD/build/daytag
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/daytag-stress.XXXXXX")
mounted=""
cleanup() {
  if [ -n "$mounted" ]; then umount "$mounted" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "LOSS: $*"
  failures=$((failures + 1))
}

# Checks that a log holds only whole entries: CR LF line ends, and each
# entry a separator, the three lines of every entry, an optional transfer
# line and the outcome, in this order. Prints "entries errors".
check_log() {
  awk '
    BEGIN { state = 0; bad = 0; entries = 0; errors = 0
            sep = sprintf("%57s", ""); gsub(/ /, "=", sep) }
    !/\r$/ { bad = 1; exit }
    { sub(/\r$/, "") }
    state == 0 { if ($0 != sep) { bad = 1; exit } state = 1; next }
    state == 1 { if ($0 !~ /^Original file     : /) { bad = 1; exit } state = 2; next }
    state == 2 { if ($0 !~ /^New file name     : /) { bad = 1; exit } state = 3; next }
    state == 3 { if ($0 !~ /^Transaction occured /) { bad = 1; exit } state = 4; next }
    state == 4 && /^The file was (moved|copied) to / { state = 5; next }
    state >= 4 {
      if ($0 == "No errors during transaction") { entries++ }
      else if ($0 ~ /^Error : /) { entries++; errors++ }
      else { bad = 1; exit }
      state = 0; next
    }
    END { if (bad || state != 0) { print "broken"; exit 1 } print entries, errors }
  ' "$1"
}

# Content hashes of every file below the given folders, one a line.
hashes() { find "$@" -type f ! -name '*.LOG' -exec sha256sum {} + | cut -d' ' -f1; }

if [ "$(id -u)" -ne 0 ]; then
  echo "scripts/stress.sh mounts a tmpfs and needs root"
  exit 2
fi
other=$work/tmpfs
mkdir -p "$other"
mount -t tmpfs -o size=1g tmpfs "$other"
mounted=$other

# ---------------------------------------------------------------------------
echo "== $files files, eight concurrent runs, one log, one move target"
src=$work/disk/MAIL
dst=$other/PACKETS
mkdir -p "$src" "$dst"
# Names P<2 digits><5 digits>.QWK: 100 prefixes, so date-coded names of one
# prefix and day clash and get numbered. Stamps spread over 30 days.
pad=$(printf '%65536s' '' | tr ' ' x)
for ((i = 0; i < files; i++)); do
  printf -v name 'P%02d%05d.QWK' $((i % 100)) $((i / 100))
  printf 'packet %d\n%s' "$i" "${pad:0:$((i * 7919 % 65536))}" >"$src/$name"
done
# Every 500th file is large, so that its move lasts while other runs list
# and reach it.
for ((i = 0; i < files; i += 500)); do
  printf -v name 'P%02d%05d.QWK' $((i % 100)) $((i / 100))
  head -c $((16 * 1024 * 1024)) /dev/urandom >>"$src/$name"
done
# Day of each file: its index modulo 30.
for ((d = 0; d < 30; d++)); do
  list=()
  for ((i = d; i < files; i += 30)); do
    printf -v name 'P%02d%05d.QWK' $((i % 100)) $((i / 100))
    list+=("$src/$name")
  done
  touch -d "1992-07-$(printf '%02d' $((d + 1))) 12:00" "${list[@]}"
done
hashes "$src" | sort >"$work/before"

log_entries() {
  [ -f "$work/disk/SHARED.LOG" ] || { echo 0; return; }
  grep -c '^=====' "$work/disk/SHARED.LOG" || true
}
any_running() {
  local pid
  for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && return 0; done
  return 1
}
start=$(date +%s%N)
pids=()
for ((r = 0; r < 8; r++)); do
  # Run r starts once the log holds r / 16 of the files' entries (or the
  # runs before it have ended).
  while [ "$(log_entries)" -lt $((r * files / 16)) ] && any_running; do
    sleep 0.05
  done
  "$daytag" "$src/*.QWK" "/M=$dst/" "/L=$work/disk/SHARED.LOG" "/V=$((r % 6 + 1))" \
    >"$work/run$r.out" 2>"$work/run$r.err" &
  pids+=($!)
done
statuses=()
for pid in "${pids[@]}"; do
  status=0
  wait "$pid" || status=$?
  statuses+=("$status")
done
end=$(date +%s%N)

hashes "$src" "$dst" | sort >"$work/after"
missing=$(comm -23 "$work/before" "$work/after" | wc -l)
twice=$(uniq -d "$work/after" | wc -l)
extra=$(comm -13 <(sort -u "$work/before") <(sort -u "$work/after") | wc -l)
in_src=$(find "$src" -type f | wc -l)
in_dst=$(find "$dst" -type f | wc -l)
stops=$(cat "$work"/run*.err | grep -c '^Runtime error' || true)
echo "runs' exit statuses: ${statuses[*]} ($(((end - start) / 1000000)) ms)"
echo "files afterwards: $in_dst in the target, $in_src left in the folder"
echo "run-time error stops: $stops"
cat "$work"/run*.err | grep '^Runtime error' | sort | uniq -c | head -5 || true
if log=$(check_log "$work/disk/SHARED.LOG"); then
  read -r entries errors <<<"$log"
  echo "log: $entries whole entries, $errors of them with an error"
  tr -d '\r' <"$work/disk/SHARED.LOG" | sed -n 's/^Error : //p' | sort |
    uniq -c | sort -rn | head -5
else
  fail "the shared log holds a broken entry"
fi
[ "$missing" -eq 0 ] || fail "$missing contents are gone"
[ "$twice" -eq 0 ] || fail "$twice contents exist more than once"
[ "$extra" -eq 0 ] || fail "$extra files hold contents that were never there (partial copies)"
echo "contents: $missing lost, $twice twice, $extra partial"

# ---------------------------------------------------------------------------
echo "== $moves moves to another file system, killed at random points"
rm -rf "$dst"
msrc=$work/disk/MOVE
mkdir -p "$msrc"
size_mib=64
head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$work/disk/move.bin"
make_source() {
  rm -rf "$msrc" "$other/OUT"
  mkdir -p "$msrc" "$other/OUT"
  cp "$work/disk/move.bin" "$msrc/KORVELIN.QWK"
  touch -d '1992-07-04 12:00' "$msrc/KORVELIN.QWK"
}
# One move without a kill tells how long a move takes.
make_source
t0=$(date +%s%N)
"$daytag" "$msrc/*.QWK" "/M=$other/OUT/" 2>/dev/null
t1=$(date +%s%N)
full_us=$(((t1 - t0) / 1000))
[ -f "$other/OUT/KORJUL04.QWK" ] && [ ! -e "$msrc/KORJUL04.QWK" ] ||
  fail "an uninterrupted move did not move"
echo "an uninterrupted move of $size_mib MiB takes $((full_us / 1000)) ms"

declare -A outcome=()
for ((m = 0; m < moves; m++)); do
  make_source
  want=$(sha256sum <"$msrc/KORVELIN.QWK" | cut -d' ' -f1)
  # A delay from 0 to 1.2 times the whole move, denser at the start (u^2
  # for u uniform in [0, 1)), where the rename and the first steps are.
  u=$(((RANDOM * 32768 + RANDOM) % 1000000))
  delay_us=$((full_us * 12 / 10 * u / 1000000 * u / 1000000))
  "$daytag" "$msrc/*.QWK" "/M=$other/OUT/" "/L=$work/disk/MOVES.LOG" \
    2>/dev/null &
  pid=$!
  sleep "$(printf '%d.%06d' $((delay_us / 1000000)) $((delay_us % 1000000)))"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true

  src_whole=0 src_part=0 dst_whole=0 dst_part=0
  for f in "$msrc"/* "$other"/OUT/*; do
    [ -f "$f" ] || continue
    whole=0
    [ "$(sha256sum <"$f" | cut -d' ' -f1)" = "$want" ] && whole=1
    case $f in
      "$msrc"/*) src_whole=$((src_whole + whole)) src_part=$((src_part + 1 - whole)) ;;
      *) dst_whole=$((dst_whole + whole)) dst_part=$((dst_part + 1 - whole)) ;;
    esac
  done
  if [ $src_part -gt 0 ]; then
    fail "move $m: the source was changed"
  elif [ $src_whole -eq 0 ] && [ $dst_whole -eq 0 ]; then
    fail "move $m: the content is complete nowhere"
  elif [ $dst_part -gt 0 ] && [ $src_whole -eq 0 ]; then
    fail "move $m: a partial copy without its source"
  fi
  if [ $src_whole -gt 0 ] && [ $dst_whole -gt 0 ]; then
    state="complete copy beside the source"
  elif [ $dst_whole -gt 0 ]; then
    state="moved"
  elif [ $dst_part -gt 0 ]; then
    state="partial copy beside the source"
  elif [ -e "$msrc/KORVELIN.QWK" ]; then
    state="not yet renamed"
  else
    state="renamed, no copy yet"
  fi
  outcome[$state]=$((${outcome[$state]:-0} + 1))
done
for state in "not yet renamed" "renamed, no copy yet" \
  "partial copy beside the source" "complete copy beside the source" "moved"; do
  printf '  %-32s %d\n' "$state:" "${outcome[$state]:-0}"
done
if [ -f "$work/disk/MOVES.LOG" ]; then
  if log=$(check_log "$work/disk/MOVES.LOG"); then
    echo "log of the killed moves: ${log%% *} whole entries"
  else
    fail "the log of the killed moves holds a broken entry"
  fi
fi

# ---------------------------------------------------------------------------
echo "== $rounds rounds of a move whose source is renamed and replaced"
# Waits (polling, up to 30 s) until the path exists; false when it never
# does.
wait_for() {
  local deadline=$((SECONDS + 30))
  until [ -e "$1" ]; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.002
  done
}
rsrc=$work/disk/RACE
head -c $((128 * 1024 * 1024)) /dev/urandom >"$work/disk/race.bin"
race_lost=0 race_twice=0 race_missed=0
for ((n = 0; n < rounds; n++)); do
  rm -rf "$rsrc" "$other/OUT"
  mkdir -p "$rsrc" "$other/OUT"
  # KORVELIN.QWK is moved as KORJUL04.QWK; KORZZZZZ.QWK of the same day
  # has that date-coded name too.
  cp "$work/disk/race.bin" "$rsrc/KORVELIN.QWK"
  printf 'the third file\n' >"$rsrc/KORZZZZZ.QWK"
  touch -d '1992-07-04 12:00' "$rsrc/KORVELIN.QWK" "$rsrc/KORZZZZZ.QWK"
  (cd "$rsrc" && sha256sum KORVELIN.QWK KORZZZZZ.QWK | cut -d' ' -f1) |
    sort >"$work/race.before"
  "$daytag" "$rsrc/KORVELIN.QWK" "/M=$other/OUT/" 2>/dev/null &
  mover=$!
  if wait_for "$other/OUT/KORJUL04.QWK"; then
    # The copy has begun: rename its source (format 2 gives KJUL0492.QWK),
    # then give its name to the third file.
    "$daytag" "$rsrc/KORJUL04.QWK" /V=2 2>/dev/null || true
    "$daytag" "$rsrc/KORZZZZZ.QWK" 2>/dev/null || true
  else
    race_missed=$((race_missed + 1))
  fi
  wait "$mover" 2>/dev/null || true
  hashes "$rsrc" "$other/OUT" | sort >"$work/race.after"
  if [ -n "$(comm -23 "$work/race.before" "$work/race.after")" ]; then
    race_lost=$((race_lost + 1))
  elif [ -n "$(uniq -d "$work/race.after")" ]; then
    race_twice=$((race_twice + 1))
  fi
done
echo "rounds: $rounds, a content lost in $race_lost, a content twice in" \
  "$race_twice, the copy over before the race in $race_missed"
[ "$race_lost" -eq 0 ] || fail "$race_lost rounds lost the third file"
[ "$race_twice" -eq 0 ] || fail "$race_twice rounds left a content twice"

echo "== $failures losses"
[ "$failures" -eq 0 ]
