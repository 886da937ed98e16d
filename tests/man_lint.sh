#!/usr/bin/env bash
# Lints manual pages the way a reader's man(1) renders them: mandoc's lint
# at warning level and groff with all warnings must both stay silent, and
# the rendered text holds no run of 20 letters or more, the trace of words
# run together (an alternating-font macro such as .BR takes its arguments
# without spaces: ".BR text ; more words" renders ";morewords").
# Usage: man_lint.sh PAGE...
set -uo pipefail
status=0
for page in "$@"; do
  for lint in "mandoc -Tlint -Wwarning" "groff -man -ww -z"; do
    if ! command -v "${lint%% *}" >/dev/null; then
      echo "${lint%% *} is not installed" >&2
      exit 1
    fi
    out=$($lint "$page" 2>&1)
    if [ $? -ne 0 ] || [ -n "$out" ]; then
      echo "$lint $page:" >&2
      echo "$out" >&2
      status=1
    fi
  done
  runs=$(mandoc -Tascii "$page" | sed 's/.\x08//g' | grep -nE '[[:alpha:]]{20,}')
  if [ -n "$runs" ]; then
    echo "$page: words run together:" >&2
    echo "$runs" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "$# pages lint clean"
exit "$status"
