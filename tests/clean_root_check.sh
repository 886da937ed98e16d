#!/usr/bin/env bash
# Installs the Debian package of BUILD_DIR as a new user would on a fresh,
# minimal Debian: `apt install ./daytag_...deb` in a chroot of a debootstrap
# root (--variant=minbase), which must fetch the dependencies itself. Then,
# inside the root: daytag --version, a rename of a small folder with a log
# (the log byte for byte), tagsetup --help, and, after installing man-db,
# both pages found by `man -w`. Last, `apt-get remove` must leave none of
# the package's files behind.
#
# The pristine root is made once (30 to 60 s) and kept as
# BUILD_DIR/clean-root-bookworm.tar; every run unpacks a fresh copy of it.
# Needs root (debootstrap, chroot, the mounts of /proc and /dev); where it is
# not root, or where the Debian archive cannot be reached, it says so and
# skips (status 0). The archive is DAYTAG_DEBIAN_MIRROR, by default
# http://deb.debian.org/debian.
# Usage: clean_root_check.sh BUILD_DIR
set -euo pipefail
begun=$SECONDS
build=$(cd "$1" && pwd)
suite=bookworm
mirror=${DAYTAG_DEBIAN_MIRROR:-http://deb.debian.org/debian}
cache=$build/clean-root-$suite.tar
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
skip() {
  echo "clean-root check: SKIPPED, $* ($((SECONDS - begun)) s)"
  exit 0
}

[ "$(id -u)" -eq 0 ] || skip "it needs root for debootstrap, chroot and mounts"
for tool in debootstrap chroot wget; do
  command -v "$tool" >/dev/null || {
    echo "clean-root check: $tool is missing; run scripts/install_deps.sh" >&2
    exit 1
  }
done

# Unmounts every mount under DIR, the deepest first, and removes DIR
# without crossing into any file system that is still mounted there.
remove_tree() {
  local dir=$1 point
  [ -d "$dir" ] || return 0
  awk -v d="$dir/" 'index($2, d) == 1 {print $2}' /proc/self/mounts |
    LC_ALL=C sort -r | while read -r point; do
      umount "$point" 2>/dev/null || umount -l "$point"
    done
  rm -rf --one-file-system "$dir"
}
work=$(mktemp -d "$build/clean-root.XXXXXX")
trap 'remove_tree "$work"' EXIT

debs=("$build"/daytag_*.deb)
if [ ! -f "${debs[0]}" ]; then
  (cd "$build" && cpack -G DEB >/dev/null)
  debs=("$build"/daytag_*.deb)
fi
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || {
  echo "clean-root check: no single daytag_*.deb in $build" >&2
  exit 1
}
deb=${debs[0]}
echo "== $(basename "$deb") in a minimal Debian $suite root"

root=$work/root
if [ -f "$cache" ]; then
  echo "the root from $cache"
else
  wget -q -T 20 -t 2 -O /dev/null "$mirror/dists/$suite/Release" ||
    skip "debootstrap cannot reach the Debian archive at $mirror"
  made=$SECONDS
  log=$build/clean-root-debootstrap.log
  if ! debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$log" 2>&1; then
    tail -5 "$log" >&2
    echo "clean-root check: debootstrap failed; all of it is in $log" >&2
    exit 1
  fi
  tar -C "$root" --numeric-owner -cf "$cache.new" .
  mv "$cache.new" "$cache"
  remove_tree "$root"
  echo "the root made by debootstrap in $((SECONDS - made)) s, kept as $cache"
fi
mkdir "$root"
tar -C "$root" --numeric-owner -xf "$cache"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"

# Runs a command line in the root as root, in a clean environment.
in_root() {
  local env=(PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8
             DEBIAN_FRONTEND=noninteractive)
  local v
  for v in http_proxy https_proxy no_proxy; do
    [ -z "${!v:-}" ] || env+=("$v=${!v}")
  done
  chroot "$root" /usr/bin/env -i "${env[@]}" /bin/sh -c "$1"
}

in_root 'apt-get update -q' >"$work/update.log" 2>&1 ||
  skip "apt-get in the root cannot reach the Debian archive at $mirror"

# The package's own paths, and which of them the root has before it.
paths=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|; s|/$||' |
  grep -v '^$' | grep -vx /)
there_before=$(while read -r p; do
  [ ! -e "$root$p" ] || echo "$p"
done <<<"$paths")

echo "== apt install ./$(basename "$deb")"
cp "$deb" "$root/tmp/"
if in_root "cd /tmp && apt install -y ./$(basename "$deb")" \
    >"$work/install.log" 2>&1; then
  # The packages that apt added besides ours: the dependencies it resolved.
  added=$(sed -n '/^The following NEW packages will be installed:/,/^[^ ]/p' \
    "$work/install.log" | sed '1d; $d' | tr -s ' \n' '\n' | grep -vx daytag |
    grep . | tr '\n' ' ')
  echo "installed with it: ${added% }"
