#!/usr/bin/env bash
# Every switch and long option that the programs' own help lists is
# described in their manual page and offered by the bash completion.
# Usage: docs_match_test.sh DAYTAG TAGSETUP MAN_DIR COMPLETION_SCRIPT
set -uo pipefail
daytag=$1 tagsetup=$2 man_dir=$3 completion=$4
failures=0
missing() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# PAGE has an entry (.TP) whose heading starts with the pattern WORD.
documented() {
  awk 'previous == ".TP" { print } { previous = $0 }' "$man_dir/$1" |
    grep -qE "^\.B[IR]? $2"
}

daytag_help=$("$daytag" --help 2>&1)
# The help box's rows: "│/M,-M  │   Move renamed file ...".
switches=$(printf '%s\n' "$daytag_help" | sed -n 's|^│/\(.\),-.*|\1|p')
[ -n "$switches" ] || missing "no switch rows in daytag --help"
for letter in $switches; do
  pattern="/${letter/\?/\\?}"
  documented daytag.1 "$pattern" || missing "daytag.1 does not describe /$letter"
  grep -qF "{mark}$letter" "$completion" ||
    missing "the completion does not offer /$letter"
done

check_long() {  # PAGE HELP_TEXT
  local option
  for option in $( (printf '%s\n' "$2"; echo --help) |
    grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    documented "$1" "${option//-/\\\\-}" ||
      missing "$1 does not describe $option"
    grep -qE -- "(^| )$option(=| |\$)" "$completion" ||
      missing "the completion does not offer $option"
  done
}
check_long daytag.1 "$daytag_help"$'\n--version'
check_long tagsetup.1 "$("$tagsetup" --help 2>&1)"

[ "$failures" -eq 0 ] && echo "help, manual pages and completion agree"
[ "$failures" -eq 0 ]
