#!/usr/bin/env bash
# The installed completion script completes the commands and options of the
# three programs as their --help lists them, and files where a value is a file:
#   completion.sh SCRIPT DIR...   (the directories of the programs)
set -o pipefail  # not -u: bash-completion is not written for it
script=$1
shift
for dir in "$@"; do PATH=$dir:$PATH; done
if [ ! -f /usr/share/bash-completion/bash_completion ]; then
  echo "bash-completion is not installed: completion not checked (scripts/deps.sh installs it)"
  exit 77
fi
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1090
source "$script"
status=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/body.txt" "$work/bold.txt"

# complete LINE: what TAB offers at the end of LINE, sorted, one a line.
complete_line() {
  local line=$1
  COMP_LINE=$line
  COMP_POINT=${#line}
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  local function
  function=$(complete -p "${COMP_WORDS[0]}" | sed 's/.*-F \([^ ]*\).*/\1/')
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
expect() {
  local line=$1 wanted
  wanted=$(printf '%s\n' "${@:2}" | sort)
  local got
  got=$(complete_line "$line")
  if [ "$got" != "$wanted" ]; then
    echo "FAIL: '$line<TAB>' offers [$(echo $got)], expected [$(echo $wanted)]" >&2
    status=1
  fi
}
expect "nwemu ser" server
expect "nwemu server " create
expect "nwemu gr" group
expect "nwemu group members --a" --add
expect "nwemu --workstation /tmp lo" login logout
expect "kestrel-cli archive s" search show
expect "kestrel-cli read --keep" --keep --keep-none
expect "kestrel-cli send --body-file $work/bo" "$work/body.txt" "$work/bold.txt"
expect "kestrel /C" /CLEAR
expect "kestrel --v" --version
[ $status -eq 0 ] && echo "completion as expected"
exit $status
