#!/usr/bin/env bash
# Installs a configured and built tree into a scratch prefix and checks the
# files, lints the installed manual pages, builds the Debian package, lists
# its contents and dependencies, checks its programs' hardening (readelf) and
# lintian's view of it, unpacks it into a scratch root and runs the packaged
# programs. tests/clean_root_check.sh installs the package into a minimal
# Debian root.
# Usage: package_check.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Runs PROGRAM --version and checks its first line, as GNU programs give
# it, and the status.
check_version() {
  local out
  if ! out=$("$1" --version 2>&1); then
    fail "$1 --version ended with a failure status"
  elif [[ ${out%%$'\n'*} != "daytag (DAYTAG) 1.05" ]]; then
    fail "$1 --version printed: $out"
  else
    echo "$1 --version: ${out%%$'\n'*}"
  fi
}

echo "== cmake --install into a scratch prefix"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
expected="bin/daytag
bin/tagsetup
lib/systemd/user/daytag-watch@.service
share/bash-completion/completions/daytag
share/bash-completion/completions/tagsetup
share/doc/daytag/LICENSE
share/doc/daytag/README.md
share/doc/daytag/changelog.Debian.gz
share/doc/daytag/copyright
share/man/man1/daytag.1.gz
share/man/man1/tagsetup.1.gz"
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
echo "$installed"
[ "$installed" = "$expected" ] || fail "installed files differ from: $expected"
for program in daytag tagsetup; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
done
check_version "$prefix/bin/daytag"
grep -q 'MIT License' "$prefix/share/doc/daytag/copyright" ||
  fail "the copyright file does not name the MIT License"

echo "== the installed manual pages"
mkdir "$scratch/man"
for page in daytag tagsetup; do
  gzip -dc "$prefix/share/man/man1/$page.1.gz" >"$scratch/man/$page.1"
done
bash "$here/man_lint.sh" "$scratch/man/daytag.1" "$scratch/man/tagsetup.1" ||
  fail "the installed manual pages do not lint clean"

echo "== cpack -G DEB"
rm -f "$build"/daytag_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/daytag_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || {
  fail "cpack made no single daytag_*.deb"
  exit 1
}
deb=${debs[0]}
echo "$(basename "$deb"), $(stat -c %s "$deb") bytes"
dpkg-deb -f "$deb" Package Version Architecture Section Maintainer Depends
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = daytag ] || fail "package name $(field Package)"
[[ $(field Version) =~ ^1\.05-[0-9]+$ ]] || fail "version $(field Version)"
[ "$(field Section)" = utils ] || fail "section $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
for lib in libc6 libstdc++6 libncursesw6; do
  [[ $(field Depends) == *"$lib "* ]] || fail "Depends lacks $lib"
done
description=$(field Description)
[[ $description == *$'\n'* ]] || fail "no long description"

echo "== contents"
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}' | grep -v '/$' | LC_ALL=C sort)
echo "$contents"
# The licence text stands in the copyright file only, as Debian wants it.
packaged=$(echo "$expected" | grep -vx 'share/doc/daytag/LICENSE' |
  sed 's|^|./usr/|' | LC_ALL=C sort)
[ "$contents" = "$packaged" ] || fail "package files differ from: $packaged"

root=$scratch/root
dpkg-deb -x "$deb" "$root"

echo "== hardening (readelf)"
for program in daytag tagsetup; do
  elf=$root/usr/bin/$program
  found=()
  readelf -lW "$elf" | grep -q GNU_RELRO && found+=(RELRO)
  readelf -dW "$elf" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' &&
    found+=(BIND_NOW)
  readelf -hW "$elf" | grep -q 'Type: *DYN' && found+=(PIE)
  symbols=$(readelf --dyn-syms -W "$elf")
  grep -q ' __stack_chk_fail' <<<"$symbols" && found+=(stack-protector)
  grep -Eq ' __[a-z0-9_]+_(chk|2)@' <<<"$symbols" && found+=(fortify)
  echo "$program: ${found[*]}"
  [ "${found[*]}" = "RELRO BIND_NOW PIE stack-protector fortify" ] ||
    fail "$program lacks some of RELRO BIND_NOW PIE stack-protector fortify"
done

echo "== lintian -I --pedantic"
# Its only remarks: the changelog closes no Debian bug report, and the
# system's own spelling "occured" in the log entry and the manual page.
# lintian also reads words out of machine code (" mor" of an inlined
# " more"): a misspelling that no source file holds is such a reading.
remarks=$(lintian -I --pedantic "$deb" 2>/dev/null) || true
echo "$remarks"
unexpected=$(grep -v -e ': initial-upload-closes-no-bugs ' \
  -e ' occured occurred ' <<<"$remarks" | grep -v '^$' || true)
