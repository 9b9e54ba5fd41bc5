#!/usr/bin/env bash
# Builds the player library (the public C API over the player core) to
# WebAssembly with Debian's emscripten:
#
#   bash web/build.sh            writes web/build/zqplayer.wasm
#
# The .wasm is a self-contained reactor with a handful of imports, which
# zqplayer.mjs supplies itself: the same file then loads in a page, in an
# AudioWorklet (where emscripten's own loader finds no environment it knows)
# and under node, without any generated JavaScript.
#
# The system libraries come from the cache Debian's package ships compiled
# (so a clean machine builds in seconds); ZQ_WEB_BUILD names the output
# folder. C++ exceptions are not caught in this build (that would need
# system libraries Debian does not ship): where the native library turns an
# exhausted allocator into an error value, the WebAssembly one traps, and
# zqplayer.mjs reports that as an out-of-memory error.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="${ZQ_WEB_BUILD:-$ROOT/web/build}"
mkdir -p "$OUT"
# emscripten 3.1.6 runs its JavaScript tools with Debian's acorn.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

command -v em++ >/dev/null || { echo "web/build.sh: em++ not found (apt-get install emscripten node-acorn)" >&2; exit 1; }

cd "$ROOT"
mapfile -t SOURCES < <(ls api/*.cpp platform/null_wave_out.cpp; find player -name '*.cpp' | sort)
# Every function the header declares, plus the allocator the JavaScript side
# uses for the buffers it shares with the library, and sbrk, whose break
# bounds the memory a handed-over instance must copy.
mapfile -t NAMES < <(grep -oE '\bzqp_[a-z0-9_]+\s*\(' include/zqplayer/zqplayer.h | sed -E 's/\s*\($//' | sort -u)
EXPORTS="$(printf '"_%s",' "${NAMES[@]}" malloc free sbrk)"
EXPORTS="[${EXPORTS%,}]"

# One object per source, so that a change rebuilds only its own file; two
# compilers at a time (ZQ_WEB_JOBS), as the rest of the build.
OBJ="$OUT/obj"
mkdir -p "$OBJ"
export ZQ_WEB_ROOT="$ROOT"
# The sinc table is computed at its first use rather than stored (see player/sinc_table.cpp).
COMPILE='em++ -std=c++20 -O3 -msimd128 -mbulk-memory -msse2 -DNDEBUG -DZQ_SINC_TABLE_COMPUTED -I"$ZQ_WEB_ROOT" -I"$ZQ_WEB_ROOT/include" -Wall -Wextra -Werror'
OBJECTS=()
TODO=()
for src in "${SOURCES[@]}"; do
    obj="$OBJ/${src//\//_}.o"
    OBJECTS+=("$obj")
    if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || \
       [ -n "$(find api player platform include -newer "$obj" -name '*.h' -print -quit)" ]; then
        TODO+=("$src" "$obj")
    fi
done
if [ ${#TODO[@]} -gt 0 ]; then
    printf '%s\n' "${TODO[@]}" | xargs -n 2 -P "${ZQ_WEB_JOBS:-2}" \
        sh -c "echo \"em++ \$1\" && exec $COMPILE -c \"\$1\" -o \"\$2\"" em++ ||
        { echo "web/build.sh: compiling failed" >&2; exit 1; }
fi

echo "linking $OUT/zqplayer.wasm"
em++ -O3 -msimd128 -mbulk-memory -msse2 "${OBJECTS[@]}" -o "$OUT/zqplayer.wasm" \
    --no-entry -sSTANDALONE_WASM=1 -sEXPORTED_FUNCTIONS="$EXPORTS" \
    -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=16MB -sMAXIMUM_MEMORY=1GB -sTOTAL_STACK=1MB \
    -sFILESYSTEM=0 -sERROR_ON_UNDEFINED_SYMBOLS=1
ls -l "$OUT/zqplayer.wasm"
