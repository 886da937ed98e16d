#!/usr/bin/env bash
# The style checks of our C++ sources:
#  - clang-format (.clang-format, Google style) over every .cc and .h file;
#  - clang-tidy (.clang-tidy) over every translation unit of ours in the
#    compile database of BUILD_DIR (default build/), in parallel;
#  - scripts/check_modules.py: file sizes, circles of modules, and the
#    layers each folder's README.md names.
# A unit whose source, our headers and .clang-tidy are unchanged since it
# last passed is not checked again (stamps in BUILD_DIR/tidy-stamps), so a
# second run after a small change takes seconds.
# Usage: scripts/lint.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=$(nproc)
ours='^(bench|common|daytag|host|setup|tests)/'

mapfile -t sources < <(git ls-files '*.cc' '*.h' | grep -E "$ours")
clang-format --dry-run -Werror "${sources[@]}"
scripts/check_modules.py

db="$build/compile_commands.json"
if [ ! -f "$db" ]; then
  echo "lint.sh: $db is missing; configure $build first" >&2
  exit 1
fi
# Our units in the database, relative to the tree. clang-tidy reads a copy
# without GCC's precompiled header of the tests (clang cannot read it;
# each test includes what the header holds).
tidy_db="$build/tidy-db"
mkdir -p "$tidy_db"
mapfile -t units < <(python3 - "$db" "$PWD" "$ours" "$tidy_db" <<'PY'
import json, os, re, sys
db, root, ours = sys.argv[1], sys.argv[2], re.compile(sys.argv[3])
entries = json.load(open(db))
seen = set()
for entry in entries:
    entry["command"] = re.sub(r" -include \S*cmake_pch\.hxx", "",
                              entry["command"])
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    if ours.match(path) and path not in seen:
        seen.add(path)
        print(path)
json.dump(entries, open(os.path.join(sys.argv[4], "compile_commands.json"), "w"),
          indent=1)
PY
)

stamps="$build/tidy-stamps"
mkdir -p "$stamps"
headers=$(cat .clang-tidy tests/.clang-tidy $(git ls-files '*.h' | grep -E "$ours") | sha1sum)
todo=()
for unit in "${units[@]}"; do
  key=$( (echo "$headers"; cat "$unit") | sha1sum | cut -c1-40)
  stamp="$stamps/${unit//\//_}"
  if [ "$(cat "$stamp" 2>/dev/null)" != "$key" ]; then
    todo+=("$unit")
    echo "$key" > "$stamp.new"
  fi
done
echo "clang-tidy: ${#todo[@]} of ${#units[@]} units to check"
[ ${#todo[@]} -eq 0 ] && exit 0
regex="^$PWD/($(printf '%s|' "${todo[@]}" | sed 's/|$//; s/\./\\./g'))\$"
# The database holds GCC's options; clang passes over those it lacks.
run-clang-tidy -quiet -j "$jobs" -p "$tidy_db" \
  -extra-arg=-Wno-unknown-warning-option "$regex" \
  > "$build/tidy.log" 2>&1 || {
  # run-clang-tidy colours its output; the log is read as plain text.
  sed -i 's/\x1b\[[0-9;]*m//g' "$build/tidy.log"
  grep -E -A3 'warning:|error:' "$build/tidy.log" >&2 || cat "$build/tidy.log" >&2
  echo "clang-tidy found problems; all of them are in $build/tidy.log" >&2
  exit 1
}
for unit in "${todo[@]}"; do
  stamp="$stamps/${unit//\//_}"
  mv "$stamp.new" "$stamp"
done
echo "clang-tidy: no findings"
