# Scratch directories on the file systems the benchmarks measure (sourced by
# rename_bench.sh and writers_bench.sh): the caller sets $work (a scratch
# directory on the build tree's disk), $tmpfs_size and a cleanup function
# that unmounts $mounted when set.

tmpfs=
tmpfs_dir() {  # sets $tmpfs: a tmpfs of $tmpfs_size (root) or /dev/shm
  if ((EUID == 0)); then
    mkdir -p "$work/tmpfs"
    mount -t tmpfs -o size="$tmpfs_size" tmpfs "$work/tmpfs"
    mounted=$work/tmpfs tmpfs=$work/tmpfs
  elif [[ $(df --output=fstype /dev/shm | tail -1) == tmpfs ]]; then
    tmpfs=$(mktemp -d /dev/shm/daytag-bench-XXXXXX)
    mounted= ; trap 'cleanup; rm -rf "$tmpfs"' EXIT
  else
    echo "no tmpfs: run as root or provide /dev/shm" >&2; exit 1
  fi
}
fs_dir() {  # fs_dir NAME: sets $dir to a directory on that file system
  case $1 in
    ext4) dir=$work/ext4; mkdir -p "$dir" ;;
    tmpfs) [[ -n $tmpfs ]] || tmpfs_dir; dir=$tmpfs/d; mkdir -p "$dir" ;;
    *) echo "unknown file system $1" >&2; exit 2 ;;
  esac
}
