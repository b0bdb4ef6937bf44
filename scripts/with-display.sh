#!/usr/bin/env bash
# Runs a command on a virtual X display, for the tests that paint, open
# windows or start the standalone app.
#
#   scripts/with-display.sh <command> [arguments]
#
# The first call starts one virtual display (Xvfb) for the command and
# everything it starts, and ends it afterwards. A call made inside it joins
# that display instead of starting another: scripts/test.sh wraps the whole
# ctest run in one call, and each test case, which ctest starts through this
# script as well, then costs no X server start of its own. Run by hand,
# ctest gets a display per test case the same way, only slower; the server
# picks a free display number itself, so cases may start side by side.
#
# A desktop session's own DISPLAY is not used, so that test windows never
# appear on it. Without Xvfb the command runs on whatever display is set.
set -euo pipefail

if [ "$#" -eq 0 ]; then
    echo "usage: $0 <command> [arguments]" >&2
    exit 2
fi

if [ -n "${QUALEN_TEST_DISPLAY:-}" ]; then
    export DISPLAY="$QUALEN_TEST_DISPLAY"
    exec "$@"
fi

if ! command -v Xvfb >/dev/null 2>&1; then
    exec "$@"
fi

# The server writes its display number to the pipe once it takes
# connections.
exec {report}< <(exec Xvfb -displayfd 1 -nolisten tcp -screen 0 1280x1024x24 2>/dev/null)
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

number=""
read -r -t 30 -u "$report" number || true
if [ -z "$number" ]; then
    echo "with-display: the virtual display did not start" >&2
    exit 1
fi

export DISPLAY=":$number"
export QUALEN_TEST_DISPLAY="$DISPLAY"
status=0
"$@" || status=$?
exit "$status"
