#!/usr/bin/env bash
# The bash completion of daytag and tagsetup, called the way bash calls it:
# each row is a command line typed up to the cursor, the replies expected
# (sorted, '@' for the scratch folder) and whether the word is left open
# (no space after a lone "/M=").
# Usage: completion_test.sh COMPLETION_SCRIPT
set -uo pipefail
script=$1
bash_completion=/usr/share/bash-completion/bash_completion
if [ ! -r "$bash_completion" ]; then
  echo "bash-completion is not installed ($bash_completion)" >&2
  exit 1
fi
# shellcheck source=/dev/null
source "$bash_completion"
# shellcheck source=/dev/null
source "$script"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir mail packets
touch mail/KORVELIN.QWK mail/AB.QWK LOG.TXT

# compopt works only inside a completion that readline runs: record it.
options=""
compopt() { options+=" $*"; }

# Splits LINE as bash does for completion ('=' is a word of its own) and
# runs the command's completion function; prints the sorted replies.
complete_line() {
  local line=$1 word
  COMP_WORDS=()
  for word in $line; do
    if [[ $word == *=* ]]; then
      COMP_WORDS+=("${word%%=*}" "=")
      [[ -n ${word#*=} ]] && COMP_WORDS+=("${word#*=}")
    else
      COMP_WORDS+=("$word")
    fi
  done
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  options=""
  local spec function
  spec=$(complete -p "${COMP_WORDS[0]}") || return
  function=${spec#*-F }
  function=${function%% *}
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" \
    "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
}

cases=(
  # line | replies | open
  'daytag /V=|1 2 3 4 5 6|'
  'daytag /v=3|3|'
  'daytag -V=7||'
  'daytag /A=|A O|'
  'daytag /a=o|O|'
  'daytag /M=p|packets|'
  'daytag /C=|mail packets|'
  'daytag /L=L|LOG.TXT|'
  'daytag /E=||'
  'daytag /m|/M=|nospace'
  'daytag /d|/D|'
  'daytag /|/? /A= /C= /D /E= /L= /M= /S /V=|'
  'daytag -c|-C=|nospace'
  'daytag --j|--journal=|nospace'
  'daytag --|--dry-run --help --journal= --quiet --undo= --verbose --version --watch|'
  'daytag --w|--watch|'
  'daytag --q|--quiet|'
  'daytag mail/*.QWK --v|--verbose --version|'
  'daytag --journal=L|LOG.TXT|'
  'daytag --undo=|LOG.TXT mail packets|'
  'daytag mail/K|mail/KORVELIN.QWK|'
  'daytag mail/|mail/AB.QWK mail/KORVELIN.QWK|'
  'daytag @/mail/A|@/mail/AB.QWK|'
  'daytag mail/KORVELIN.QWK /V=3 /L=|LOG.TXT mail packets|'
  'daytag mail/KORVELIN.QWK |LOG.TXT mail packets|'
  'tagsetup --|--help --system --version|'
  'tagsetup ma|mail|'
)

passed=0
failed=0
for row in "${cases[@]}"; do
  IFS='|' read -r line want open <<<"$row"
  line=${line//@/$scratch}
  want=${want//@/$scratch}
  got=$(complete_line "$line")
  # The options are set in the subshell above: ask again for them.
  complete_line "$line" >/dev/null
  got_open=""
  [[ $options == *nospace* ]] && got_open=nospace
  if [[ $got == "$want" && $got_open == "$open" ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: '$line': replies [$got] (want [$want]), open [$got_open]" \
      "(want [$open])" >&2
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
