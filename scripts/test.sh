#!/usr/bin/env bash
# The whole test suite, as CI runs it (bash scripts/test.sh):
#   1. normal build, warnings as errors, ctest; then the WebAssembly build and its
#      node and headless Chromium tests against that build (web/test/run.sh).
#      The builds of steps 2, 3 and 4 run meanwhile at low priority.
#   2. AddressSanitizer + UndefinedBehaviorSanitizer build, ctest (stops at the first report)
#   3. clang libFuzzer build of the fuzzers: replay the seeds (the module
#      corpus, the fixture modules, fuzz/regressions) through load-and-play
#      and through the library, then short bounded sessions: load only (fast,
#      deep into the loaders) beside load and play, then the library's
#   4. the unit tests built without SDL (-DZQ_SDL=OFF), as a build without
#      SDL's development files gets them: a different set of test files lands
#      in each unity batch there, so helpers that clash between two files
#      show up here first. Built only, at the lowest priority; its tests are
#      the normal build's minus the platform and zqplay ones.
# Everything runs even when an earlier step fails; the exit status is non-zero
# if anything failed. The last line reads "N passed, N failed": the ctest
# results of both builds, with a failed build or fuzz step counted as one failure.
#
# ZQ_BUILD_PREFIX names the build directories (default: build, build-asan, build-fuzz);
# ZQ_FUZZ_SECONDS: the two load fuzz sessions share it, side by side (default 50: 25 s each).
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

bash scripts/run.sh --install-only || exit 1

PREFIX="${ZQ_BUILD_PREFIX:-build}"
JOBS=2
# ctest runs one more test than there are cores: the X and terminal tests
# spend most of their time waiting for a server or a key, not computing.
CTEST_JOBS=$((JOBS + 1))
# Line tables only: every sanitizer report and crash still names file:line,
# and the builds spend about a third less time writing debug information.
LINE_TABLES=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
             "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
FUZZ_SECONDS="${ZQ_FUZZ_SECONDS:-50}"
# Per test, in seconds: a hang fails its test instead of stalling the run.
# The slowest test takes about a minute in the normal build and two in the
# sanitizer build; the X tests set their own limits.
TEST_TIMEOUT=300
ASAN_TEST_TIMEOUT=600
CORPUS="$ROOT/../shared/corpus"

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
# The robustness sweeps load and free whole songs thousands of times; a 32 MB
# quarantine still holds everything the previous load freed (so stale pointers
# into the last song are caught) without the default 256 MB of page churn.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1:quarantine_size_mb=32"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

PASSED=0
FAILED=0
START=$SECONDS

stage() { echo; echo "== $1 ($((SECONDS - START)) s)"; }

# ctest with a per-test time limit, adding its counts to the totals.
run_ctest() {
    local dir="$1" timeout="$2" log
    log="$(mktemp)"
    ctest --test-dir "$dir" -j"$CTEST_JOBS" --timeout "$timeout" --output-on-failure 2>&1 | tee "$log"
    local line total failed
    line="$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)"
    rm -f "$log"
    if [ -z "$line" ]; then
        echo "!! ctest in $dir gave no result"
        FAILED=$((FAILED + 1))
        return
    fi
    failed="$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")"
    total="$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")"
    PASSED=$((PASSED + total - failed))
    FAILED=$((FAILED + failed))
}

