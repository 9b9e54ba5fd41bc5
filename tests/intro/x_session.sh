# Shared by the intro's X tests (sourced): a private X server, the intro
# started in it, windows found by name, keys pressed as a hand presses them,
# the exit awaited. Each function reports through pass/fail; FAILURES counts.
# The caller sets INTRO (the program) before starting it.
#
# Nothing here waits a fixed time for something to happen: every wait polls
# for its condition up to a generous limit (LIMIT_S), so that a machine busy
# with other builds only makes the tests slower, never makes them fail.

SKIP=77
FAILURES=0
LIMIT_S=60
WORK="$(mktemp -d)"
XSERVER_PID=""
INTRO_PID=""
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

cleanup() {
    [ -n "$INTRO_PID" ] && kill "$INTRO_PID" 2> /dev/null
    [ -n "$XSERVER_PID" ] && kill "$XSERVER_PID" 2> /dev/null
    wait 2> /dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; FAILURES=$((FAILURES + 1)); }
pass() { echo "ok: $*"; }
now_ns() { date +%s%N; }
# True until LIMIT_S seconds have passed since the time (ns) given.
within_limit() { [ $(($(now_ns) - $1)) -lt $((LIMIT_S * 1000000000)) ]; }

# Exits with SKIP, naming what is missing, unless every tool given is there.
require_tools() {
    local missing=()
    for tool in "$@"; do
        command -v "$tool" > /dev/null 2>&1 || missing+=("$tool")
    done
    if [ "${#missing[@]}" -gt 0 ]; then
        echo "SKIPPED: this test needs ${missing[*]} (see the packages in scripts/run.sh)"
        exit "$SKIP"
    fi
}

# Display numbers: spread by process id and counted up within a session,
# not taken from 0 up. A number taken from 0 up is handed to the next server
# as soon as a server exiting in a parallel test gives it back, and that one
# may still remove its socket after the new server made its own, leaving the
# new display unreachable.
NEXT_DISPLAY=$((20 + $$ % 900))

# True once the server started last says it is ready (its display number on
# descriptor 3) and answers; false when it exits first (its number is taken).
wait_for_display() {
    local number="" from
    from=$(now_ns)
    while within_limit "$from"; do
        number="$(head -1 "$WORK/display" 2> /dev/null)"
        [ -n "$number" ] && break
        kill -0 "$XSERVER_PID" 2> /dev/null || return 1
        sleep 0.1
    done
    [ -n "$number" ] && DISPLAY=":$number" xprop -root > /dev/null 2>&1 || return 1
    export DISPLAY=":$number"
}

# Runs an X server (its command and options) on the next free display number.
start_x_server() {
    local tries
    for tries in 1 2 3 4 5 6 7 8 9 10; do
        : > "$WORK/display"
        "$@" ":$NEXT_DISPLAY" -displayfd 3 3> "$WORK/display" > "$WORK/xserver.log" 2>&1 &
        XSERVER_PID=$!
        NEXT_DISPLAY=$((NEXT_DISPLAY + 1))
        wait_for_display && return 0
        kill "$XSERVER_PID" 2> /dev/null
        wait "$XSERVER_PID" 2> /dev/null
    done
    echo "the X server did not start:"
    cat "$WORK/xserver.log"
    exit 1
}

# Xvfb with one screen of W x H: its only mode is that size. Without
# -noreset the server resets whenever its last client leaves (the intro
# exiting, say), and a probe connecting during that reset is refused.
start_xvfb() {
    start_x_server Xvfb -screen 0 "${1}x${2}x24" -nolisten tcp -noreset
}

# A real X server on the dummy video driver, whose display offers 640 x 400
# among its modes and starts in 1024 x 768: the display-mode switch is real.
start_xorg_dummy() {
    local from
    mkdir -p "$WORK/xorg.conf.d"
    cat > "$WORK/xorg.conf" << 'EOF'
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoAddGPU" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "card"
    Driver "dummy"
    VideoRam 16384
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-100.0
    VertRefresh 5.0-200.0
    Modeline "1024x768" 65.00 1024 1048 1184 1344 768 771 777 806 -hsync -vsync
    Modeline "640x400" 25.18 640 656 752 800 400 412 414 449 -hsync +vsync
EndSection
Section "Screen"
    Identifier "screen"
    Device "card"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Modes "1024x768" "640x400"
        Virtual 1024 768
    EndSubSection
EndSection
EOF
    start_x_server Xorg -config "$WORK/xorg.conf" -configdir "$WORK/xorg.conf.d" -logfile "$WORK/xorg.log" -noreset \
        -nolisten tcp
    # The server takes a moment to set its first mode after it answers.
    from=$(now_ns)
    while [ "$(current_mode)" != 1024x768 ] && within_limit "$from"; do sleep 0.1; done
}

# The current mode of the first connected output, as "WxH".
current_mode() { xrandr 2> /dev/null | awk '/\*/ { print $1; exit }'; }

# Starts the intro with the given environment assignments added; its output
# goes to $WORK/intro.log, its standard error to $WORK/intro.err. In a sanitizer build the X and GL libraries' own
# never-freed blocks would turn the exit status into a leak report; these
# tests are about the window.
start_intro() {
    INTRO_START_NS=$(now_ns)
    env ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" SDL_VIDEODRIVER=x11 "$@" "$INTRO" \
        > "$WORK/intro.log" 2> "$WORK/intro.err" &
    INTRO_PID=$!
}

