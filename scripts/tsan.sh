#!/usr/bin/env bash
# Builds the VST3 and the tests with ThreadSanitizer in a folder of their own
# and runs the tests in which several threads meet: the audio thread, host
# automation threads, state save and restore from another thread, and the
# editor opened and closed on the message thread. Any data race fails the run.
#
#   scripts/tsan.sh                          # build folder: build-tsan
#   QUALEN_TSAN_BUILD_DIR=... scripts/tsan.sh
#   QUALEN_JOBS=2 scripts/tsan.sh            # fewer parallel compile jobs
#   scripts/tsan.sh --gtest_filter=...       # other tests instead
#
# scripts/tsan.supp lists the reports that come from inside the framework,
# each with its reason; none may name the instrument's own code.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
QUALEN_BUILD_DIR="${QUALEN_TSAN_BUILD_DIR:-$here/../build-tsan}"
source "$here/common.sh"

qualen_configure_sanitized thread

cmake --build "$QUALEN_BUILD_DIR" --target QualenTests --parallel "${QUALEN_JOBS:-$(qualen_jobs)}"

# The processor driven directly, as the standalone wrapper drives it.
in_process="ProcessorUnderLoad.AudioAutomationStateAndEditorAllAtOnce"
in_process+=":ParameterChanges.ChangesFromAnotherThread*"
in_process+=":EditorAccent.ChangesFromAnotherThread*"
in_process+=":EditorAccent.ChangesOnTheMessageThreadPostNoMessage"
in_process+=":Concurrency.*"

# The built VST3 loaded through the framework's VST3 host.
hosted="HostedPlugin.AutomationFromOtherThreads*"
hosted+=":HostedPlugin.EditorOpensAndClosesRepeatedlyWhileAudioRuns"

# The longest access history, so that the stack of an earlier access in a
# report can be restored: a suppression can match only the frames it sees.
options="suppressions=$QUALEN_ROOT/scripts/tsan.supp:halt_on_error=1:second_deadlock_stack=1:history_size=7"

# ThreadSanitizer needs the address layout it was built for; newer kernels
# randomise more of it than older sanitizer runtimes expect.
launcher=()
if command -v setarch >/dev/null 2>&1; then
    launcher=(setarch "$(uname -m)" -R)
fi

run() {
    TSAN_OPTIONS="$options:$1${TSAN_OPTIONS:+:$TSAN_OPTIONS}" \
        xvfb-run -a -s "-screen 0 1280x1024x24" "${launcher[@]}" ./QualenTests "${@:2}"
}

cd "$QUALEN_BUILD_DIR"
if [ "$#" -gt 0 ]; then
    run "detect_deadlocks=1" "$@"
    exit
fi

run "detect_deadlocks=1" --gtest_filter="$in_process"

# The framework's VST3 wrapper takes its message-manager lock on one thread
# and has the message thread release it. The lock-order detector cannot
# follow that: it counts each such lock as still held, and stops the run
# once a thread seems to hold 64. Races are still reported in this pass.
run "detect_deadlocks=0" --gtest_filter="$hosted"
