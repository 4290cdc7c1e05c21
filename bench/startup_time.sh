#!/usr/bin/env bash
# Time from starting the program to its main window being shown on an X server, over several runs.
# Usage: bench/startup_time.sh [program] [runs]   (runs under its own Xvfb when no DISPLAY is set)
set -euo pipefail
program="${1:-build/default/ui/icon-extractor}"
runs="${2:-10}"
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" "$0" "$program" "$runs"
fi
export QT_QPA_PLATFORM=xcb
for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$program" & pid=$!
    # Polled every 20 ms (xdotool's own --sync waits half a second between looks); faster polling floods the
    # X server with connections until it refuses the program's own.
    until xdotool search --onlyvisible --pid "$pid" --name "Quintabell Icon Extractor 1.0" >/dev/null 2>&1; do
        kill -0 "$pid" 2>/dev/null || { echo "startup_time: the program ended before showing its window" >&2; exit 1; }
        sleep 0.02
    done
    end=$(date +%s%N)
    kill "$pid"; wait "$pid" 2>/dev/null || true
    echo $(( (end - start) / 1000000 ))
done | sort -n | awk '{ a[NR] = $1 } END { printf "start to shown main window: median %d ms (min %d, max %d, %d runs)\n", a[int((NR + 1) / 2)], a[1], a[NR], NR }'
