#!/usr/bin/env bash
# Makes the README's picture of the main window, docs/screenshot.png, under a private X server: starts the
# program, lets it extract the icon of a file through its own Browse command and Open dialog, and saves the window.
#   scripts/make-screenshot.sh [program [output [file to browse]]]
# Defaults: build/default/app/icon-extractor, docs/screenshot.png, README.md. Needs xvfb, xdotool, imagemagick.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
program="$(realpath "${1:-$root/build/default/app/icon-extractor}")"
output="$(realpath -m "${2:-$root/docs/screenshot.png}")"
browse="$(realpath "${3:-$root/README.md}")"
title="${ICONEXTRACTOR_WINDOW_TITLE:-Quintabell Icon Extractor 1.0 :: Quintabell}"
wait_steps=150 # 0.2 s each

# Always a private server, even on a desktop: the picture must not depend on the user's theme or screen.
if [ -z "${MAKE_SCREENSHOT_INSIDE_XVFB:-}" ]; then
    export MAKE_SCREENSHOT_INSIDE_XVFB=1
    exec xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -nolisten tcp" \
        "$0" "$program" "$output" "$browse"
fi

die() { echo "make-screenshot: $*" >&2; exit 1; }
regex_of() { printf '^%s$' "$(printf '%s' "$1" | sed 's/[][\.^$*+?(){}|]/\\&/g')"; }

# Prints the id of the visible window titled $1 that belongs to the program, waiting for it a bounded time.
wait_for_window() {
    local pattern window
    pattern="$(regex_of "$1")"
    for _ in $(seq "$wait_steps"); do
        kill -0 "$pid" 2>/dev/null || die "$program ended before showing '$1'"
        for window in $(xdotool search --onlyvisible --name "$pattern" 2>/dev/null); do
            if [ "$(xdotool getwindowpid "$window" 2>/dev/null)" = "$pid" ]; then
                echo "$window"
                return 0
            fi
        done
        sleep 0.2
    done
    die "no window '$1' within $((wait_steps / 5)) s"
}

wait_until_gone() {
    for _ in $(seq "$wait_steps"); do
        xdotool getwindowname "$1" >/dev/null 2>&1 || return 0
        xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable' || return 0
        sleep 0.2
    done
    die "window $1 did not close"
}

# Waits until two pictures of the window in a row are the same, so that no paint is still pending.
wait_until_drawn() {
    local previous="" current
    for _ in $(seq "$wait_steps"); do
        current="$(import -window "$1" rgb:- | md5sum)"
        [ "$current" = "$previous" ] && return 0
        previous="$current"
        sleep 0.3
    done
    die "window $1 kept changing"
}

scratch="$(mktemp -d)"
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

# A home of its own: no settings or recent-file lists of the user find their way into the picture.
HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch" QT_QPA_PLATFORM=xcb \
    "$program" >"$scratch/program.log" 2>&1 &
pid=$!

main="$(wait_for_window "$title")"
wait_until_drawn "$main"

# Browse: the first button of the bottom row (104,160 97x25); the Open dialog takes the path typed into it.
xdotool mousemove --window "$main" 152 172 click 1
dialog="$(wait_for_window "Open")"
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
xdotool type --delay 5 "$browse"
xdotool key Return
wait_until_gone "$dialog"
xdotool mousemove --window "$main" 500 200 # no hover look on a button in the picture
wait_until_drawn "$main"

mkdir -p "$(dirname "$output")"
import -window "$main" -strip -define png:exclude-chunks=date,time "$output"
echo "make-screenshot: wrote $output ($(identify -format '%wx%h' "$output"))"
