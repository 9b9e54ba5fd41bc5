#!/usr/bin/env bash
# Without a display the intro says so in one line on standard error, naming
# the cause (DISPLAY unset, or its server out of reach), and exits with 1;
# nothing else (a display library's own complaint) comes before it.
# Usage: no_display_test.sh ZOLQUENTTRO
set -u
INTRO="$1"
FAILURES=0
fail() { echo "FAIL: $*"; FAILURES=$((FAILURES + 1)); }

# CASE: a name, then the environment; WANT: what the one line must contain.
check() {
    local name="$1" want="$2" err status
    shift 2
    # Leak reports off, as for every intro run in these tests: SDL's video
    # start-up leaves a block of libdbus behind, which is not the intro's.
    err="$(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
        "$@" "$INTRO" 2>&1 > /dev/null)"
    status=$?
    [ "$status" = 1 ] || fail "$name: exit status $status"
    [ "$(wc -l <<< "$err")" = 1 ] || fail "$name: not one line: $err"
    grep -qF "$want" <<< "$err" && echo "ok: $name: $err" || fail "$name: '$err' does not say '$want'"
}

check "nothing set" "DISPLAY is not set"
check "server out of reach" "the X server at DISPLAY=:65000 cannot be reached" DISPLAY=:65000
check "neither server" "and the Wayland compositor at WAYLAND_DISPLAY=zq-none" \
    DISPLAY=:65000 WAYLAND_DISPLAY=zq-none XDG_RUNTIME_DIR=/nonexistent
echo "$FAILURES failure(s)"
[ "$FAILURES" = 0 ]
