#!/usr/bin/env bash
# Checks that a program's --help and its manual page name the same long
# options, and that its bash completion offers none that the page leaves out.
#
#   help-matches-man.sh PAGE.scd SECTION COMPLETION -- PROGRAM [ARGS...] --help
#
# SECTION is the page's heading whose option list must match the help exactly
# ("OPTIONS", or a command's "build"); every option the help names must be
# described somewhere in the page. COMPLETION is a bash completion file, or "-".
set -uo pipefail

page=$1 section=$2 completion=$3
shift 4
shown="$(basename "$1") ${*:2}"

# Options described in the page: its definition lines ("*--port* _NAME_",
# "*-h*, *--help*"), in the whole page or under one heading.
described() {
    awk -v want="$1" '
        /^#+ / { heading = $0; sub(/^#+ /, "", heading); next }
        want == "" || heading == want { if ($0 ~ /^\*-/) print }
    ' "$page" | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u
}
long_options() { grep -oE -- '--[a-z][a-z0-9-]*' | sort -u; }

# A program without --help may start up instead of printing; it gets a while.
help=$(timeout 10 "$@" 2>&1)
status=$?
if [ "$status" -eq 124 ]; then
    echo "FAIL: '$shown' did not end within 10 s: the program has no --help yet"
    exit 1
elif [ "$status" -ne 0 ]; then
    echo "FAIL: '$shown' exited with $status, so it has no --help yet; it said:"
    printf '%s\n' "$help" | sed 's/^/    /'
    exit 1
fi

from_help=$(printf '%s\n' "$help" | long_options)
in_page=$(described "")
in_section=$(described "$section")
if [ -z "$in_section" ]; then
    echo "FAIL: $(basename "$page") has no options under the heading '$section'"
    exit 1
fi

failed=0
report() {
    if [ -n "$2" ]; then
        echo "FAIL: $1: ${2//$'\n'/ }"
        failed=1
    fi
}
report "'$shown' lists, but $(basename "$page") does not describe" \
    "$(comm -23 <(printf '%s\n' "$from_help") <(printf '%s\n' "$in_page"))"
report "$(basename "$page") describes under '$section', but '$shown' does not list" \
    "$(comm -13 <(printf '%s\n' "$from_help") <(printf '%s\n' "$in_section"))"
if [ "$completion" != "-" ]; then
    report "the completion $(basename "$completion") offers, but $(basename "$page") does not describe" \
        "$(comm -23 <(long_options <"$completion") <(printf '%s\n' "$in_page"))"
fi
[ "$failed" -eq 0 ] && echo "'$shown' and $(basename "$page") ($section) name the same options"
exit "$failed"