# Prints the id of the first window whose name matches REGEX (extra xdotool
# search options may come first), waiting up to LIMIT_S; prints nothing if
# the intro ends or nothing appears.
wait_for_window() {
    local wid="" from
    from=$(now_ns)
    while within_limit "$from"; do
        wid="$(xdotool search "$@" 2> /dev/null | head -1)"
        [ -n "$wid" ] && break
        kill -0 "$INTRO_PID" 2> /dev/null || break
        sleep 0.05
    done
    echo "$wid"
}

# Prints the id of the dialog box (a message box) whose title is TITLE, once
# it is on screen, waiting up to LIMIT_S; prints nothing if the intro ends or
# none appears. The title is read from _NET_WM_NAME: SDL's boxes give WM_NAME
# a type that xdotool cannot decode, so a name search does not find them.
wait_for_dialog() {
    local title="$1" w props name from
    from=$(now_ns)
    while within_limit "$from"; do
        for w in $(xwininfo -root -children 2> /dev/null | awk '/^ +0x/ { print $1 }'); do
            props="$(xprop -id "$w" _NET_WM_WINDOW_TYPE _NET_WM_NAME 2> /dev/null)"
            grep -q _NET_WM_WINDOW_TYPE_DIALOG <<< "$props" || continue
            name="$(sed -n 's/^_NET_WM_NAME([^)]*) = *//p' <<< "$props")"
            [ "$name" = "\"$title\"" ] || { [ -z "$title" ] && [ -z "$name" ]; } || continue
            xwininfo -id "$w" 2> /dev/null | grep -q 'Map State: IsViewable' || continue
            echo "$w"
            return
        done
        kill -0 "$INTRO_PID" 2> /dev/null || return
        sleep 0.05
    done
}

# Focuses WINDOW and, once it has the focus, presses KEY as a hand does:
# down, a tenth of a second, up.
press_key() {
    local from
    from=$(now_ns)
    while within_limit "$from"; do
        xdotool windowfocus "$1" 2> /dev/null
        [ "$(xdotool getwindowfocus 2> /dev/null)" = "$(($1))" ] && break
        sleep 0.05
    done
    xdotool keydown "$2"
    sleep 0.1
    xdotool keyup "$2"
}

# Waits up to MS milliseconds for the intro to end; sets EXIT_STATUS (empty
# if it is still running) and WAITED_MS.
wait_for_exit() {
    local from deadline
    from=$(now_ns)
    deadline=$((from + $1 * 1000000))
    EXIT_STATUS=""
    while :; do
        if ! kill -0 "$INTRO_PID" 2> /dev/null; then
            wait "$INTRO_PID"
            EXIT_STATUS=$?
            INTRO_PID=""
            break
        fi
        [ "$(now_ns)" -ge "$deadline" ] && break
        sleep 0.01
    done
    WAITED_MS=$((($(now_ns) - from) / 1000000))
}

# Presses Esc in WINDOW and wants exit status 0 and nothing on standard error.
escape_ends_with_zero() {
    press_key "$1" Escape
    wait_for_exit $((LIMIT_S * 1000))
    if [ -z "$EXIT_STATUS" ]; then
        fail "still running $LIMIT_S s after Esc"
    elif [ "$EXIT_STATUS" = 0 ]; then
        pass "Esc: exit status 0 after $WAITED_MS ms"
    else
        fail "Esc: exit status $EXIT_STATUS"
    fi
    stderr_is_empty "Esc"
}

# Wants nothing on the intro's standard error (WHAT names the run) but the
# notice SDL's disk audio driver always prints.
stderr_is_empty() {
    local said
    said="$(grep -v -e 'using the SDL disk i/o audio driver' -e 'Writing to file' "$WORK/intro.err" 2> /dev/null)"
    if [ -n "$said" ]; then
        fail "$1: the intro wrote to standard error: $(head -c 500 <<< "$said")"
    fi
}

# With the pointer over WINDOW, prints "visible" or "hidden" (X_PROBE reads
# the cursor shown there).
cursor_over() {
    xdotool mousemove --window "$1" 100 100
    "$X_PROBE" cursor
}

# Succeeds once the cursor over WINDOW is hidden, polling up to LIMIT_S: the
# window may reach its size a moment before the intro hides the cursor.
cursor_hidden_over() {
    local from
    from=$(now_ns)
    while within_limit "$from"; do
        [ "$(cursor_over "$1")" = hidden ] && return 0
        sleep 0.1
    done
    return 1
}

# Screenshots WINDOW until the picture behind the curtain (100 frames) passes
# its checks, up to LIMIT_S; then shows the checks of the last screenshot.
# Extra arguments say where the 640 x 400 picture lies in the window (X Y W H).
check_open_picture() {
    local window="$1" from ok=1
    shift
    from=$(now_ns)
    while within_limit "$from"; do
        if xwd -silent -id "$window" -out "$WORK/shot.xwd" 2> /dev/null &&
            python3 "$HERE/check_picture.py" picture "$WORK/shot.xwd" "$@" > "$WORK/picture.log" 2>&1; then
            ok=0
            break
        fi
        sleep 0.2
    done
    cat "$WORK/picture.log" 2> /dev/null
    [ "$ok" = 0 ] || fail "the open picture did not show within $LIMIT_S s"
}

finish() {
    [ -s "$WORK/intro.log" ] && { echo "-- intro output:"; cat "$WORK/intro.log"; }
    [ -s "$WORK/intro.err" ] && { echo "-- intro standard error:"; cat "$WORK/intro.err"; }
    echo "$FAILURES failure(s)"
    [ "$FAILURES" = 0 ]
}
