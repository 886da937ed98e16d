#!/usr/bin/env bash
# Costs of daytag next to the bare work:
#   1. a rename-only run (no log) over FILES small matching files, against
#      a plain loop of the system calls it needs (directory read, one stat,
#      one free-name check, one rename per file);
#   2. a copy (/C) of one large file, against cp --preserve=timestamps,mode
#      and a plain copy_file_range loop.
# Each measurement is the best of RUNS runs; files are recreated (untimed)
# before every run.
#
# Usage: bench/rename_bench.sh [BUILD_DIR]   (default: build)
# Environment: FILES (100000), MIB (1024), RUNS (3), BENCH_DIR (${TMPDIR:-/tmp})
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
daytag=$build/daytag
plain=$build/obj/bench/rename_plain_loop
files=${FILES:-100000}
mib=${MIB:-1024}
runs=${RUNS:-3}
for bin in "$daytag" "$plain"; do
  [[ -x $bin ]] || { echo "missing $bin: build first (cmake --build $build)" >&2; exit 1; }
done

work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/daytag-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

now_ns() { date +%s%N; }

# best_of NAME SETUP COMMAND...: runs SETUP then times COMMAND, RUNS times;
# sets $best to the best time in nanoseconds.
best_of() {
  local setup=$1; shift
  best=
  for ((i = 0; i < runs; i++)); do
    $setup
    sync
    local t0 t1
    t0=$(now_ns)
    "$@" >/dev/null 2>&1
    t1=$(now_ns)
    local t=$((t1 - t0))
    if [[ -z $best || $t -lt $best ]]; then best=$t; fi
  done
}

fresh_names() {
  rm -rf "$work/names"
  mkdir "$work/names"
  "$plain" make "$work/names" "$files"
}

fmt_files() {  # label nanoseconds
  awk -v l="$1" -v ns="$2" -v n="$files" -v base="${3:-0}" 'BEGIN {
    us = ns / 1000 / n
    line = sprintf("  %-34s %8.2f us/file %10.0f files/s", l, us, n / (ns / 1e9))
    if (base > 0) line = line sprintf("   %.2fx", ns / base)
    print line }'
}

fmt_mib() {
  awk -v l="$1" -v ns="$2" -v m="$mib" -v base="${3:-0}" 'BEGIN {
    line = sprintf("  %-34s %8.3f s      %8.0f MiB/s", l, ns / 1e9, m / (ns / 1e9))
    if (base > 0) line = line sprintf("   %.2fx", ns / base)
    print line }'
}

echo "daytag rename and copy benchmark ($(uname -sr), $(nproc) CPUs, $(df -T "$work" | awk 'NR==2 {print $2}') in $work)"
echo "Rename only, $files matching files, best of $runs:"
best_of fresh_names "$plain" rename "$work/names"
plain_ns=$best
best_of fresh_names "$daytag" "$work/names/*.QWK"
daytag_ns=$best
[[ $(ls "$work/names" | grep -c 'JAN..\.QWK$') -eq $files ]] ||
  { echo "daytag did not rename every file" >&2; exit 1; }
fmt_files "plain loop of system calls" "$plain_ns"
fmt_files "daytag (no log)" "$daytag_ns" "$plain_ns"

echo "Copy of one $mib MiB file, best of $runs:"
mkdir -p "$work/src" "$work/dst"
"$plain" big "$work/src/KORVELIN.DAT" "$mib"
touch -d '1992-07-04 12:00' "$work/src/KORVELIN.DAT"
reset_copy() {
  rm -f "$work/dst/"*
  if [[ -e $work/src/KORJUL04.DAT ]]; then
    mv "$work/src/KORJUL04.DAT" "$work/src/KORVELIN.DAT"
  fi
}
best_of reset_copy cp --preserve=timestamps,mode "$work/src/KORVELIN.DAT" "$work/dst/KORJUL04.DAT"
cp_ns=$best
best_of reset_copy "$plain" copy "$work/src/KORVELIN.DAT" "$work/dst/KORJUL04.DAT"
plain_copy_ns=$best
best_of reset_copy "$daytag" "$work/src/KORVELIN.DAT" "/C=$work/dst"
daytag_copy_ns=$best
cmp -s "$work/src/KORJUL04.DAT" "$work/dst/KORJUL04.DAT" ||
  { echo "daytag's copy differs from its source" >&2; exit 1; }
fmt_mib "cp --preserve=timestamps,mode" "$cp_ns"
fmt_mib "plain copy_file_range loop" "$plain_copy_ns" "$cp_ns"
fmt_mib "daytag /C (rename and copy)" "$daytag_copy_ns" "$cp_ns"
