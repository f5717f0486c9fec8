#!/usr/bin/env bash
# bash-completion.sh COMPLETION WENDLOW-CLI: runs the bash completion function of wendlow-cli on command
# lines and checks what it offers. Categories come from a settings file of its own, made with wendlow-cli.
set -u
completion=$(readlink -f "$1")
program=$(readlink -f "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/wendlow-completion.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$work/entries/Tasks" "$work/other"
for name in Home "Work stuff" Hobby; do
    "$program" categories add "$name" >/dev/null || { echo "FAIL: categories add $name"; exit 1; }
done
: >"$work/entries/Tasks/1766361600"
: >"$work/entries/Tasks/1766361601"
: >"$work/entries/week.ics"
cd "$work/entries" || exit 1
# The program by its path, as a build tree's is typed; the completion asks that one for the categories.
cp "$program" "$work/wendlow-cli"
# shellcheck source=/dev/null
source "$completion" || { echo "FAIL: $completion does not load"; exit 1; }
declare -F _wendlow_cli >/dev/null || { echo "FAIL: $completion defines no _wendlow_cli"; exit 1; }

# Completes LINE with the cursor at its end, the way readline splits it (COMP_WORDBREAKS: "=" is a word).
complete_line() {
    local line=$1
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMP_WORDS=()
    local rest=$line word
    while [[ -n $rest ]]; do
        rest=${rest#"${rest%%[! ]*}"}
        [[ -z $rest ]] && break
        if [[ $rest == =* ]]; then
            COMP_WORDS+=("=")
            rest=${rest:1}
            continue
        fi
        word=${rest%%[ =]*}
        COMP_WORDS+=("$word")
        rest=${rest:${#word}}
    done
    # A line that ends in a space or "=" has an empty word under the cursor... except after "=", which
    # readline leaves as the current word.
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_WORDS[0]=$work/wendlow-cli
    _wendlow_cli
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' ' -
}

failed=0
# line | what is offered, sorted, exactly ("*" in front: these words among others)
while IFS='|' read -r line expected; do
    [[ -z $line ]] && continue
    got=$(complete_line "$line")
    if [[ $expected == \** ]]; then
        ok=1
        for word in ${expected#\*}; do
            [[ " $got " == *" $word "* ]] || ok=0
        done
    else
        [[ $got == "$expected" ]] && ok=1 || ok=0
    fi
    if ((ok)); then
        echo "ok: '$line' -> $got"
    else
        echo "FAIL: '$line' offered '$got', expected '$expected'"
        failed=1
    fi
done <<'CASES'
wendlow-cli |agenda categories done export help import list new remind set show sync trash
wendlow-cli li|list
wendlow-cli --|--folder --help --version
wendlow-cli --folder ../other l|list
wendlow-cli list |appointments tasks
wendlow-cli list tasks |
wendlow-cli list --o|--open --overdue
wendlow-cli list --category |Hobby Home Work\ stuff
wendlow-cli list --category Ho|Hobby Home
wendlow-cli list --sort -d|-deadline -description
wendlow-cli --folder ../other list --category W|Work\ stuff
wendlow-cli new |appointment task
wendlow-cli new task pr|priority=
wendlow-cli new appointment |alarm= category= description= end= repeat= start= summary=
wendlow-cli new task alarm=|-P1D -PT15M -PT1H -PT30M -PT5M PT0S default off
wendlow-cli set Tasks/1766361600 alarm=-PT1|-PT15M -PT1H
wendlow-cli new task repeat=FREQ=W|FREQ=WEEKLY
wendlow-cli agenda --|--category --days --folder --from --json --search --to
wendlow-cli agenda --from |*today tomorrow
wendlow-cli set Tasks/1766361600 --o|--occurrence
wendlow-cli trash --|-- --folder --occurrence
wendlow-cli set Tasks/1766361600 --occurrence 2027-01-04T09:00 s|start= status= summary=
wendlow-cli new task category=|Hobby Home Work\ stuff
wendlow-cli new task category=Wo|Work\ stuff
wendlow-cli new task priority=|1 2 3
wendlow-cli set Tasks/1766361600 st|start= status=
wendlow-cli set Tasks/17|Tasks/1766361600 Tasks/1766361601
wendlow-cli done Tasks/|Tasks/1766361600 Tasks/1766361601
wendlow-cli categories |add delete
wendlow-cli categories delete H|Hobby Home
wendlow-cli categories add |
wendlow-cli export |*appointments tasks Tasks week.ics
wendlow-cli import w|week.ics
wendlow-cli remind --|--appointment-before --disable --enable --folder --snooze --task-before
wendlow-cli sync --allow|--allow-emptying --allow-insecure-http
wendlow-cli sync --url |
CASES
exit $failed
