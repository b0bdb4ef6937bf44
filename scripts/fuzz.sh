#!/usr/bin/env bash
# Fuzzes the saved-state restore and the factory preset list. Builds the two
# libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# (the whole framework and the instrument's code included) in a folder of
# their own, writes the seed inputs, and runs each target for the given time.
# Exits non-zero when a target crashes, breaks one of its checks, triggers a
# sanitizer report or a leak, or takes longer than the time-out on one input.
#
#   scripts/fuzz.sh                  # 60 s per target, build folder build-fuzz
#   scripts/fuzz.sh 300              # 300 s per target
#   scripts/fuzz.sh 60 state         # one target: state or presets
#   QUALEN_FUZZ_BUILD_DIR=...        # another build folder
#   QUALEN_FUZZ_TIMEOUT=10           # seconds one input may take (default 10)
#   QUALEN_JOBS=2                    # fewer parallel compile jobs
#
# The corpus grows in <build folder>/fuzz/corpus/ from run to run. A failing
# input is kept in <build folder>/fuzz/artifacts/; run the target on that
# file alone to reproduce it, e.g. build-fuzz/QualenStateFuzzer <file>.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
QUALEN_BUILD_DIR="${QUALEN_FUZZ_BUILD_DIR:-$here/../build-fuzz}"
source "$here/common.sh"

seconds="${1:-60}"
shift || true
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(state presets)
timeout="${QUALEN_FUZZ_TIMEOUT:-10}"

log() { echo "[fuzz] $*" >&2; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# clang and its runtime libraries (libFuzzer and the sanitizers), from
# Debian, installed only when missing.
if ! installed clang; then
    log "installing clang"
    as_root apt-get update -qq >&2
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang >&2
fi
clang_major="$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n1)"
runtime="libclang-rt-$clang_major-dev"
if ! installed "$runtime"; then
    log "installing $runtime"
    as_root apt-get update -qq >&2
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$runtime" >&2
fi

# The shared code gets the sanitizers and libFuzzer's coverage
# instrumentation; the fuzz targets add libFuzzer itself (CMakeLists.txt).
# Undefined behaviour is reported through the recoverable handlers, so that
# the suppressions in tests/fuzz/ubsan.supp apply; halt_on_error below still
# ends the run at the first report.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer"
link_flags="-fsanitize=address,undefined"

log "configuring $QUALEN_BUILD_DIR"
qualen_setup_and_configure \
    -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUALEN_BUILD_TESTS=OFF \
    -DQUALEN_BUILD_BENCHMARKS=OFF \
    -DQUALEN_BUILD_FUZZERS=ON \
    -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$link_flags"

log "building"
cmake --build "$QUALEN_BUILD_DIR" --parallel "${QUALEN_JOBS:-$(qualen_jobs)}" \
    --target QualenStateFuzzer QualenPresetListFuzzer QualenFuzzSeeds

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$QUALEN_ROOT/tests/fuzz/ubsan.supp${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

work="$QUALEN_BUILD_DIR/fuzz"
mkdir -p "$work/artifacts"
rm -rf "$work/seeds"
"$QUALEN_BUILD_DIR/QualenFuzzSeeds" "$work/seeds"

status=0
summary=()
for target in "${targets[@]}"; do
    case "$target" in
        state)   binary=QualenStateFuzzer;      seeds=state;   extra=(-max_len=16384 "-dict=$QUALEN_ROOT/tests/fuzz/state.dict") ;;
        presets) binary=QualenPresetListFuzzer; seeds=presets; extra=(-max_len=4096) ;;
        *) echo "fuzz: unknown target '$target' (state or presets)" >&2; exit 2 ;;
    esac

    corpus="$work/corpus/$target"
    mkdir -p "$corpus"
    output="$work/$target.log"
    log "running $binary for $seconds s (log: $output)"

    # Checking every input for leaks as it runs would cost two thirds of the
    # speed, because the framework's string pool makes almost every input
    # look like one. The timed run leaves that to the leak check at exit;
    # then each input of the corpus runs once more with its own leak check,
    # so that a leaking input is kept like a crashing one.
    rc=0
    "$QUALEN_BUILD_DIR/$binary" "${extra[@]}" \
        -max_total_time="$seconds" -timeout="$timeout" -detect_leaks=0 -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/$target-" \
        "$corpus" "$work/seeds/$seeds" >"$output" 2>&1 || rc=$?
    if [ "$rc" -eq 0 ]; then
        "$QUALEN_BUILD_DIR/$binary" "${extra[@]}" \
            -runs=0 -timeout="$timeout" -detect_leaks=1 \
            -artifact_prefix="$work/artifacts/$target-" \
            "$corpus" >"$output.leaks" 2>&1 || { rc=$?; cat "$output.leaks" >>"$output"; }
    fi

    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$output" | tail -n1)"
    speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$output" | tail -n1)"
    last="$(grep -E '^#[0-9]+' "$output" | tail -n1 || true)"
    cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")"
    ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")"
    size="$(find "$corpus" -type f | wc -l)"
    line="$target: ${execs:-?} runs (${speed:-?}/s), coverage ${cov:-?} edges, ${ft:-?} features, corpus $size inputs"

    if [ "$rc" -ne 0 ]; then
        status=1
        line="$line: FAILED (exit $rc)"
        grep -E "ERROR: |SUMMARY: |broken invariant|runtime error|Test unit written" "$output" >&2 || tail -n 40 "$output" >&2
    fi
    summary+=("$line")
done

printf '%s\n' "${summary[@]}"
exit "$status"
