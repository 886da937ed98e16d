#!/usr/bin/env bash
# What a daytag run costs next to the reference floors (bench/floorx.c,
# floorx2.c, floor_num.c; trees by bench/mk.c), on ext4 and on tmpfs:
#
#   unique     daytag DIR/*.QWK            vs floorx -s -n DIR
#   log        daytag ... /L=LOG           vs floorx2 -n -L LOG DIR
#   journal    daytag ... --journal=FILE   vs the plain daytag run
#   dry-run    daytag ... --dry-run        vs the plain daytag run
#   numbering  daytag on 100 files a date  vs daytag on unique names
#   num-floor  daytag on 100 files a date  vs floor_num DIR
#   order      floorx -s -n DIR            vs floorx -n DIR: what working in
#              name order (daytag's, and floorx -s's) costs the file system
#              over the directory's own order (floorx2's, floor_num's)
#   moves      (with --only moves) daytag /M of 1,000 files of 64 KiB and
#              of 20 of 50 MiB into another folder of the same file system
#              vs mv -t, and /C of them vs cp --preserve=timestamps -t, with
#              the system calls per file of each (strace -c -f)
#   peak memory of a real run and a dry run (tmpfs), at each --mem size;
#   time per file of a unique run (tmpfs) at each --scale size, the sizes
#   taken in turn within each round.
#
# Each comparison takes ROUNDS paired rounds, A and B alternating which goes
# first, each side on a fresh tree made by mk after sync. A figure is the
# median of the rounds' ratios B/A with its interquartile range, for wall
# time and for CPU time (user + system of the timed process, which another
# program's load on a shared machine disturbs less). The load average is
# shown before and after. Before timing, the unique and log comparisons
# check once that daytag leaves exactly the names of its floor.
#
# Usage: bench/rename_bench.sh [options]
#   --build DIR     build tree with daytag and obj/bench (default: build)
#   --daytag PATH   the daytag to measure (default: BUILD/daytag)
#   --against PATH  another daytag (a build from before a change): adds the
#                   lines "vs PATH" (unique names and 100 a date, the
#                   measured daytag over PATH) to each file system
#   --files N       tree size of the comparisons (default 100000)
#   --rounds N      paired rounds per comparison (default 7)
#   --fs LIST       ext4,tmpfs (default both); ext4 is the build tree's disk,
#                   tmpfs is mounted by the script (root) or /dev/shm
#   --only LIST     some of: unique,log,journal,dry-run,numbering,num-floor,
#                   order, moves (default all but moves; the --against lines
#                   run whenever asked)
#   --mem LIST      sizes of the memory figures (default 100000,1000000;
#                   0 skips them)
#   --scale LIST    sizes of the time-per-file figures (default
#                   10000,100000,1000000; 0 skips them)
#   --move MIB      also a move (/M) of one MIB MiB file within each file
#                   system against mv, and a copy (/C) of it against
#                   cp --preserve=timestamps,mode (default 0: skipped)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build
daytag=
against=
files=100000
rounds=7
fs_list=ext4,tmpfs
only=unique,log,journal,dry-run,numbering,num-floor,order
mem_list=100000,1000000
scale_list=10000,100000,1000000
mib=0
while (($#)); do
  case $1 in
    --build) build=$2; shift 2 ;;
    --daytag) daytag=$2; shift 2 ;;
    --against) against=$(realpath "$2"); shift 2 ;;
    --files) files=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --fs) fs_list=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --mem) mem_list=$2; shift 2 ;;
    --scale) scale_list=$2; shift 2 ;;
    --move) mib=$2; shift 2 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "rename_bench.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
daytag=${daytag:-$build/daytag}
tools=$build/obj/bench
for bin in "$daytag" "$tools/floorx" "$tools/floorx2" "$tools/floor_num" "$tools/mk"; do
  [[ -x $bin ]] || { echo "missing $bin: build first (cmake --build $build)" >&2; exit 1; }
done
daytag=$(realpath "$daytag")

