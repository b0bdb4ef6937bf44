#!/usr/bin/env bash
# Installs everything the build needs, once. Safe to run again: each step
# checks first and does nothing when its result is already there.
#
#  - Debian packages for JUCE on Linux, the tests, the benchmarks and the
#    resource generators (installed only when missing);
#  - the JUCE 8.0.6 source tree, taken from Debian's source package through a
#    private apt configuration kept in the cache folder (the system's apt
#    sources are never touched and no binary package from that release is
#    installed);
#  - the body font, from its npm package.
#
# Prints nothing on stdout but the JUCE folder's path on its last line.
set -euo pipefail

CACHE_DIR="${QUALEN_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/qualen}"
JUCE_VERSION="8.0.6+ds-2"
JUCE_DIR="$CACHE_DIR/juce-8.0.6"

log() { echo "[setup] $*" >&2; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# ---------------------------------------------------------------------------
# Debian packages
# ---------------------------------------------------------------------------
PACKAGES=(
    build-essential cmake ninja-build pkg-config dpkg-dev ccache
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
    libxrandr-dev libxrender-dev libgl-dev
    zlib1g-dev libpng-dev libjpeg-dev libflac-dev libvorbis-dev libogg-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth
    python3 python3-pil python3-fonttools python3-xlib fonts-league-mono
    npm
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        # npm may come from elsewhere; accept any working npm
        if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
        missing+=("$p")
    fi
done
if [ "${#missing[@]}" -gt 0 ]; then
    log "installing: ${missing[*]}"
    as_root apt-get update -qq >&2
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

# ---------------------------------------------------------------------------
# JUCE source tree
# ---------------------------------------------------------------------------
archive_uri() {
    # The Debian archive the system already uses (not the security archive).
    local uri=""
    if compgen -G "/etc/apt/sources.list.d/*.sources" >/dev/null; then
        uri=$(grep -h '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}' \
              | grep -v -- '-security' | grep '/debian/\?$' | head -n1 || true)
    fi
    if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
        uri=$(grep -E '^deb(-src)?\s' /etc/apt/sources.list | awk '{for(i=2;i<=NF;i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' \
              | grep -v -- '-security' | head -n1 || true)
    fi
    echo "${uri%/}"
}

if [ -f "$JUCE_DIR/CMakeLists.txt" ] && [ -f "$JUCE_DIR/.qualen-ready" ]; then
    :
else
    log "fetching the JUCE $JUCE_VERSION source package"
    uri=$(archive_uri)
    if [ -z "$uri" ]; then
        echo "setup: no Debian archive found in the system's apt sources" >&2
        exit 1
    fi
    APT_DIR="$CACHE_DIR/apt"
    mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial" "$APT_DIR/etc/preferences.d" "$APT_DIR/src"
    echo "deb-src $uri trixie main" > "$APT_DIR/etc/sources.list"
    APT_OPTS=(
        -o "Dir::Etc::SourceList=$APT_DIR/etc/sources.list"
        -o "Dir::Etc::SourceParts=/dev/null"
        -o "Dir::Etc::Preferences=/dev/null"
        -o "Dir::Etc::PreferencesParts=$APT_DIR/etc/preferences.d"
        -o "Dir::State::Lists=$APT_DIR/lists"
        -o "Dir::Cache=$APT_DIR/cache"
        -o "APT::Sandbox::User=root"
        -o "Debug::NoLocking=1"
    )
    apt-get "${APT_OPTS[@]}" -qq update >&2
    rm -rf "$APT_DIR/src" && mkdir -p "$APT_DIR/src"
    (cd "$APT_DIR/src" && apt-get "${APT_OPTS[@]}" -qq source --download-only "juce=$JUCE_VERSION" >&2)
    dsc=$(ls "$APT_DIR/src"/juce_*.dsc | head -n1)
    rm -rf "$JUCE_DIR"
    dpkg-source --no-check -x "$dsc" "$JUCE_DIR" >&2
    touch "$JUCE_DIR/.qualen-ready"
fi

# ---------------------------------------------------------------------------
# Fonts. The body font comes from its npm package, which ships web formats
# only: it is unwrapped into a plain OpenType file. The title font comes from
# Debian's League Mono package.
# ---------------------------------------------------------------------------
FONT_DIR="$CACHE_DIR/fonts"
mkdir -p "$FONT_DIR"
if [ ! -f "$FONT_DIR/body.otf" ]; then
    log "fetching the body font"
    mkdir -p "$FONT_DIR/npm"
    (cd "$FONT_DIR/npm" && { [ -f package.json ] || echo '{"private":true}' > package.json; } \
        && npm install --silent --no-audit --no-fund @fontsource/syne-mono@5 >&2)
    pkg="$FONT_DIR/npm/node_modules/@fontsource/syne-mono"
    /usr/bin/python3 - "$pkg/files/syne-mono-latin-400-normal.woff" "$FONT_DIR/body.otf.tmp" <<'PY' >&2
import sys
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[1])
font.flavor = None
font.save(sys.argv[2])
PY
    cp "$pkg/LICENSE" "$FONT_DIR/body-LICENSE"
    mv "$FONT_DIR/body.otf.tmp" "$FONT_DIR/body.otf"
fi
if [ ! -f "$FONT_DIR/title.otf" ]; then
    cp /usr/share/fonts/opentype/league-mono/LeagueMono-Regular.otf "$FONT_DIR/title.otf.tmp"
    cp /usr/share/doc/fonts-league-mono/copyright "$FONT_DIR/title-LICENSE"
    mv "$FONT_DIR/title.otf.tmp" "$FONT_DIR/title.otf"
fi

echo "$JUCE_DIR"
