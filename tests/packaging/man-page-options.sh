#!/bin/sh
# man-page-options.sh PROGRAM PAGE [PROGRAM PAGE...]: every option that `PROGRAM --help` prints is
# documented in the built manual page PAGE (in bold, as the pages name options), and every option the
# page documents is one that --help prints. So is every command --help lists ("  PROGRAM COMMAND ...").
set -u
options() {
    # An option: one or two dashes and a lower-case word, at the start of a word or after [ or |.
    grep -oE '(^|[][ |(])--?[a-z][a-z-]*' | sed 's/^[][ |(]//' | sort -u
}
failed=0
while [ $# -ge 2 ]; do
    program=$1 page=$2
    shift 2
    help=$("$program" --help) || { echo "FAIL: $program --help exited $?"; failed=1; continue; }
    [ -n "$help" ] || { echo "FAIL: $program --help printed nothing"; failed=1; continue; }
    printed=$(printf '%s\n' "$help" | options)
    # Bold in roff is \fB...\fR; one bold run a line, so that a run's tail is never taken for an option.
    documented=$(grep -oE '\\fB-[^\\]*\\fR' "$page" | sed 's/^\\fB//; s/\\fR$//' | grep -E '^--?[a-z][a-z-]*$' | sort -u)
    [ -n "$documented" ] || { echo "FAIL: $page documents no option"; failed=1; continue; }
    missing=$(printf '%s\n' "$printed" | grep -vxF -e "$documented")
    extra=$(printf '%s\n' "$documented" | grep -vxF -e "$printed")
    if [ -n "$missing" ]; then
        echo "FAIL: $(basename "$page") lacks what $(basename "$program") --help prints:" $missing
        failed=1
    fi
    if [ -n "$extra" ]; then
        echo "FAIL: $(basename "$page") documents what $(basename "$program") --help does not print:" $extra
        failed=1
    fi
    name=$(basename "$program")
    for command in $(printf '%s\n' "$help" | sed -n "s/^  $name \([a-z][a-z]*\).*/\1/p"); do
        # A command's entry in the page starts a line with its name in bold.
        if ! grep -q "^\\\\fB$command\\\\fR" "$page"; then
            echo "FAIL: $(basename "$page") has no entry for the command $command"
            missing="$missing $command"
            failed=1
        fi
    done
    [ -n "$missing$extra" ] || echo "ok: $(basename "$page"): $(printf '%s\n' "$printed" | wc -l) options both ways"
done
exit $failed
