#!/usr/bin/env bash
# Sets up the machine, builds the standalone app and starts it.
set -euo pipefail
source "$(dirname "$0")/common.sh"

qualen_setup_and_configure "$@"
cmake --build "$QUALEN_BUILD_DIR" --target Qualen_Standalone --parallel "$(qualen_jobs)"
exec "$QUALEN_BUILD_DIR/Qualen_artefacts/Release/Standalone/Qualen"
