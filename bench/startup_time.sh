#!/usr/bin/env bash
# Start-up beside a bare Qt 6 window of the same size, in one run under the same X server: the two programs are
# started in turn, each time measured from the start of the process to its window being mapped (shown), and then,
# after a moment at rest, for peak memory (VmHWM, the largest resident set since the start). Prints the medians and
# each ratio against its target (at most 1.15 times the bare window).
# Beside it, for the record, the times that bench/first_frame_watch takes as the X server's events arrive (the
# figures above read the clock in this script after xev's line, a few milliseconds later): to the window mapped, and
# to its first frame, the first drawing into the window (the DAMAGE extension). A window is mapped before it is
# painted, so the first frame is when its content can first be seen; each program here draws its whole window in
# that first frame.
# Usage: bench/startup_time.sh [program] [bare window] [runs]   (starts its own Xvfb when no DISPLAY is set)
set -euo pipefail
program="${1:-build/default/app/icon-extractor}"
bare="${2:-$(dirname "$program")/../bench/bare_qt_window}"
frames="$(dirname "$bare")/first_frame_watch"
runs="${3:-15}"
errors=$(mktemp)
frames_fifo=$(mktemp -u)
server="" watcher="" painter=""
trap 'rm -f "$errors" "$frames_fifo"; [ -z "$watcher" ] || kill "$watcher" 2>/dev/null; [ -z "$painter" ] || kill "$painter" 2>/dev/null;
      [ -z "$server" ] || kill "$server"' EXIT

if [ -z "${DISPLAY:-}" ]; then
    # A private server on a display number of its own: X servers of tests running at the same time start at the
    # low numbers, so this one starts at a random high one and moves on while a number is taken.
    number=$(( 400 + RANDOM % 400 ))
    for _ in $(seq 20); do
        number=$(( number + 1 ))
        [ -e "/tmp/.X${number}-lock" ] && continue
        Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null & server=$!
        for _ in $(seq 100); do
            xdpyinfo -display ":$number" >/dev/null 2>&1 && break
            kill -0 "$server" 2>/dev/null || break
            sleep 0.05
        done
        if kill -0 "$server" 2>/dev/null && xdpyinfo -display ":$number" >/dev/null 2>&1; then
            export DISPLAY=":$number"
            break
        fi
        server=""
    done
    [ -n "${DISPLAY:-}" ] || { echo "startup_time: no X server could be started" >&2; exit 1; }
fi
export QT_QPA_PLATFORM=xcb
bare_title="Bare Qt window for the start-up benchmark"

# One connection watches every window being mapped (polling with a new connection each time floods the server
# until it refuses the programs' own).
coproc MAPS { stdbuf -oL xev -root -event substructure 2>/dev/null; }
watcher=$MAPS_PID
# And one watches every window's first frame; it asks for the reports as windows are created. (Through a FIFO:
# bash keeps one coprocess at a time.)
mkfifo "$frames_fifo"
"$frames" >"$frames_fifo" & painter=$!
exec {FRAMES}<"$frames_fifo"
read -r -t 10 _ <&"$FRAMES" || { echo "startup_time: $frames did not start" >&2; exit 1; }

# The next window mapped from now on whose title begins with $1, within 30 s: prints when it was mapped and its id;
# nothing on time-out.
wait_for_window() {
    local line window mapped deadline=$(( $(date +%s) + 30 ))
    while [ "$(date +%s)" -lt "$deadline" ]; do
        read -r -t 1 line <&"${MAPS[0]}" || continue
        [[ "$line" == MapNotify* ]] || continue
        mapped=$(date +%s%N) # before the title is looked up, which takes a new connection
        read -r -t 1 line <&"${MAPS[0]}" || continue
        window=$(sed -n 's/.* window \(0x[0-9a-f]*\),.*/\1/p' <<<"$line")
        if xprop -id "$window" WM_NAME 2>/dev/null | grep -q "= \"$1"; then
            echo "$mapped $window"
            return
        fi
    done
}

