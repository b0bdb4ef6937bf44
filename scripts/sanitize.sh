#!/usr/bin/env bash
# Builds the VST3, the standalone app and the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in a folder of their own, and runs the whole test
# suite. Any memory error, leak or undefined behaviour fails the run.
#
#   scripts/sanitize.sh                  # build folder: build-asan
#   QUALEN_ASAN_BUILD_DIR=... scripts/sanitize.sh
#   QUALEN_JOBS=2 scripts/sanitize.sh    # fewer parallel compile jobs
#
# Extra arguments go to QualenTests (for example --gtest_filter=Hosted*);
# without them the suite runs through ctest, as scripts/test.sh runs it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
QUALEN_BUILD_DIR="${QUALEN_ASAN_BUILD_DIR:-$here/../build-asan}"
source "$here/common.sh"

qualen_configure_sanitized address,undefined -fno-sanitize-recover=undefined

cmake --build "$QUALEN_BUILD_DIR" --parallel "${QUALEN_JOBS:-$(qualen_jobs)}"

# The standalone app and the hosted plug-in run inside the same sanitizers
# (the test suite starts the one and loads the other).
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:strict_init_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

cd "$QUALEN_BUILD_DIR"
if [ "$#" -gt 0 ]; then
    exec "$QUALEN_ROOT/scripts/with-display.sh" ./QualenTests "$@"
fi
# One test case at a time: each runs several times slower here than in the
# normal build, and some measure their output while other threads run.
"$QUALEN_ROOT/scripts/with-display.sh" ctest --output-on-failure
