#!/usr/bin/env bash
# Runs the examples of a manual page as written. Each literal block (```) of
# its EXAMPLES section is one shell script, run with `set -eu` in a scratch
# folder of its own, with the given folders first on PATH. An example passes
# when all its commands succeed in time and every simulator it started, by
# its PID file, has ended soon after.
#
#   man-examples.sh PAGE.scd DIR...
set -uo pipefail

page=$1
shift
search=$PATH
for ((k = $#; k >= 1; k--)); do
    search="$(cd "${!k}" && pwd):$search"
done
scratch=$(mktemp -d)

# Whatever an example left running goes, by its PID file.
cleanup() {
    local pid_file
    for pid_file in "$scratch"/run-*/*.pid; do
        [ -f "$pid_file" ] && kill -KILL "$(cat "$pid_file")" 2>/dev/null
    done
    rm -rf "$scratch"
}
trap cleanup EXIT

awk -v out="$scratch/example-" '
    /^#+ / { in_examples = ($0 == "# EXAMPLES"); next }
    !in_examples { next }
    /^\t```$/ {
        if (block) { block = 0; close(file) } else { block = 1; n++; file = out n ".sh" }
        next
    }
    block { sub(/^\t/, ""); print > file }
' "$page"

examples=("$scratch"/example-*.sh)
if [ ! -f "${examples[0]}" ]; then
    echo "FAIL: $(basename "$page") has no example in a literal block under EXAMPLES"
    exit 1
fi

# Gone within 10 s: a simulator removes its PID file when it has ended.
all_ended() {
    local k
    for ((k = 0; k < 100; k++)); do
        compgen -G "$1/*.pid" >/dev/null || return 0
        sleep 0.1
    done
    return 1
}

failed=0
for example in "${examples[@]}"; do
    name=$(basename "$example" .sh)
    run="$scratch/run-${name#example-}"
    mkdir "$run"
    (cd "$run" && PATH=$search timeout 120 bash -eu "$example") >"$run.out" 2>&1
    status=$?
    problem=""
    if [ "$status" -eq 124 ]; then
        problem="did not end within 120 s"
    elif [ "$status" -ne 0 ]; then
        problem="failed with status $status"
    elif ! all_ended "$run"; then
        problem="left a simulator running: $(cd "$run" && echo *.pid)"
    fi
    if [ -n "$problem" ]; then
        echo "FAIL: this example of $(basename "$page") $problem:"
        sed 's/^/    /' "$example"
        echo "  It said:"
        sed 's/^/    /' "$run.out"
        failed=1
    else
        echo "ok: $(head -n1 "$example")"
    fi
done
exit "$failed"
