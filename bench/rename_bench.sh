#!/usr/bin/env bash
# What a daytag run costs next to the floor: the bare system calls the same
# work needs (build/obj/bench/floor_loop), and next to mv, cp and perl's
# rename. Every figure is printed with its ratio to the baseline measured
# in the same run of this script.
#
#   1. rename only, FILES small files, every new name unique;
#   2. the same with PER_DATE files sharing each date-coded name (numbering);
#   3. the unique tree again with a log entry per file;
#   4. perl rename (file-rename) doing the unique tree's renames, if installed;
#   5. a move of one MIB MiB file within one file system, against mv;
#   6. a copy of the same file, against cp --preserve=timestamps,mode;
#   7. daytag's peak memory over MEM_FILES entries and a quarter of that;
#   8. with BEFORE=path of another daytag (an earlier build), that daytag
#      against this one on the unique rename tree and the copy, paired.
#
# Runs are paired and interleaved (baseline and daytag alternate which goes
# first, each on a freshly made tree, after sync); each figure is the best
# of RUNS. Before timing, each rename scenario checks once that daytag and
# the floor leave exactly the same names.
#
# Usage: bench/rename_bench.sh [BUILD_DIR]   (default: build)
# Environment: FILES (100000), PER_DATE (100), MIB (512), RUNS (5),
#   MEM_FILES (1000000, 0 skips the memory figures), BEFORE (none),
#   BENCH_DIR (${TMPDIR:-/tmp}; /dev/shm for tmpfs)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
daytag=$build/daytag
floor=$build/obj/bench/floor_loop
files=${FILES:-100000}
per_date=${PER_DATE:-100}
mib=${MIB:-512}
runs=${RUNS:-5}
mem_files=${MEM_FILES:-1000000}
for bin in "$daytag" "$floor"; do
  [[ -x $bin ]] || { echo "missing $bin: build first (cmake --build $build)" >&2; exit 1; }
done

work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/daytag-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/tree
log=$work/PACKETS.LOG

now_ns() { date +%s%N; }

# time_once SETUP COMMAND: runs SETUP and sync untimed, then times COMMAND
# (a function); sets $t in nanoseconds.
time_once() {
  $1
  sync -f "$work"
  local t0
  t0=$(now_ns)
  $2 >/dev/null 2>"$work/last.err" || { echo "$2 failed:" >&2; cat "$work/last.err" >&2; exit 1; }
  t=$(($(now_ns) - t0))
}

# paired SETUP BASELINE CANDIDATE: RUNS interleaved pairs; sets $best_a
# (baseline) and $best_b (candidate).
paired() {
  best_a= best_b=
  for ((i = 0; i < runs; i++)); do
    local order=(a b)
    if ((i % 2)); then order=(b a); fi
    for side in "${order[@]}"; do
      if [[ $side == a ]]; then
        time_once "$1" "$2"
        if [[ -z $best_a || $t -lt $best_a ]]; then best_a=$t; fi
      else
        time_once "$1" "$3"
        if [[ -z $best_b || $t -lt $best_b ]]; then best_b=$t; fi
      fi
    done
  done
}

line_files() {  # label ns [baseline ns]
  awk -v l="$1" -v ns="$2" -v n="$files" -v base="${3:-0}" 'BEGIN {
    s = sprintf("  %-36s %8.2f us/file %9.0f files/s", l, ns / 1000 / n, n / (ns / 1e9))
    if (base > 0) s = s sprintf("   %.2fx", ns / base)
    print s }'
}
line_secs() {  # label ns [baseline ns]
  awk -v l="$1" -v ns="$2" -v m="$mib" -v base="${3:-0}" 'BEGIN {
    s = sprintf("  %-36s %9.4f s %9.0f MiB/s", l, ns / 1e9, m / (ns / 1e9))
    if (base > 0) s = s sprintf("   %.2fx", ns / base)
    print s }'
}

# --- rename scenarios -------------------------------------------------------
make_tree() {
  rm -rf "$tree" "$log"
  mkdir "$tree"
  "$floor" make "$tree" "$files" "$per_date_now"
}
run_floor() { "$floor" rename "$tree"; }
run_floor_log() { "$floor" rename "$tree" "$log"; }
run_daytag() { "$daytag" "$tree/*.QWK"; }
run_daytag_log() { "$daytag" "$tree/*.QWK" "/L=$log"; }
perl_expr='our @m; BEGIN { @m = qw(JAN FEB MAR APR MAY JUN JUL AUG SEP OCT NOV DEC) }
  my @l = localtime((stat $_)[9]);
  s/^(.{0,3})[^.]*/$1 . $m[$l[4]] . sprintf("%02d", $l[3])/e'
run_perl() { (cd "$tree" && printf '%s\n' *.QWK | file-rename -e "$perl_expr"); }

# same_names BASELINE CANDIDATE: both leave the same names in a fresh tree.
same_names() {
  make_tree; $1 >/dev/null 2>&1; ls "$tree" >"$work/names.a"
  make_tree; $2 >/dev/null 2>&1; ls "$tree" >"$work/names.b"
  cmp -s "$work/names.a" "$work/names.b" ||
    { echo "$2 and $1 leave different names" >&2; exit 1; }
}