# Configure and build one directory (all targets, or those named in TARGETS);
# a failure counts as one failed test.
build() {
    local dir="$1"
    shift
    local targets=()
    [ -n "${TARGETS:-}" ] && targets=(--target $TARGETS)
    # Ninja for a new directory; one configured before keeps its generator.
    local generator=()
    [ -f "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
    if cmake -S . -B "$dir" "${generator[@]}" "$@" && cmake --build "$dir" -j"$JOBS" "${targets[@]}"; then
        return 0
    fi
    echo "!! build in $dir failed"
    FAILED=$((FAILED + 1))
    return 1
}

stage "normal build ($PREFIX)"
NORMAL_BUILT=0
build "$PREFIX" -DZQ_WERROR=ON "${LINE_TABLES[@]}" && NORMAL_BUILT=1

# The sanitizer and fuzz builds need only the compilers: they start now, at
# low priority, beside the normal build's tests and the web stage, which
# spend much of their time waiting for X servers, terminals and browsers.
# Each writes its exit status to a file; their output is shown when they end.
FUZZ="$PREFIX-fuzz"
FUZZ_TARGETS="zq_load_fuzzer zq_load_only_fuzzer zq_api_fuzzer"
compgen -G "tests/support/*_writer.h" >/dev/null && FUZZ_TARGETS="$FUZZ_TARGETS zq_seed_writer"
ASAN_LOG="$(mktemp)"
FUZZ_LOG="$(mktemp)"
rm -f "$PREFIX-asan.status" "$FUZZ.status"
(
    renice -n 15 "$BASHPID" >/dev/null
    build "$PREFIX-asan" -DZQ_WERROR=ON -DZQ_SANITIZE=ON "${LINE_TABLES[@]}" >"$ASAN_LOG" 2>&1
    echo $? >"$PREFIX-asan.status"
    CC=clang CXX=clang++ TARGETS="$FUZZ_TARGETS" build "$FUZZ" -DZQ_FUZZ=ON -DZQ_TESTS=OFF -DZQ_SDL=OFF \
        -DZQ_WERROR=ON >"$FUZZ_LOG" 2>&1
    echo $? >"$FUZZ.status"
) &
BACKGROUND=$!

# Unoptimised and without debug information: only whether it compiles and
# links matters, and that is what takes the time.
NOSDL="$PREFIX-nosdl"
NOSDL_LOG="$(mktemp)"
rm -f "$NOSDL.status"
(
    renice -n 19 "$BASHPID" >/dev/null
    TARGETS=zq_tests build "$NOSDL" -DZQ_SDL=OFF -DZQ_TESTS=ON -DZQ_WERROR=ON -DCMAKE_BUILD_TYPE=Debug \
        "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g0" "-DCMAKE_C_FLAGS_DEBUG=-O0 -g0" >"$NOSDL_LOG" 2>&1
    echo $? >"$NOSDL.status"
) &
NOSDL_BACKGROUND=$!

if [ "$NORMAL_BUILT" = 1 ]; then
    stage "tests ($PREFIX)"
    run_ctest "$PREFIX" "$TEST_TIMEOUT"
fi

# The browser build (web/): the WebAssembly library against this build's
# zqplay under node, and the page in headless Chromium; its tests count here.
stage "web: WebAssembly build, node and Chromium tests"
WEB_LOG="$(mktemp)"
bash web/test/run.sh "$PREFIX" 2>&1 | tee "$WEB_LOG"
WEB_LINE="$(grep -E '^web: [0-9]+ passed, [0-9]+ failed' "$WEB_LOG" | tail -1)"
PASSED=$((PASSED + $(sed -E 's/^web: ([0-9]+) passed.*/\1/' <<<"${WEB_LINE:-web: 0 passed}")))
FAILED=$((FAILED + $(sed -E 's/.* ([0-9]+) failed$/\1/' <<<"${WEB_LINE:-web: 0 passed, 1 failed}")))
rm -f "$WEB_LOG"

# The sanitizer tests start as soon as their build is done; the fuzz build
# goes on beside them.
stage "sanitizer build ($PREFIX-asan; started after the normal build)"
while [ ! -f "$PREFIX-asan.status" ] && kill -0 "$BACKGROUND" 2>/dev/null; do sleep 1; done
cat "$ASAN_LOG"
rm -f "$ASAN_LOG"
# A build that failed, or never said how it ended, counts as one failure.
built() {
    if [ "$(cat "$1.status" 2>/dev/null)" = 0 ]; then return 0; fi
    echo "!! build in $1 failed"
    FAILED=$((FAILED + 1))
    return 1
}

if built "$PREFIX-asan"; then
    stage "tests ($PREFIX-asan)"
    run_ctest "$PREFIX-asan" "$ASAN_TEST_TIMEOUT"
fi

stage "fuzz build ($FUZZ)"
wait "$BACKGROUND"
cat "$FUZZ_LOG"
rm -f "$FUZZ_LOG"
if built "$FUZZ"; then
    # The seeds live in the build directory only: the corpus is read in place
    # and never copied into the repository.
    rm -rf "$FUZZ/seeds"
    mkdir -p "$FUZZ/seeds" "$FUZZ/work" "$FUZZ/crashes"
    [ -x "$FUZZ/fuzz/zq_seed_writer" ] && "$FUZZ/fuzz/zq_seed_writer" "$FUZZ/seeds"
    for f in "$CORPUS"/*/* fuzz/regressions/*; do
        [ -f "$f" ] || continue
        case "$f" in *.md) continue ;; esac
        cp "$f" "$FUZZ/seeds/$(basename "$(dirname "$f")")--$(basename "$f")"
    done

    # Every fuzzer run is one process on one core: two run side by side.
    # A replay: fuzzer, log name; every seed once.
    fuzz_replay() {
        "$FUZZ/fuzz/$1" -rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=30 "$FUZZ"/seeds/* >"$FUZZ/$2.log" 2>&1
    }
    # A session: fuzzer, seconds, its own working corpus (the fast target's
    # finds would cost the slow one its whole session to replay), and the
    # longest input it makes (default 64 KB).
    fuzz_session() {
        mkdir -p "$FUZZ/$3"
        "$FUZZ/fuzz/$1" -max_total_time="$2" -max_len="${4:-65536}" -rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=10 \
            -print_final_stats=1 -artifact_prefix="$FUZZ/crashes/" "$FUZZ/$3" "$FUZZ/seeds" >"$FUZZ/$1.log" 2>&1
    }
    # Says how a run ended: log name, its exit status, what a failure means.
    fuzz_report() {
        if [ "$2" -ne 0 ]; then
            tail -60 "$FUZZ/$1.log"
            echo "!! $3 (full log: $FUZZ/$1.log)"
            FAILED=$((FAILED + 1))
        else
            grep -E "^(Done|stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb)" "$FUZZ/$1.log" || true
        fi
    }

    stage "fuzz: replaying $(ls "$FUZZ/seeds" | wc -l) seeds through load-and-play and through the library"
    fuzz_replay zq_load_fuzzer replay & A=$!
    fuzz_replay zq_api_fuzzer api-replay & B=$!
    wait $A; RA=$?; wait $B; RB=$?
    fuzz_report replay $RA "a seed or regression input failed"
    fuzz_report api-replay $RB "a seed failed through the library"

    FOUND="the fuzzer found a problem; the input is in $FUZZ/crashes/ (add it to fuzz/regressions/)"
    LOAD_ONLY_SECONDS=$((FUZZ_SECONDS / 2))
    stage "fuzz: ${LOAD_ONLY_SECONDS} s of zq_load_only_fuzzer beside $((FUZZ_SECONDS - LOAD_ONLY_SECONDS)) s of zq_load_fuzzer"
    # Inputs of up to 8 KB: every header, order list, instrument and pattern
    # layout fits, a cut-off real module still reaches each loader's deeper
    # branches, and the session runs about four times as many inputs (and
    # covers more branches) as with 64 KB.
    fuzz_session zq_load_only_fuzzer "$LOAD_ONLY_SECONDS" work-load-only 8192 & A=$!
    fuzz_session zq_load_fuzzer "$((FUZZ_SECONDS - LOAD_ONLY_SECONDS))" work & B=$!
    wait $A; RA=$?; wait $B; RB=$?
    fuzz_report zq_load_only_fuzzer $RA "$FOUND"
    fuzz_report zq_load_fuzzer $RB "$FOUND"

    # The public library's fuzzer: the same seeds, a shorter session.
    API_FUZZ_SECONDS="${ZQ_API_FUZZ_SECONDS:-20}"
    stage "fuzz: ${API_FUZZ_SECONDS} s of zq_api_fuzzer"
    fuzz_session zq_api_fuzzer "$API_FUZZ_SECONDS" work-api
    fuzz_report zq_api_fuzzer $? "$FOUND"
fi

stage "build without SDL ($NOSDL)"
wait "$NOSDL_BACKGROUND"
# Its log only when it failed: a passing build says nothing worth reading.
if ! built "$NOSDL"; then tail -60 "$NOSDL_LOG"; fi
rm -f "$NOSDL_LOG"

echo
echo "== finished in $((SECONDS - START)) s"
echo "$PASSED passed, $FAILED failed"
[ "$FAILED" -eq 0 ]
