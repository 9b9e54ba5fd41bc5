#!/usr/bin/env bash
# The install test: installs the build into a temporary prefix, builds an
# outside C program against it through pkg-config and another through
# find_package(zqplayer CONFIG), runs both on a module and wants their WAV
# files equal to what the installed zqplay renders.
# usage: install_test.sh BUILD_DIR MODULE [EXTRA_COMPILER_FLAGS]
set -euo pipefail
BUILD="$1"
MODULE="$2"
EXTRA="${3:-}"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
PREFIX="$WORK/prefix"

cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log"
for f in include/zqplayer/zqplayer.h include/zqplayer/zqplayer.hpp bin/zqplay; do
    [ -e "$PREFIX/$f" ] || { echo "not installed: $f"; exit 1; }
done
PC="$(find "$PREFIX" -name zqplayer.pc | head -1)"
[ -n "$PC" ] || { echo "no zqplayer.pc installed"; exit 1; }
LIBDIR="$(dirname "$(dirname "$PC")")"
ls "$LIBDIR"/libzqplayer.so.1 "$LIBDIR"/libzqplayer.a >/dev/null

# pkg-config, as a Makefile would use it.
export PKG_CONFIG_PATH="$LIBDIR/pkgconfig"
# shellcheck disable=SC2046,SC2086
cc -std=c89 -Wall -Wextra -Werror $EXTRA "$HERE/consumer/consumer.c" -o "$WORK/by_pkgconfig" \
    $(pkg-config --cflags --libs zqplayer) -Wl,-rpath,"$LIBDIR"

# find_package, as a CMake project would.
cmake -S "$HERE/consumer" -B "$WORK/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$PREFIX" \
    -DCMAKE_C_FLAGS="$EXTRA" -DCMAKE_EXE_LINKER_FLAGS="$EXTRA" >"$WORK/configure.log"
cmake --build "$WORK/cmake-build" >"$WORK/build.log"

"$PREFIX/bin/zqplay" render -o "$WORK/zqplay.wav" "$MODULE"
"$WORK/by_pkgconfig" "$MODULE" "$WORK/pkgconfig.wav"
"$WORK/cmake-build/consumer" "$MODULE" "$WORK/cmake.wav"
cmp "$WORK/zqplay.wav" "$WORK/pkgconfig.wav"
cmp "$WORK/zqplay.wav" "$WORK/cmake.wav"
echo "install test: $(stat -c %s "$WORK/zqplay.wav") bytes equal from zqplay, pkg-config and find_package"
