#!/usr/bin/env bash
# Installs what the build needs (only what is missing), builds the intro and
# starts it.
#
#   bash scripts/run.sh                 install, build, run
#   bash scripts/run.sh --install-only  just install what is missing (used by test.sh)
#
# ZQ_BUILD_PREFIX names the build directory (default: build).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

# Debian 12 packages: compilers, CMake, SDL2, libsndfile (zqplay render's
# WAV, FLAC, Ogg and Opus output), GoogleTest/GoogleMock, Google
# Benchmark, libFuzzer (clang's runtime), and for the intro's tests a virtual
# X server, an X server on the dummy video driver (a display whose mode can
# really be switched), the X tools that look at windows and modes, and the X
# libraries the tests' own window probe is built with (named here: without
# them the cursor and close-button checks silently drop out).
PACKAGES=(build-essential cmake ninja-build pkg-config clang libclang-rt-dev
          libsdl2-dev libsndfile1-dev libgtest-dev libgmock-dev libbenchmark-dev python3
          xvfb xserver-xorg-core xserver-xorg-video-dummy
          x11-utils x11-apps x11-xserver-utils xdotool libx11-dev libxfixes-dev
          xfonts-base)  # the X server's core fonts: SDL's X11 message boxes draw text with them

install_missing() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "== installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "run as root (or install sudo) to install: ${missing[*]}" >&2; exit 1; }
        sudo=(sudo)
    fi
    # sudo starts from a clean environment: the setting goes through env.
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

install_missing

# The browser build and its tests (web/): emscripten with the acorn it runs
# on, node, and Chromium for the page's tests. Wanted, not required: without
# them the test command skips the web stage and says so.
PACKAGES=(emscripten node-acorn nodejs chromium)
(install_missing) || echo "!! could not install ${PACKAGES[*]}: the web build and its tests will be skipped" >&2

[ "${1:-}" = "--install-only" ] && exit 0

BUILD="${ZQ_BUILD_PREFIX:-build}"
# Ninja for a new build directory; one configured before keeps its generator
# (CMake refuses to switch, and building works with any).
GENERATOR=()
[ -f "$BUILD/CMakeCache.txt" ] || GENERATOR=(-G Ninja)
cmake -S . -B "$BUILD" "${GENERATOR[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Only the intro: the test suite is scripts/test.sh's business.
cmake --build "$BUILD" -j"$(nproc)" --target zolquenttro

# A name with a slash runs as it is, relative or absolute.
exec "$BUILD/zolquenttro"
