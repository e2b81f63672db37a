#!/usr/bin/env bash
# Runs inside xvfb-run for scripts/demo: starts the window, presses
# START UPDATE, waits for the device to be back at 9600 baud, and saves
# pictures of the window during and after the update.
# Arguments: APP SIM_LOG OUT_DIR
set -euo pipefail
app=$1 log=$2 out=$3

"$app" &
app_pid=$!
trap 'kill "$app_pid" 2>/dev/null || true' EXIT
win=$(timeout 30 xdotool search --sync --onlyvisible --name '^Brennix-Update' | head -n1)
sleep 0.5
import -window "$win" "$out/before.png"

# START UPDATE sits at 66,148 (185 x 25) in the window.
xdotool mousemove --window "$win" 158 160 click 1
sleep 2
import -window "$win" "$out/during.png"
# The log opens with the idle speed; the update ends with the return to 9600.
for _ in $(seq 1200); do
    grep '^speed ' "$log" | tail -n +2 | grep -q '^speed 9600$' && break
    sleep 0.05
done
sleep 0.5
import -window "$win" "$out/after.png"
echo "Pictures of the window before, during and after the update: $out/{before,during,after}.png"
