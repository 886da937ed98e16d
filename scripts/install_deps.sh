#!/usr/bin/env bash
# Installs the Debian packages that building and testing DAYTAG needs.
# Runs as root, or through sudo; installs only what is missing.
set -euo pipefail
packages=(build-essential clang clang-format clang-tidy cmake pkg-config
          fusefat dosfstools bindfs e2fsprogs  # file system tests
          libgtest-dev libgmock-dev libncurses-dev ncurses-base tmux faketime
          strace                 # the confinement tests watch it in force
          dpkg-dev mandoc groff-base bash-completion
          libclang-rt-dev llvm   # fuzz targets: libFuzzer, symbolizer
          lintian debootstrap)   # the package checks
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
