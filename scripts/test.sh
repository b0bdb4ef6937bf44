#!/usr/bin/env bash
# Sets up the machine, builds the VST3, the standalone app and the tests, and
# runs every test. Exits non-zero on any failure.
set -euo pipefail
source "$(dirname "$0")/common.sh"

qualen_setup_and_configure -DQUALEN_BUILD_TESTS=ON "$@"
cmake --build "$QUALEN_BUILD_DIR" --parallel "$(qualen_jobs)"
cd "$QUALEN_BUILD_DIR"
# ctest runs each test case as a process of its own, several at a time, all
# on one virtual display started here for the whole run.
"$QUALEN_ROOT/scripts/with-display.sh" ctest --output-on-failure --parallel "$(qualen_jobs)"