work=$(mktemp -d "$(realpath "$build")/bench-XXXXXX")
mounted=
cleanup() {
  [[ -n $mounted ]] && umount "$mounted" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# --- timing -------------------------------------------------------------------
# child_cpu, time_once, stats and paired (they use $work, $dir and $rounds).
source "$here/timing.sh"

wants() { [[ ,$only, == *,$1,* ]]; }

# --- trees and runs -------------------------------------------------------------
n=$files
tree_u() { rm -rf "$dir/t" "$dir/LOG" "$dir/JOURNAL"; "$tools/mk" U "$n" "$dir/t"; }
tree_s() { rm -rf "$dir/t" "$dir/LOG" "$dir/JOURNAL"; "$tools/mk" S "$n" "$dir/t"; }
run_floorx() { "$tools/floorx" -s -n "$dir/t"; }
run_floorx_dir_order() { "$tools/floorx" -n "$dir/t"; }
run_floorx2() { "$tools/floorx2" -n -L "$dir/LOG" "$dir/t"; }
run_floor_num() { "$tools/floor_num" "$dir/t"; }
run_daytag() { "$daytag" "$dir/t/*.QWK"; }
run_daytag_log() { "$daytag" "$dir/t/*.QWK" "/L=$dir/LOG"; }
run_daytag_journal() { "$daytag" --journal="$dir/JOURNAL" "$dir/t/*.QWK"; }
run_daytag_dry() { "$daytag" --dry-run "$dir/t/*.QWK"; }
run_against() { "$against" "$dir/t/*.QWK"; }

# The move and copy of one large file: src/KORVELIN.DAT (4 July 1992)
# becomes dst/KORJUL04.DAT.
big_reset() {
  rm -rf "$dir/src" "$dir/dst"
  mkdir "$dir/src" "$dir/dst"
  cp --reflink=never "$dir/BIG" "$dir/src/KORVELIN.DAT"
  touch -d '1992-07-04 12:00' "$dir/src/KORVELIN.DAT"
}
run_mv() { mv "$dir/src/KORVELIN.DAT" "$dir/dst/KORJUL04.DAT"; }
run_cp() { cp --preserve=timestamps,mode "$dir/src/KORVELIN.DAT" "$dir/dst/KORJUL04.DAT"; }
run_daytag_move() { "$daytag" "$dir/src/KORVELIN.DAT" "/M=$dir/dst/"; }
run_daytag_copy() { "$daytag" "$dir/src/KORVELIN.DAT" "/C=$dir/dst/"; }

# The moves and copies of many files: $many files of $bytes bytes each
# (names aaa.QWK, aab.QWK ..., 4 July 1992, distinct date-coded names) in
# many/src, into many/dst. The bytes come from one file made once per row.
many_reset() {
  rm -rf "$dir/many"
  mkdir -p "$dir/many/src" "$dir/many/dst"
  split -b "$bytes" -a 3 --additional-suffix=.QWK "$dir/MANY" "$dir/many/src/"
  touch -d '1992-07-04 12:00' "$dir/many/src/"*
}
run_mv_many() { mv -t "$dir/many/dst" "$dir/many/src/"*; }
run_cp_many() { cp --preserve=timestamps -t "$dir/many/dst" "$dir/many/src/"*; }
run_daytag_move_many() { "$daytag" "$dir/many/src/*.QWK" "/M=$dir/many/dst/"; }
run_daytag_copy_many() { "$daytag" "$dir/many/src/*.QWK" "/C=$dir/many/dst/"; }
# calls_per_file LABEL RUN: the system calls RUN makes per file beyond
# its fixed cost (strace -c -f of a run over all files less one over a
# single file, over the files less one), the most frequent ones beside.
strace_counts() {  # strace_counts RUN OUT: "name count" lines of RUN
  strace -c -f -o "$work/strace" bash -c "$(declare -f "$1"); dir='$dir' daytag='$daytag' $1" >/dev/null 2>&1
  awk '$1 ~ /^[0-9.]+$/ && NF >= 5 && $NF != "total" { print $NF, $4 }' "$work/strace" >"$2"
}
calls_per_file() {
  many_reset; strace_counts "$2" "$work/calls.n"
  many_reset; find "$dir/many/src" -type f | sort | tail -n +2 | xargs rm -f
  strace_counts "$2" "$work/calls.1"
  awk -v l="$1" -v n="$many" 'FNR == NR { one[$1] = $2; next }
    { d = ($2 - one[$1]) / (n - 1); total += d; if (d >= 0.05) per[$1] = d }
    END { printf "    %-26s %5.1f calls/file:", l, total
      for (s in per) printf " %s %.1f", s, per[s]; printf "\n" }' \
    "$work/calls.1" "$work/calls.n"
}
# many_rows: the move and copy rows of the file system in $dir.
many_rows() {
  local spec
  for spec in 1000:65536 20:52428800; do
    many=${spec%%:*} bytes=${spec##*:}
    head -c "$((many * bytes))" /dev/urandom >"$dir/MANY"
    local what="$many x $((bytes >> 10)) KiB"
    ((bytes >= 1048576)) && what="$many x $((bytes >> 20)) MiB"
    paired "/M $what / mv" many_reset run_mv_many many_reset run_daytag_move_many
    paired "/C $what / cp" many_reset run_cp_many many_reset run_daytag_copy_many
    if command -v strace >/dev/null; then
      calls_per_file "mv ($what)" run_mv_many
      calls_per_file "daytag /M ($what)" run_daytag_move_many
      calls_per_file "cp ($what)" run_cp_many
      calls_per_file "daytag /C ($what)" run_daytag_copy_many
    fi
    rm -rf "$dir/MANY" "$dir/many"
  done
}

# same_result FLOOR CANDIDATE: both leave the same names and log entries
# (floorx2 logs in directory order, daytag in name order: the lines are
# compared sorted).
same_result() {
  tree_u; "$1" >/dev/null 2>&1; ls "$dir/t" >"$work/names.a"
  [[ -e $dir/LOG ]] && sort "$dir/LOG" >>"$work/names.a"
  tree_u; "$2" >/dev/null 2>&1; ls "$dir/t" >"$work/names.b"
  [[ -e $dir/LOG ]] && sort "$dir/LOG" >>"$work/names.b"
  cmp -s "$work/names.a" "$work/names.b" ||
    { echo "$2 and $1 leave different results in $dir" >&2; exit 1; }
}

tmpfs_size=8g
source "$here/file_systems.sh"

cpu_model=$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)
echo "daytag benchmark: $(uname -sr), $(nproc) CPUs ($cpu_model), $(awk 'NR == 1 { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo) RAM"
echo "daytag: $daytag${against:+ (against $against)}"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"

IFS=, read -ra fss <<<"$fs_list"
for fs in "${fss[@]}"; do
  fs_dir "$fs"
  echo "$fs ($(df --output=fstype "$dir" | tail -1) at $dir), $files files, $rounds paired rounds:"
  echo "  $(printf '%-30s %9s %9s  %-19s  %-15s %s' 'B over A' 'A median' 'B median' 'ratio (IQR)' 'cpu A, B' 'cpu ratio (IQR)')"
  if wants unique; then
    same_result run_floorx run_daytag
    paired "unique / floorx -s -n" tree_u run_floorx tree_u run_daytag
  fi
  if wants log; then
    same_result run_floorx2 run_daytag_log
    paired "log / floorx2 -n -L" tree_u run_floorx2 tree_u run_daytag_log
  fi
  wants journal && paired "--journal / plain" tree_u run_daytag tree_u run_daytag_journal
  wants dry-run && paired "--dry-run / plain" tree_u run_daytag tree_u run_daytag_dry
  wants numbering && paired "100 a date / unique" tree_u run_daytag tree_s run_daytag
  wants num-floor && paired "100 a date / floor_num" tree_s run_floor_num tree_s run_daytag
  wants order && paired "floorx: name / dir order" tree_u run_floorx_dir_order tree_u run_floorx
  if ((mib > 0)); then
    head -c "$((mib << 20))" /dev/urandom >"$dir/BIG"
    big_reset; run_daytag_copy >/dev/null 2>&1
    cmp -s "$dir/BIG" "$dir/dst/KORJUL04.DAT" ||
      { echo "daytag /C did not copy the file in $dir" >&2; exit 1; }
    paired "/M of $mib MiB / mv" big_reset run_mv big_reset run_daytag_move
    paired "/C of $mib MiB / cp" big_reset run_cp big_reset run_daytag_copy
    rm -rf "$dir/BIG" "$dir/src" "$dir/dst"
  fi
  wants moves && many_rows
  if [[ -n $against ]]; then
    paired "unique vs --against" tree_u run_against tree_u run_daytag
    paired "100 a date vs --against" tree_s run_against tree_s run_daytag
  fi
  echo "  load average now: $(cut -d' ' -f1-3 /proc/loadavg)"
done

# --- memory and time per file (tmpfs) ------------------------------------------
if [[ $mem_list != 0 ]] && [[ -x /usr/bin/time ]]; then
  fs_dir tmpfs
  echo "Peak memory (tmpfs, unique names, one run each):"
  IFS=, read -ra sizes <<<"$mem_list"
  for n in "${sizes[@]}"; do
    tree_u
    real=$(/usr/bin/time -f %M "$daytag" "$dir/t/*.QWK" 2>&1 >/dev/null | tail -1)
    tree_u
    dry=$(/usr/bin/time -f %M "$daytag" --dry-run "$dir/t/*.QWK" 2>&1 >/dev/null | tail -1)
    awk -v n="$n" -v r="$real" -v d="$dry" 'BEGIN {
      printf "  %8d files: run %7.1f MiB, --dry-run %7.1f MiB (%.2f x)\n", n, r / 1024, d / 1024, d / r }'
  done
