#!/usr/bin/env bash
# Every way the intro's window can go away ends the program cleanly: exit
# status 0, nothing on standard error, and after fullscreen the display mode
# and the cursor are back.
#
#   close_test.sh window ZOLQUENTTRO X_PROBE
#     Xvfb; answered No: the window is closed 30 times (3 servers, 10 each) as a window
#     manager's close box does (a WM_DELETE_WINDOW message, X_PROBE close),
#     and 3 times destroyed from outside (xdotool windowclose, as a crashing
#     window manager would leave it).
#   close_test.sh switch ZOLQUENTTRO X_PROBE
#     The X server on the dummy video driver with a 640 x 400 mode; answered
#     Yes, so the mode is switched: both ways, 5 and 3 times; the display
#     is back in 1024 x 768 after each.
#   close_test.sh desktop ZOLQUENTTRO X_PROBE
#     Xvfb of 1024 x 768 with no 640 x 400 mode; answered Yes, so the window
#     covers the desktop: both ways, 5 and 3 times.
#
# Exit status 77 (skipped) when a server or one of the X tools is missing.
set -u

CASE="$1"
INTRO="$2"
X_PROBE="${3:-}"
source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"
[ -n "$X_PROBE" ] || { echo "SKIPPED: needs x_probe (the X11 development files)"; exit "$SKIP"; }

# Starts the intro, lets HOW (close or destroy) make its window go away as
# soon as it is there, and wants it to end cleanly. RUN names the try.
close_once() {
    local how="$1" run="$2" answer="$3" wid try
    # Should the X server refuse the intro's connection ("x11 not available"
    # before any window), that start is tried once more: what is tested here
    # is how the window goes away.
    for try in 1 2; do
        start_intro SDL_AUDIODRIVER=dummy ZOLQUENTTRO_ANSWER="$answer"
        wid="$(wait_for_window --name '^Zolquenttro$')"
        [ -n "$wid" ] && break
        wait_for_exit $((LIMIT_S * 1000))
        grep -q 'cannot start: x11 not available' "$WORK/intro.err" || break
        echo "note: $run: the X server refused the intro's connection; starting it again"
    done
    if [ -z "$wid" ]; then
        [ -n "$INTRO_PID" ] && wait_for_exit $((LIMIT_S * 1000))
        fail "$run: no window (exit status '$EXIT_STATUS': $(head -c 300 "$WORK/intro.err"))"
        return
    fi
    if [ "$how" = close ]; then
        "$X_PROBE" close "$wid" || fail "$run: could not ask the window to close"
    else
        xdotool windowclose "$wid" || fail "$run: could not destroy the window"
    fi
    wait_for_exit $((LIMIT_S * 1000))
    if [ "$EXIT_STATUS" != 0 ]; then
        fail "$run: exit status '$EXIT_STATUS' after $WAITED_MS ms"
        [ -z "$EXIT_STATUS" ] && kill -9 "$INTRO_PID" 2> /dev/null
        INTRO_PID=""
    fi
    stderr_is_empty "$run"
    if [ "$CASE" = switch ] && [ "$(current_mode)" != 1024x768 ]; then
        fail "$run: display left in $(current_mode)"
    fi
    if [ "$answer" = yes ]; then
        xdotool mousemove 100 100
        [ "$("$X_PROBE" cursor)" = visible ] || fail "$run: cursor still hidden"
    fi
}

# COUNT tries of HOW; one line for them all unless one fails.
close_repeatedly() {
    local how="$1" count="$2" answer="$3" before=$FAILURES
    for i in $(seq "$count"); do close_once "$how" "$how $i" "$answer"; done
    [ "$FAILURES" = "$before" ] && pass "$count x $how: exit status 0, nothing on stderr"
}

case "$CASE" in
    window)
        require_tools Xvfb xdotool xwininfo xprop
        # A fresh server for every ten: one Xvfb refused the 28th or 29th
        # connection in a row on a busy machine, which is not the intro's fault.
        # The destroys get a fresh server of their own as well.
        for block in close close close destroy; do
            [ -n "$XSERVER_PID" ] && { kill "$XSERVER_PID"; wait "$XSERVER_PID" 2> /dev/null; }
            rm -f "$WORK/display"
            start_xvfb 1024 768
            if [ "$block" = close ]; then close_repeatedly close 10 no; else close_repeatedly destroy 3 no; fi
        done
        ;;
    switch)
        require_tools Xorg xrandr xdotool xwininfo xprop
        [ -e /usr/lib/xorg/modules/drivers/dummy_drv.so ] ||
            { echo "SKIPPED: needs the X server's dummy video driver (xserver-xorg-video-dummy)"; exit "$SKIP"; }
        start_xorg_dummy
        [ "$(current_mode)" = 1024x768 ] || { echo "the dummy X server did not start in 1024x768: $(current_mode)"; exit 1; }
        close_repeatedly close 5 yes
        close_repeatedly destroy 3 yes
        ;;
    desktop)
        require_tools Xvfb xdotool xwininfo xprop
        start_xvfb 1024 768
        close_repeatedly close 5 yes
        close_repeatedly destroy 3 yes
        ;;
    *)
        echo "usage: close_test.sh window|switch|desktop ZOLQUENTTRO X_PROBE"
        exit 2
        ;;
esac
finish
