# Shared by the build scripts: set-up, then configure the build folder.
# Sourced, not run.

QUALEN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QUALEN_BUILD_DIR="${QUALEN_BUILD_DIR:-$QUALEN_ROOT/build}"

qualen_setup_and_configure() {
    local juce_dir
    juce_dir="$("$QUALEN_ROOT/scripts/setup.sh" | tail -n1)"

    local generator=()
    if command -v ninja >/dev/null 2>&1 && [ ! -f "$QUALEN_BUILD_DIR/Makefile" ]; then
        generator=(-G Ninja)
    fi

    # A user's own JUCE tree, given once with -DQUALEN_JUCE_DIR, stays in
    # the cache; otherwise the set-up step's tree is used.
    local juce_arg=()
    if ! grep -q '^QUALEN_JUCE_DIR:' "$QUALEN_BUILD_DIR/CMakeCache.txt" 2>/dev/null; then
        juce_arg=(-DQUALEN_JUCE_DIR="$juce_dir")
    fi

    cmake -S "$QUALEN_ROOT" -B "$QUALEN_BUILD_DIR" "${generator[@]}" "${juce_arg[@]}" "$@" >/dev/null
}

qualen_jobs() {
    nproc 2>/dev/null || echo 2
}

# Configures a build of the tests with the given sanitizers (a value for
# -fsanitize=) and any further compile flags, for the sanitizer scripts.
qualen_configure_sanitized() {
    local sanitizers="$1"
    shift
    local flags="-fsanitize=$sanitizers -fno-omit-frame-pointer${*:+ $*}"

    qualen_setup_and_configure \
        -DQUALEN_BUILD_TESTS=ON \
        -DQUALEN_BUILD_BENCHMARKS=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS="$flags" \
        -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=$sanitizers" \
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=$sanitizers" \
        -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=$sanitizers"
}
