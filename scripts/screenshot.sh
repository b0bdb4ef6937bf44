#!/usr/bin/env bash
# Builds the standalone app, starts it on a virtual display and saves a
# picture of its window.
#
#   scripts/screenshot.sh [output.png]     (default: build/standalone.png)
#
# The app runs with a temporary home folder, so the user's own settings are
# neither read nor changed.
set -euo pipefail
source "$(dirname "$0")/common.sh"

output="${1:-$QUALEN_BUILD_DIR/standalone.png}"
output="$(cd "$(dirname "$output")" 2>/dev/null && pwd || { mkdir -p "$(dirname "$output")" && cd "$(dirname "$output")" && pwd; })/$(basename "$output")"

qualen_setup_and_configure
cmake --build "$QUALEN_BUILD_DIR" --target Qualen_Standalone --parallel "$(qualen_jobs)"

app="$QUALEN_BUILD_DIR/Qualen_artefacts/Release/Standalone/Qualen"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

HOME="$home" xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    "$1" &
    app=$!
    status=0
    /usr/bin/python3 "$2" Qualen "$3" || status=$?
    kill -TERM "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    exit $status
' capture "$app" "$QUALEN_ROOT/tools/capture_window.py" "$output"