else
  cat "$work/install.log" >&2
  fail "apt install ./$(basename "$deb") failed"
fi
status=$(in_root "dpkg-query -W -f='\${Status}' daytag" 2>/dev/null || true)
[ "$status" = "install ok installed" ] || fail "daytag's status is '$status'"

echo "== daytag --version"
if ! out=$(in_root 'daytag --version' 2>&1); then
  fail "daytag --version failed: $out"
elif [[ ${out%%$'\n'*} != "daytag (DAYTAG) 1.05" ]]; then
  fail "daytag --version printed: $out"
else
  echo "${out%%$'\n'*}"
fi

echo "== a rename with a log"
rename_run="mkdir /root/mail && cd /root &&
  printf 'packet one\n' >mail/KORVELIN.QWK &&
  printf 'packet two\n' >mail/AB.QWK &&
  touch -d '1992-07-04 12:00' mail/KORVELIN.QWK &&
  touch -d '1992-02-29 08:30' mail/AB.QWK &&
  date '+%a %b %d %Y' &&
  daytag 'mail/*.QWK' /L=mail/PACKETS.LOG >/dev/null 2>&1 &&
  date '+%a %b %d %Y'"
if days=$(in_root "$rename_run" 2>&1); then
  mail=$root/root/mail
  listing=$(cd "$mail" && ls)
  echo "the folder afterwards:" $listing
  [ "$listing" = $'ABFEB29.QWK\nKORJUL04.QWK\nPACKETS.LOG' ] ||
    fail "the folder holds: $listing"
  [ "$(cat "$mail/ABFEB29.QWK" 2>/dev/null)" = "packet two" ] ||
    fail "ABFEB29.QWK does not hold AB.QWK's content"
  [ "$(cat "$mail/KORJUL04.QWK" 2>/dev/null)" = "packet one" ] ||
    fail "KORJUL04.QWK does not hold KORVELIN.QWK's content"
  # The log as it must be on either day, should the run pass midnight.
  logged=no
  while read -r day; do
    expected=$(printf '%s\r\n' \
      "=========================================================" \
      "Original file     : mail/AB.QWK" "New file name     : ABFEB29.QWK" \
      "Transaction occured $day" "No errors during transaction" \
      "=========================================================" \
      "Original file     : mail/KORVELIN.QWK" \
      "New file name     : KORJUL04.QWK" "Transaction occured $day" \
      "No errors during transaction" | od -An -tx1)
    [ "$(od -An -tx1 "$mail/PACKETS.LOG")" = "$expected" ] && logged=yes
  done <<<"$days"
  if [ "$logged" = yes ]; then
    echo "the log: $(stat -c %s "$mail/PACKETS.LOG") bytes as expected"
  else
    fail "the log differs from the expected entries; it holds:"
    cat -A "$mail/PACKETS.LOG" >&2
  fi
else
  fail "the rename with a log failed: $days"
fi

echo "== tagsetup --help"
if ! out=$(in_root 'tagsetup --help' 2>&1); then
  fail "tagsetup --help failed: $out"
elif [[ $out != *"Usage: tagsetup"* ]]; then
  fail "tagsetup --help printed: $out"
else
  echo "${out%%$'\n'*}"
fi

echo "== man -w, after installing man-db"
if in_root 'apt-get install -y -q --no-install-recommends man-db' \
    >"$work/man-db.log" 2>&1; then
  for page in daytag tagsetup; do
    found=$(in_root "man -w $page" 2>&1) || true
    echo "$page: $found"
    [ "$found" = "/usr/share/man/man1/$page.1.gz" ] ||
      fail "man -w $page found: $found"
  done
else
  cat "$work/man-db.log" >&2
  fail "man-db did not install"
fi

echo "== apt-get remove daytag"
if in_root 'apt-get remove -y -q daytag' >"$work/remove.log" 2>&1; then
  status=$(in_root "dpkg-query -W -f='\${Status}' daytag" 2>/dev/null || true)
  [[ $status != *" installed" ]] || fail "daytag's status is still '$status'"
  left=$(while read -r p; do
    [ ! -e "$root$p" ] && [ ! -L "$root$p" ] || echo "$p"
  done <<<"$paths" | LC_ALL=C sort |
    LC_ALL=C comm -23 - <(LC_ALL=C sort <<<"$there_before"))
  if [ -n "$left" ]; then
    fail "left behind after the removal: $left"
  else
    echo "none of its $(grep -c . <<<"$paths") paths stays" \
      "(but the $(grep -c . <<<"$there_before" || true) folders the root had before)"
  fi
else
  cat "$work/remove.log" >&2
  fail "apt-get remove daytag failed"
fi

if [ "$failures" -ne 0 ]; then
  echo "clean-root check: $failures failures ($((SECONDS - begun)) s)" >&2
  exit 1
fi
echo "clean-root check: all passed in $((SECONDS - begun)) s"