while read -r _ _ tag word _; do
  [ "$tag" = spelling-error-in-binary ] || continue
  if git -C "$here/.." grep -qwi -e "$word" -- common host daytag setup; then
    continue
  fi
  echo "(\"$word\" is in no source file: lintian read it out of machine code)"
  unexpected=$(grep -v " spelling-error-in-binary $word " <<<"$unexpected" ||
    true)
done <<<"$unexpected"
[ -z "$unexpected" ] || fail "lintian remarks beyond the expected ones: $unexpected"
grep -q ': initial-upload-closes-no-bugs ' <<<"$remarks" ||
  fail "lintian did not run or did not read the changelog"

echo "== unpacked into a scratch root"
check_version "$root/usr/bin/daytag"
"$root/usr/bin/tagsetup" --help >/dev/null 2>&1 ||
  fail "the packaged tagsetup --help ended with a failure status"
# The watch's user unit, a template whose instance is the folder.
grep -q '^ExecStart=.*exec daytag .* --watch' \
  "$root/usr/lib/systemd/user/daytag-watch@.service" ||
  fail "the user unit does not run daytag --watch"
# The stripped program still holds its defaults record exactly once.
markers=$({ LC_ALL=C grep -a -o $'\x041\\.05' "$root/usr/bin/daytag" || true; } |
  wc -l)
[ "$markers" = 1 ] || fail "the packaged daytag holds the record marker $markers times"

echo "== tagsetup under a packaged install (dpkg --root)"
# The package installed by dpkg into a root of its own (DPKG_ROOT, which
# dpkg and tagsetup both read); tagsetup, found on PATH there, edits the
# user's defaults file and leaves the packaged daytag as dpkg installed it.
if [ "$(id -u)" -ne 0 ]; then
  echo "(skipped: installing with dpkg --root needs root)"
elif ! command -v tmux >/dev/null; then
  echo "(skipped: tmux is not installed)"
else
  droot=$scratch/dpkg-root
  mkdir -p "$droot/var/lib/dpkg/info" "$droot/var/lib/dpkg/updates"
  touch "$droot/var/lib/dpkg/status"
  dpkg --root="$droot" --force-depends -i "$deb" >/dev/null 2>&1 ||
    fail "dpkg --root could not install the package"
  home=$scratch/edit-home
  mkdir -p "$home"
  user_file=$home/.config/daytag/defaults
  sock=$scratch/tmux.sock
  # tagsetup runs as a user would start it: HOME and PATH, nothing else.
  # Rows below the form for the extra line that names the edited file.
  tmux -S "$sock" -f /dev/null new-session -d -x 80 -y 30 \
    "env -u XDG_CONFIG_HOME HOME='$home' DPKG_ROOT='$droot' \
     PATH='$droot/usr/bin:$PATH' tagsetup; echo \$? >'$scratch/tagsetup.status'"
  screen=""
  for _ in $(seq 1 300); do
    screen=$(tmux -S "$sock" capture-pane -p 2>/dev/null || true)
    [[ $screen == *"F10-Save"* ]] && break
    sleep 0.1
  done
  editing=$(tail -n +25 <<<"$screen" | tr -d '\n')
  echo "$editing"
  [[ $editing == "Editing $user_file (your own defaults, a new file from $droot/usr/bin/daytag)"* ]] ||
    fail "the form does not name the user's file it edits: $screen"
  tmux -S "$sock" send-keys -l '/srv/mail/*.QWK'
  tmux -S "$sock" send-keys F10
  for _ in $(seq 1 300); do
    [ -s "$scratch/tagsetup.status" ] && break
    sleep 0.1
  done
  tmux -S "$sock" kill-server 2>/dev/null || true
  [ "$(cat "$scratch/tagsetup.status" 2>/dev/null)" = 0 ] ||
    fail "tagsetup did not end with status 0"
  [ "$(stat -c %s "$user_file" 2>/dev/null)" = 243 ] ||
    fail "tagsetup made no 243-byte $user_file"
  changed=$(DPKG_ROOT=$droot dpkg --verify daytag 2>&1)
  echo "dpkg --verify daytag: ${changed:-clean}"
  [ -z "$changed" ] || fail "dpkg --verify after the edit: $changed"
  settings=$(env -u XDG_CONFIG_HOME HOME="$home" "$droot/usr/bin/daytag" /S 2>&1)
  grep -qx 'Current FileSpec  : /srv/mail/\*\.QWK' <<<"$settings" &&
    grep -qx "Stored defaults from $user_file" <<<"$settings" ||
    fail "daytag /S does not show the user's file: $settings"
  tail -n 1 <<<"$settings"
fi

if [ "$failures" -ne 0 ]; then
  echo "package check: $failures failures" >&2
  exit 1
fi
echo "package check: all passed"