fi
if [[ $scale_list != 0 ]]; then
  fs_dir tmpfs
  echo "Time per file of a unique run (tmpfs, median of $rounds rounds, each size once a round on a fresh tree, the sizes' order turning):"
  IFS=, read -ra sizes <<<"$scale_list"
  declare -A per_wall=() per_cpu=()
  for ((i = 0; i < rounds; i++)); do
    for ((k = 0; k < ${#sizes[@]}; k++)); do
      n=${sizes[(i + k) % ${#sizes[@]}]}
      tree_u; time_once run_daytag
      per_wall[$n]+=" $(awk -v w="$wall" -v n="$n" 'BEGIN { print w / n }')"
      per_cpu[$n]+=" $(awk -v c="$cpu" -v n="$n" 'BEGIN { print c / n }')"
    done
  done
  for n in "${sizes[@]}"; do
    read -r med q1 q3 <<<"$(stats ${per_wall[$n]})"
    read -r cmed cq1 cq3 <<<"$(stats ${per_cpu[$n]})"
    printf '  %8d files: %6.3f us/file (IQR %6.3f-%6.3f), cpu %6.3f us/file (IQR %6.3f-%6.3f)\n' \
      "$n" "$med" "$q1" "$q3" "$cmed" "$cq1" "$cq3"
  done
  n=$files
fi
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
