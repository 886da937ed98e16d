#!/usr/bin/env bash
# Installs the Debian packages that DAYTAG needs; runs as root, or through
# sudo, and installs only what is missing.
#
#   scripts/install_deps.sh         what building and running daytag and
#                                   tagsetup needs (scripts/demo.sh)
#   scripts/install_deps.sh --test  and what the tests of the default build
#                                   need (scripts/test.sh)
#   scripts/install_deps.sh --all   and what the full matrix needs
#                                   (scripts/test.sh --all, CI): lint, clang,
#                                   fuzzing, the package checks
set -euo pipefail
build=(build-essential cmake ninja-build libncurses-dev ncurses-base)
test=(ccache                               # a unit compiled once
      pkg-config                           # the completion's folder
      libgtest-dev libgmock-dev tmux faketime
      fusefat dosfstools bindfs e2fsprogs  # file system tests
      ntfs-3g                              # the journal's trust table
      openssh-server openssh-client sshfs  # the network share tests
      mandoc groff-base bash-completion    # manual pages, completion
      strace                               # the confinement, in force
      systemd)                             # systemd-analyze, the watch unit
all=(clang clang-format clang-tidy     # lint, the clang build
     libclang-rt-dev llvm              # fuzz targets: libFuzzer, symbolizer
     dpkg-dev lintian debootstrap)     # hardening flags, the package checks
packages=("${build[@]}")
case ${1:-} in
  "") ;;
  --test) packages+=("${test[@]}") ;;
  --all) packages+=("${test[@]}" "${all[@]}") ;;
  *)
    echo "usage: scripts/install_deps.sh [--test | --all]" >&2
    exit 2
    ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' \
    || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
