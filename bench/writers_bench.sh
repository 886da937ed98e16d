#!/usr/bin/env bash
# What a run's fixed cost is, next to the floor of its job and to a
# program that does nothing, on an idle machine and on a busy one:
#
#   one-file   daytag DIR/*.QWK on one file    vs floorx -s -n DIR
#   busy       the same while PROCESSES more processes hold FILES files
#              open for writing each (bench/holders.cc makes them)
#   start-up   daytag on a folder with no match vs /bin/true
#
# Each line takes ROUNDS paired rounds (A and B alternating which goes
# first); a side is a batch of BATCH runs, each on a fresh tree of one file
# made by mk, after sync. A line shows both medians in ms a run and the
# median ratio B/A with its interquartile range, wall and CPU time, as
# bench/rename_bench.sh does. The load average is
# shown before and after each file system.
#
# Usage: bench/writers_bench.sh [options]
#   --build DIR       build tree with daytag and obj/bench (default: build)
#   --daytag PATH     the daytag to measure (default: BUILD/daytag)
#   --against PATH    another daytag (a build from before a change): adds
#                     its own lines, one-file and busy
#   --rounds N        paired rounds per line (default 31)
#   --batch N         runs in a timed side (default 20)
#   --fs LIST         ext4,tmpfs (default both); ext4 is the build tree's
#                     disk, tmpfs is mounted by the script (root) or /dev/shm
#   --processes N     the busy machine's extra processes (default 400)
#   --files N         files each of them holds open (default 50)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build
daytag=
against=
rounds=31
batch=20
fs_list=ext4,tmpfs
processes=400
held=50
while (($#)); do
  case $1 in
    --build) build=$2; shift 2 ;;
    --daytag) daytag=$2; shift 2 ;;
    --against) against=$(realpath "$2"); shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --batch) batch=$2; shift 2 ;;
    --fs) fs_list=$2; shift 2 ;;
    --processes) processes=$2; shift 2 ;;
    --files) held=$2; shift 2 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "writers_bench.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
daytag=${daytag:-$build/daytag}
tools=$build/obj/bench
for bin in "$daytag" "$tools/floorx" "$tools/mk" "$tools/holders"; do
  [[ -x $bin ]] || { echo "missing $bin: build first (cmake --build $build)" >&2; exit 1; }
done
daytag=$(realpath "$daytag")

work=$(mktemp -d "$(realpath "$build")/bench-XXXXXX")
mounted=
holders_pid=
cleanup() {
  [[ -n $holders_pid ]] && busy_off
  [[ -n $mounted ]] && umount "$mounted" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
source "$here/timing.sh"
time_unit=ms
time_runs=$batch

# A timed side is a batch of runs, each on a tree of its own: t.0 ...
tree_1() {
  rm -rf "$dir"/t.*
  for ((k = 0; k < batch; k++)); do "$tools/mk" U 1 "$dir/t.$k"; done
}
tree_0() {
  rm -rf "$dir"/t.*
  for ((k = 0; k < batch; k++)); do mkdir "$dir/t.$k"; done
}
each() { for ((k = 0; k < batch; k++)); do "$@"; done; }
run_floorx() { each eval '"$tools/floorx" -s -n "$dir/t.$k"'; }
run_daytag() { each eval '"$daytag" "$dir/t.$k/*.QWK"'; }
run_against() { each eval '"$against" "$dir/t.$k/*.QWK"'; }
run_true() { each /bin/true; }

tmpfs_size=1g
source "$here/file_systems.sh"

# busy_on / busy_off: the busy machine's processes (their files in $work).
busy_on() {
  coproc HOLDERS { exec "$tools/holders" "$processes" "$held" "$work/held"; }
  holders_pid=$HOLDERS_PID
  local line
  read -r line <&"${HOLDERS[0]}"
  [[ $line == ready ]] || { echo "holders: $line" >&2; exit 1; }
}
busy_off() {  # the holders end when their standard input closes
  local to=${HOLDERS[1]}
  exec {to}>&-
  wait "$holders_pid" || true
  holders_pid=
}

lines() {  # the one-file lines, labelled $1
  paired "one file$1 / floorx -s -n" tree_1 run_floorx tree_1 run_daytag
  if [[ -n $against ]]; then
    paired "one file$1 vs --against" tree_1 run_against tree_1 run_daytag
  fi
}

cpu_model=$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)
echo "daytag writers benchmark: $(uname -sr), $(nproc) CPUs ($cpu_model)"
echo "daytag: $daytag${against:+ (against $against)}; $rounds paired rounds a line, $batch runs a side"
echo "processes: $(find /proc -maxdepth 1 -name '[0-9]*' | wc -l), open files: $(cut -f1 /proc/sys/fs/file-nr)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "  $(printf '%-30s %10s %10s  %-19s  %-21s %s' 'B over A' 'A median' 'B median' 'ratio (IQR)' 'cpu A, B' 'cpu ratio (IQR)')"
dir=$work/ext4
mkdir -p "$dir"
paired "start-up / true" tree_0 run_true tree_0 run_daytag
IFS=, read -ra fss <<<"$fs_list"
for fs in "${fss[@]}"; do
  fs_dir "$fs"
  echo "$fs ($(df --output=fstype "$dir" | tail -1)):"
  lines ""
  busy_on
  echo "  busy: $processes more processes, $held files open for writing each; processes now $(find /proc -maxdepth 1 -name '[0-9]*' | wc -l), open files $(cut -f1 /proc/sys/fs/file-nr)"
  lines ", busy"
  busy_off
  echo "  load average now: $(cut -d' ' -f1-3 /proc/loadavg)"
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
