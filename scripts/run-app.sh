#!/usr/bin/env bash
# Starts the program on the desktop, or under a private X server when there is none.
set -euo pipefail
app="$1"; shift
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$app" "$@"
fi
echo "run-app: no desktop session found; starting under Xvfb (display only reachable by screenshots)" >&2
exec xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" "$app" "$@"
