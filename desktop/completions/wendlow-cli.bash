# bash completion for wendlow-cli: commands, options, fields and their values, kinds, categories (as
# `wendlow-cli categories` lists them) and entry paths.

_wendlow_cli_categories()
{
    local program=wendlow-cli
    # The program as typed, when it is a path: a build tree's or another prefix's.
    [[ ${COMP_WORDS[0]} == */* && -x ${COMP_WORDS[0]} ]] && program=${COMP_WORDS[0]}
    "$program" ${1:+--folder "$1"} categories 2>/dev/null
}

# Adds the candidates (one a line, on standard input) that start with $1 to COMPREPLY, quoted for the
# command line unless $2 is "raw".
_wendlow_cli_add()
{
    local prefix=$1 candidate
    while IFS= read -r candidate; do
        [[ $candidate == "$prefix"* ]] || continue
        if [[ ${2-} == raw ]]; then
            COMPREPLY+=("$candidate")
        else
            COMPREPLY+=("$(printf '%q' "$candidate")")
        fi
    done
}

_wendlow_cli()
{
    COMPREPLY=()
    # The word under the cursor, whole: bash splits FIELD=VALUE at "=", the fields need it together.
    local line=${COMP_LINE:0:COMP_POINT}
    local cur=${line##*[[:space:]]}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    [[ $cur == "${COMP_WORDS[COMP_CWORD]}" ]] || prev=${COMP_WORDS[COMP_CWORD - 2]-}
    [[ $cur == *=* ]] && prev=

    # The command, the folder and the words after the command, from the words before the cursor.
    local command= folder= i word skip=0
    local -a positional=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((skip)); then
            skip=0
            continue
        fi
        case $word in
        --folder)
            folder=${COMP_WORDS[i + 1]-}
            skip=1
            ;;
        --category | --before | --after | --search | --sort | -o | --task-before | --appointment-before | \
            --snooze | --url | --user | --password-command | --tasks | --appointments | --from | --to | --days | \
            --occurrence)
            skip=1
            ;;
        = | -*) ;;
        *)
            # The value part of FIELD=VALUE follows an "=" word.
            [[ ${COMP_WORDS[i - 1]} == = ]] && continue
            if [[ -z $command ]]; then command=$word; else positional+=("$word"); fi
            ;;
        esac
    done
    # A leading ~/ as the shell will expand it; nothing else of the typed text is ever evaluated.
    [[ $folder == "~/"* ]] && folder=$HOME/${folder#"~/"}

    case $prev in
    --folder)
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -d -- "$cur"))
        return
        ;;
    --category)
        _wendlow_cli_add "$cur" < <(_wendlow_cli_categories "$folder")
        return
        ;;
    --before | --after | --from | --to)
        COMPREPLY=($(compgen -W "today tomorrow +1d +7d -1d -7d +2w" -- "$cur"))
        return
        ;;
    --sort)
        local fields="priority summary status deadline category start end description path"
        COMPREPLY=($(compgen -W "$fields $(printf -- '-%s ' $fields)" -- "$cur"))
        return
        ;;
    -o)
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -X '!*.ics' -- "$cur") $(compgen -d -- "$cur"))
        return
        ;;
    --password-command)
        COMPREPLY=($(compgen -c -- "$cur"))
        return
        ;;
    --search | --task-before | --appointment-before | --snooze | --url | --user | --tasks | --appointments | \
        --days | --occurrence)
        return
        ;;
    esac

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--folder --help --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "list agenda show new set done trash categories export import remind sync help" -- "$cur"))
        fi
        return
    fi

    local options= kinds= fields= files=0 ics=0
    case $command in
    list)
        options="--category --open --done --overdue --before --after --search --sort --json --folder"
        ((${#positional[@]} == 0)) && kinds="tasks appointments"
        ;;
    agenda)
        options="--from --to --days --category --search --json --folder"
        ;;
    show)
        options="--json --folder"
        files=1
        ;;
    new)
        options="--folder"
        if ((${#positional[@]} == 0)); then
            kinds="task appointment"
        elif [[ ${positional[0]} == task ]]; then
            fields="summary description category priority status deadline alarm repeat"
        else
            fields="summary description category start end alarm repeat"
        fi
        ;;
    set)
        options="--occurrence --folder --"
        if ((${#positional[@]} == 0)); then files=1; else fields="summary description category priority status deadline start end alarm repeat"; fi
        ;;
    done)
        options="--folder --"
        files=1
        ;;
    trash)
        options="--occurrence --folder --"
        files=1
        ;;
    categories)
        options="--json --folder"
        if ((${#positional[@]} == 0)); then
            kinds="add delete"
        elif [[ ${positional[0]} == delete && ${#positional[@]} == 1 ]]; then
            [[ $cur == -* ]] || _wendlow_cli_add "$cur" < <(_wendlow_cli_categories "$folder")
            return
        fi
        ;;
    export)
        options="-o --folder --"
        ((${#positional[@]} == 0)) && kinds="tasks appointments"
        files=1
        ;;
    import)
        options="--folder --"
        ics=1
        ;;
    remind)
        options="--task-before --appointment-before --snooze --enable --disable --folder"
        ;;
    sync)
        options="--url --user --password-command --tasks --appointments --allow-insecure-http --allow-emptying --folder"
        ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    if [[ -n $fields && $cur == *=* ]]; then
        # A field's value: bash replaces what follows the "=".
        local field=${cur%%=*} value=${cur#*=}
        case $field in
        category) _wendlow_cli_add "$value" < <(_wendlow_cli_categories "$folder") ;;
        priority) COMPREPLY=($(compgen -W "1 2 3" -- "$value")) ;;
        status) COMPREPLY=($(compgen -W "0 25 50 75 100" -- "$value")) ;;
        deadline | start | end) COMPREPLY=($(compgen -W "today tomorrow +1d +7d none" -- "$value")) ;;
        alarm) COMPREPLY=($(compgen -W "default off PT0S -PT5M -PT15M -PT30M -PT1H -P1D" -- "$value")) ;;
        repeat) COMPREPLY=($(compgen -W "FREQ=DAILY FREQ=WEEKLY FREQ=MONTHLY FREQ=YEARLY none" -- "$value")) ;;
        esac
        return
    fi
    COMPREPLY=($(compgen -W "$kinds" -- "$cur"))
    if [[ -n $fields ]]; then
        COMPREPLY+=($(compgen -W "$(printf '%s= ' $fields)" -- "$cur"))
        compopt -o nospace 2>/dev/null
    fi
    if ((files || ics)); then
        compopt -o filenames 2>/dev/null
        if ((ics)); then
            COMPREPLY+=($(compgen -f -X '!*.ics' -- "$cur") $(compgen -d -- "$cur"))
        else
            COMPREPLY+=($(compgen -f -- "$cur"))
        fi
    fi
}
complete -F _wendlow_cli wendlow-cli