# The watcher's times for window $1 after $2 (nanoseconds), within 10 s: prints "mapped drawn" as it saw them, or
# nothing.
wait_for_frame() {
    local event window at mapped="" deadline=$(( $(date +%s) + 10 ))
    while [ "$(date +%s)" -lt "$deadline" ]; do
        read -r -t 1 event window at <&"$FRAMES" || continue
        [ "$window" = "$1" ] && [ "$at" -ge "$2" ] || continue
        if [ "$event" = map ]; then
            mapped=$at
        elif [ "$event" = frame ] && [ -n "$mapped" ]; then
            echo "$mapped $at"
            return
        fi
    done
}

# One start: prints "milliseconds kibibytes milliseconds-to-first-frame milliseconds-to-mapped-as-the-watcher-saw".
measure() {
    local title="$1"; shift
    local start shown window seen drawn pid peak
    while read -r -t 0.2 _ <&"${MAPS[0]}"; do :; done # events of the last run
    while read -r -t 0.2 _ <&"$FRAMES"; do :; done
    start=$(date +%s%N)
    "$@" >/dev/null 2>"$errors" & pid=$!
    read -r shown window <<<"$(wait_for_window "$title")" || true
    if [ -z "$shown" ] || ! kill -0 "$pid" 2>/dev/null; then
        echo "startup_time: $1 showed no window:" >&2
        cat "$errors" >&2
        exit 1
    fi
    read -r seen drawn <<<"$(wait_for_frame "$window" "$start")" || true
    [ -n "$drawn" ] || { echo "startup_time: $1 drew no frame" >&2; exit 1; }
    sleep 0.5 # at rest: the first paint and whatever the window does once shown are over
    peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
    kill "$pid"; wait "$pid" 2>/dev/null || true
    echo "$(( (shown - start) / 1000000 )) $peak $(( (drawn - start) / 1000000 )) $(( (seen - start) / 1000000 ))"
}

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# Beside the two, for the record, the bare window with one line of text: what fonts alone cost.
ours=() theirs=() texts=()
for _ in $(seq "$runs"); do
    ours+=("$(measure "Quintabell Icon Extractor 1.0" "$program")")
    theirs+=("$(measure "$bare_title" "$bare" "$bare_title")")
    texts+=("$(measure "$bare_title" "$bare" "$bare_title" "Status: Idle")")
done
column_median() { printf '%s\n' "${@:2}" | cut -d' ' -f"$1" | median; }
awk -v om="$(column_median 1 "${ours[@]}")" -v bm="$(column_median 1 "${theirs[@]}")" \
    -v ok="$(column_median 2 "${ours[@]}")" -v bk="$(column_median 2 "${theirs[@]}")" \
    -v tm="$(column_median 1 "${texts[@]}")" -v tk="$(column_median 2 "${texts[@]}")" -v n="$runs" \
    -v of="$(column_median 3 "${ours[@]}")" -v bf="$(column_median 3 "${theirs[@]}")" \
    -v tf="$(column_median 3 "${texts[@]}")" -v os="$(column_median 4 "${ours[@]}")" \
    -v bs="$(column_median 4 "${theirs[@]}")" -v ts="$(column_median 4 "${texts[@]}")" 'BEGIN {
    t = om / bm; m = ok / bk
    printf "start to shown main window: median %d ms, bare Qt window %d ms: %.2fx (target <= 1.15x: %s; %d runs each, alternating)\n", om, bm, t, t <= 1.15 ? "met" : "NOT met", n
    printf "peak memory at rest (VmHWM): median %.1f MiB, bare Qt window %.1f MiB: %.2fx (target <= 1.15x: %s)\n", ok / 1024, bk / 1024, m, m <= 1.15 ? "met" : "NOT met"
    printf "for the record, the bare window with one label: %d ms (%.2fx), %.1f MiB (%.2fx)\n", tm, tm / bm, tk / 1024, tk / bk
    printf "for the record, as the X server reports them (no reading of the clock after the event): start to mapped: median %d ms, bare Qt window %d ms: %.2fx, the bare window with one label %d ms (%.2fx); start to first frame: median %d ms, bare Qt window %d ms: %.2fx, the bare window with one label %d ms (%.2fx)\n", os, bs, os / bs, ts, ts / bs, of, bf, of / bf, tf, tf / bf
}'
