#!/usr/bin/env bash
# Runs a command with a private X server, so that tests that need real windows have one.
# Tests that only need Qt's logic choose the offscreen platform themselves.
set -euo pipefail
exec xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -nolisten tcp" "$@"
