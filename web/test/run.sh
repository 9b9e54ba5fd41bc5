#!/usr/bin/env bash
# The web stage of the test command: builds the WebAssembly library, writes
# the small fixture modules (a VATM song among them: the corpus has none),
# checks the TypeScript declarations against a small consumer, then runs the
# node tests against the native zqplay (the packed npm tarball among them)
# and the page's tests in headless Chromium. The last line reads "web: N
# passed, N failed".
#
#   bash web/test/run.sh [BUILD_DIR]     BUILD_DIR holds the native zqplay (default build)
#
# The corpus is the one the native tests read (ZQ_CORPUS_DIR in BUILD_DIR's
# CMake cache; ZQ_CORPUS overrides it); without it the stage fails rather
# than test less. The development tools (TypeScript, axe-core) come from
# web/package-lock.json: `npm ci` in web/ installs them.
#
# Without emscripten, node or Chromium it says so and skips (exit status 0).
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT"
BUILD="$(cd "${1:-build}" 2>/dev/null && pwd || echo "${1:-build}")"
OUT="${ZQ_WEB_BUILD:-$ROOT/web/build}"
CHROMIUM="${CHROMIUM:-/usr/bin/chromium}"
START=$SECONDS

missing=()
command -v em++ >/dev/null || missing+=(emscripten)
command -v node >/dev/null || missing+=(nodejs)
[ -x "$CHROMIUM" ] || missing+=(chromium)
if [ ${#missing[@]} -gt 0 ]; then
    echo "web: SKIPPED, not installed: ${missing[*]}"
    echo "web: 0 passed, 0 failed"
    exit 0
fi
if [ ! -x "$BUILD/zqplay" ]; then
    echo "web: $BUILD/zqplay is missing (the native build makes it)"
    echo "web: 0 passed, 1 failed"
    exit 1
fi

CORPUS="${ZQ_CORPUS:-$(sed -nE 's/^ZQ_CORPUS_DIR:PATH=(.*)$/\1/p' "$BUILD/CMakeCache.txt" 2>/dev/null)}"
if [ -z "$CORPUS" ] || ! compgen -G "$CORPUS/*/*.*" >/dev/null; then
    echo "web: no corpus at '${CORPUS:-(none: set ZQ_CORPUS or ZQ_CORPUS_DIR)}': the tests need the real modules"
    echo "web: 0 passed, 1 failed"
    exit 1
fi
if [ ! -x web/node_modules/.bin/tsc ] || [ ! -f web/node_modules/axe-core/axe.min.js ]; then
    if ! (cd web && npm ci --no-audit --no-fund >/dev/null); then
        echo "web: the development tools could not be installed (cd web && npm ci)"
        echo "web: 0 passed, 1 failed"
        exit 1
    fi
fi

if ! bash web/build.sh; then
    echo "web: 0 passed, 1 failed"
    exit 1
fi
BUILT=$SECONDS

# The fuzzer's seed writer writes one small module per format and variant.
FIXTURES="$OUT/fixtures"
rm -rf "$FIXTURES"
mkdir -p "$FIXTURES"
if ! ${CXX:-c++} -std=c++20 -O1 -I. fuzz/seed_writer.cpp fuzz/seed_{mod,s3m,xm,it,vatm}.cpp player/stream.cpp \
        -o "$OUT/seed_writer" || ! "$OUT/seed_writer" "$FIXTURES"; then
    echo "web: the fixture modules could not be written"
    echo "web: 0 passed, 1 failed"
    exit 1
fi
# It also writes call scripts for the library fuzzer in front of some of
# them; those inputs are no modules.
rm -f "$FIXTURES"/script*

LOG="$OUT/test.log"
ZQPLAY="$BUILD/zqplay" ZQ_CORPUS="$CORPUS" ZQ_WEB_FIXTURES="$FIXTURES" CHROMIUM="$CHROMIUM" ZQ_WEB_OUT="$OUT" \
    node --test --test-concurrency=1 web/test/node.test.mjs web/test/package.test.mjs web/test/browser.test.mjs \
    >"$LOG" 2>&1
STATUS=$?
grep -E '^not ok|^# (tests|pass|fail)' "$LOG"
[ $STATUS -ne 0 ] && { grep -B2 -A30 'not ok' "$LOG" | head -150; echo "(full log: $LOG)"; }

for f in "$OUT/zqplayer.wasm" web/zqplayer.mjs web/zqplayer-worklet.mjs web/zqplayer-node.mjs web/app.mjs; do
    printf 'web: %-28s %7d bytes, %6d gzipped\n' "$(basename "$f")" "$(stat -c %s "$f")" "$(gzip -9c "$f" | wc -c)"
done
PAGE=$(cat "$OUT/zqplayer.wasm" web/index.html web/app.mjs web/style.css web/favicon.svg web/zqplayer.mjs \
    web/zqplayer-node.mjs web/zqplayer-worklet.mjs | gzip -9c | wc -c)
echo "web: the whole page $PAGE bytes gzipped"
echo "web: build $((BUILT - START)) s, tests $((SECONDS - BUILT)) s"

passed="$(sed -nE 's/^# pass ([0-9]+)/\1/p' "$LOG" | tail -1)"
failed="$(sed -nE 's/^# fail ([0-9]+)/\1/p' "$LOG" | tail -1)"
[ -z "$passed" ] && { passed=0; failed=1; }
[ $STATUS -ne 0 ] && [ "${failed:-0}" -eq 0 ] && failed=1
echo "web: $passed passed, ${failed:-0} failed"
[ $STATUS -eq 0 ]
