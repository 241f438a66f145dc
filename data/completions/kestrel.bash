# bash completion for kestrel, nwemu and kestrel-cli. The commands and
# options are read from the program's own --help as the user types, so they
# are those of the program installed.

# The first words of the lines of one block ("Subcommands:", "Options:") of
# a --help text, options split at their commas.
_kestrel_help_block() {
    local block=$1 in_block='' line word
    while IFS= read -r line; do
        if [[ $line == "$block:" ]]; then
            in_block=1
        elif [[ -n $in_block ]]; then
            [[ -z $line ]] && break
            [[ $line =~ ^\ +([^ ]+) ]] || continue
            word=${BASH_REMATCH[1]}
            printf '%s\n' ${word//,/ }
        fi
    done
}

# The option whose value is being typed takes a value when its help line
# names a type after it (TEXT, INT, ...).
_kestrel_takes_value() {
    local option=$1 line
    while IFS= read -r line; do
        [[ $line =~ ^\ +([^ ]+)\ ([A-Z][A-Z]+) ]] || continue
        [[ ",${BASH_REMATCH[1]}," == *",$option,"* ]] && return 0
    done
    return 1
}

_kestrel_tool() {
    local cur prev words cword
    _init_completion || return
    local program=${words[0]} help word i
    local -a path=()
    local subcommands
    help=$("$program" --help 2>/dev/null) || return
    # The command so far: the words before the cursor that name subcommands.
    # (No pipe into grep -q: under pipefail its early exit fails the pipe.)
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        [[ $word == -* ]] && continue
        subcommands=$'\n'$(_kestrel_help_block Subcommands <<<"$help")$'\n'
        if [[ $subcommands == *$'\n'"$word"$'\n'* ]]; then
            path+=("$word")
            help=$("$program" "${path[@]}" --help 2>/dev/null) || return
        fi
    done
    if [[ $prev == -* ]] && _kestrel_takes_value "$prev" <<<"$help"; then
        _filedir
        return
    fi
    local candidates
    if [[ $cur == -* ]]; then
        candidates=$(_kestrel_help_block Options <<<"$help")
    else
        candidates=$(_kestrel_help_block Subcommands <<<"$help")
    fi
    if [[ -n $candidates ]]; then
        COMPREPLY=($(compgen -W "$candidates" -- "$cur"))
    else
        _filedir
    fi
}

# kestrel takes the old program's arguments (/CLEAR, the shell start) and
# --help and --version, all listed in its help.
_kestrel_program() {
    local cur prev words cword
    _init_completion -n / || return
    local options
    options=$("${words[0]}" --help 2>/dev/null | sed -n 's/^  \([-/][^ ,]*\)\(, \(--[^ ]*\)\)\{0,1\}.*/\1 \3/p')
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
}

complete -F _kestrel_tool nwemu kestrel-cli
complete -F _kestrel_program kestrel
