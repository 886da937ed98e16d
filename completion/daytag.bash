# bash completion for daytag and tagsetup                 -*- shell-script -*-
#
# daytag: the switches (/M= /C= /L= /A= /V= /E= /D /S /?, also with '-'),
# the values of /V= and /A=, directories after /M= and /C=, file names after
# /L=, --journal= and --undo=, the long options (--watch among them) after
# "--", and file names for a FileSpec. A word of '/' and at most one letter
# completes as a switch; a longer one, or one with a second '/', as a path.

# The switch words of daytag, as they are offered for MARK ('/' or '-').
_daytag_switches() {
  local mark=$1
  printf '%s\n' "${mark}M=" "${mark}C=" "${mark}L=" "${mark}A=" "${mark}V=" \
    "${mark}E=" "${mark}D" "${mark}S" "${mark}?"
}

_daytag() {
  local cur prev words cword
  _init_completion || return

  # A switch value: bash splits "/V=3" into "/V", "=", "3", and the word at
  # the cursor is "=" itself while the value is still empty.
  local switch="" value=$cur
  if [[ $cur == = ]]; then
    switch=$prev
    value=""
  elif [[ $prev == = && $cword -ge 2 ]]; then
    switch=${words[cword - 2]}
  fi
  if [[ -n $switch ]]; then
    local v
    case $switch in
      [/-][Vv])
        for v in 1 2 3 4 5 6; do
          [[ $v == "$value"* ]] && COMPREPLY+=("$v")
        done
        ;;
      [/-][Aa])
        for v in A O; do
          [[ $v == "${value^^}"* ]] && COMPREPLY+=("$v")
        done
        ;;
      [/-][MmCc])
        cur=$value
        _filedir -d
        ;;
      [/-][Ll] | --journal | --undo)
        cur=$value
        _filedir
        ;;
    esac
    return
  fi

  local w
  case $cur in
    -* | / | /?)
      if [[ $cur != --* ]]; then
        while read -r w; do
          [[ ${w^^} == "${cur^^}"* ]] && COMPREPLY+=("$w")
        done < <(_daytag_switches "${cur:0:1}")
      fi
      if [[ $cur == -* ]]; then
        for w in --help --version --dry-run --watch --journal= --undo= \
          --quiet --verbose ; do
          [[ $w == "$cur"* ]] && COMPREPLY+=("$w")
        done
      fi
      [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] &&
        compopt -o nospace
      ;;
    *)
      _filedir
      ;;
  esac
}
complete -F _daytag daytag

_tagsetup() {
  local cur prev words cword
  _init_completion || return
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '--help --system --version' -- "$cur"))
  else
    _filedir
  fi
}
complete -F _tagsetup tagsetup