echo "daytag benchmark ($(uname -sr), $(nproc) CPUs, $(df -T "$work" | awk 'NR==2 {print $2}') in $work)"
echo "Rename, $files files, best of $runs interleaved pairs, ratio to the floor of the same run:"
per_date_now=1
same_names run_floor run_daytag
paired make_tree run_floor run_daytag
line_files "floor, unique names" "$best_a"
line_files "daytag, unique names" "$best_b" "$best_a"

per_date_now=$per_date
same_names run_floor run_daytag
paired make_tree run_floor run_daytag
line_files "floor, $per_date files per date" "$best_a"
line_files "daytag, $per_date files per date" "$best_b" "$best_a"

per_date_now=1
paired make_tree run_floor_log run_daytag_log
line_files "floor with a log entry per file" "$best_a"
line_files "daytag /L" "$best_b" "$best_a"

if command -v file-rename >/dev/null; then
  same_names run_floor run_perl
  paired make_tree run_floor run_perl
  line_files "floor, unique names" "$best_a"
  line_files "perl rename (file-rename)" "$best_b" "$best_a"
else
  echo "  (perl rename not installed: apt-get install rename)"
fi

# --- move and copy of one large file ---------------------------------------
mkdir -p "$work/src" "$work/dst"
big=$work/src/KORVELIN.DAT
"$floor" big "$big" "$mib"
touch -d '1992-07-04 12:00' "$big"
reset_big() {  # the large file back at src/KORVELIN.DAT, dst empty
  local f
  for f in "$work/src/KORJUL04.DAT" "$work/dst/KORJUL04.DAT"; do
    if [[ -e $f && ! -e $big ]]; then mv "$f" "$big"; fi
  done
  rm -f "$work/dst/"* "$work/src/KORJUL04.DAT"
}
run_mv() { mv "$big" "$work/dst/KORJUL04.DAT"; }
run_daytag_move() { "$daytag" "$big" "/M=$work/dst/"; }
run_cp() { cp --preserve=timestamps,mode "$big" "$work/dst/KORJUL04.DAT"; }
run_daytag_copy() { "$daytag" "$big" "/C=$work/dst/"; }
run_floor_copy() { "$floor" copy "$big" "$work/dst/KORJUL04.DAT"; }

echo "Move of one $mib MiB file within one file system, best of $runs pairs:"
reset_big; run_daytag_move >/dev/null 2>&1
[[ -e $work/dst/KORJUL04.DAT && ! -e $work/src/KORJUL04.DAT ]] ||
  { echo "daytag did not move the file" >&2; exit 1; }
paired reset_big run_mv run_daytag_move
line_secs "mv" "$best_a"
line_secs "daytag /M" "$best_b" "$best_a"

echo "Copy of one $mib MiB file, best of $runs pairs:"
paired reset_big run_cp run_floor_copy
cp_ns=$best_a floor_copy_ns=$best_b
reset_big; run_daytag_copy >/dev/null 2>&1
cmp -s "$work/src/KORJUL04.DAT" "$work/dst/KORJUL04.DAT" ||
  { echo "daytag's copy differs from its source" >&2; exit 1; }
paired reset_big run_cp run_daytag_copy
line_secs "cp --preserve=timestamps,mode" "$cp_ns"
line_secs "floor (copy_file_range loop)" "$floor_copy_ns" "$cp_ns"
line_secs "cp, paired with daytag" "$best_a"
line_secs "daytag /C (rename and copy)" "$best_b" "$best_a"

# --- before and after -------------------------------------------------------
before=${BEFORE:-}
if [[ -n $before ]]; then
  run_before_copy() { "$before" "$big" "/C=$work/dst/"; }
  echo "Copy of one $mib MiB file, $before against this daytag, best of $runs pairs:"
  paired reset_big run_before_copy run_daytag_copy
  line_secs "daytag before" "$best_a"
  line_secs "daytag now" "$best_b" "$best_a"
fi
rm -rf "$work/src" "$work/dst"

if [[ -n $before ]]; then
  run_before() { "$before" "$tree/*.QWK"; }
  echo "Rename, $files files, $before against this daytag, best of $runs pairs:"
  per_date_now=1
  same_names run_before run_daytag
  paired make_tree run_before run_daytag
  line_files "daytag before, unique names" "$best_a"
  line_files "daytag now, unique names" "$best_b" "$best_a"
fi

# --- memory -----------------------------------------------------------------
if ((mem_files > 0)) && [[ -x /usr/bin/time ]]; then
  echo "Peak memory of a rename run (unique names), one run each:"
  for n in $((mem_files / 4)) "$mem_files"; do
    rm -rf "$tree"
    mkdir "$tree"
    "$floor" make "$tree" "$n" 1
    kib=$(/usr/bin/time -f %M "$daytag" "$tree/*.QWK" 2>&1 >/dev/null | tail -1)
    awk -v n="$n" -v k="$kib" 'BEGIN {
      printf "  %8d entries %8.1f MiB %8.1f bytes/entry\n", n, k / 1024, k * 1024 / n }'
  done
fi
