#!/usr/bin/env bash
# The intro's fullscreen answer on real X servers.
#
#   fullscreen_test.sh switch ZOLQUENTTRO [X_PROBE]
#     An X server on the dummy video driver, started in 1024 x 768 with a
#     640 x 400 mode on offer. The question box is answered with Enter (Yes):
#     the display switches to 640 x 400 before the window shows anything, the
#     window comes up borderless at the origin, 640 x 400, kept on top, at
#     least a second after the switch, with the cursor hidden (checked with
#     X_PROBE when given), and shows the picture; Esc ends the program with
#     status 0 and the display is back in 1024 x 768.
#
#   fullscreen_test.sh desktop ZOLQUENTTRO [X_PROBE]
#     Xvfb of 1024 x 768, which has no 640 x 400 mode (as nearly every display
#     now): answered Yes, the window covers the whole desktop at the origin,
#     kept on top, the cursor hidden, and shows the picture scaled to fit with
#     its aspect kept (1024 x 640 between black bars of 64 rows); Esc ends it
#     with status 0, nothing on stderr, the desktop still 1024 x 768.
#
#   fullscreen_test.sh refused ZOLQUENTTRO
#     Xvfb with a 320 x 200 screen, which offers nothing as large as 640 x 400:
#     the error box titled "Error" appears instead of any window, and
#     dismissing it ends the program with status 0.
#
# Exit status 77 (skipped) when a server or one of the X tools is missing.
set -u

CASE="$1"
INTRO="$2"
X_PROBE="${3:-}"
source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"

if [ "$CASE" = switch ]; then
    require_tools Xorg xrandr xprop xwininfo xwd xdotool python3
    [ -e /usr/lib/xorg/modules/drivers/dummy_drv.so ] ||
        { echo "SKIPPED: needs the X server's dummy video driver (xserver-xorg-video-dummy)"; exit "$SKIP"; }
    start_xorg_dummy
    [ "$(current_mode)" = 1024x768 ] || { echo "the dummy X server did not start in 1024x768: $(current_mode)"; exit 1; }
    start_intro SDL_AUDIODRIVER=dummy

    # The box comes first; Enter is its default button, Yes.
    BOX="$(wait_for_dialog "")"
    [ -n "$BOX" ] || { fail "no question box appeared"; finish; exit 1; }
    press_key "$BOX" Return

    # Follow the display mode and the window until the window has its title.
    SWITCH_NS=""
    WID=""
    FROM=$(now_ns)
    while within_limit "$FROM"; do
        [ -z "$SWITCH_NS" ] && [ "$(current_mode)" = 640x400 ] && SWITCH_NS=$(now_ns)
        WID="$(xdotool search --name '^Zolquenttro$' 2> /dev/null | head -1)"
        [ -n "$WID" ] && break
        kill -0 "$INTRO_PID" 2> /dev/null || break
        sleep 0.02
    done
    [ -n "$WID" ] || { fail "no window titled Zolquenttro appeared"; finish; exit 1; }
    if [ -n "$SWITCH_NS" ]; then
        # Each moment is seen up to one poll late, so the gap seen may be off
        # by a poll either way; the wait itself is a full second.
        gap_ms=$((($(now_ns) - SWITCH_NS) / 1000000))
        pass "display switched to 640x400 before the window was shown ($gap_ms ms before its title was seen)"
        [ "$gap_ms" -ge 750 ] && pass "a second to settle before the window" || fail "only $gap_ms ms between the switch and the window"
    else
        fail "the display is in $(current_mode), not 640x400, when the window appears"
    fi

    info="$(xwininfo -id "$WID")"
    geometry="$(sed -n 's/^ *Width: *//p' <<< "$info")x$(sed -n 's/^ *Height: *//p' <<< "$info")"
    origin="$(sed -n 's/^ *Absolute upper-left X: *//p' <<< "$info"),$(sed -n 's/^ *Absolute upper-left Y: *//p' <<< "$info")"
    [ "$geometry" = 640x400 ] && [ "$origin" = 0,0 ] && pass "640 x 400 at the origin" || fail "window $geometry at $origin"
    xprop -id "$WID" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE && pass "kept on top" || fail "not kept on top"
    # Borderless: no window manager runs, so nothing frames it; the window
    # itself has no border and covers the switched screen.
    [ "$(sed -n 's/^ *Border width: *//p' <<< "$info")" = 0 ] && pass "no border" || fail "border: $info"
    [ "$(current_mode)" = 640x400 ] && pass "still in 640x400 while running" || fail "mode while running: $(current_mode)"
    if [ -n "$X_PROBE" ]; then
        cursor_hidden_over "$WID" && pass "cursor hidden" || fail "cursor visible in fullscreen"
    fi
    check_open_picture "$WID"

    escape_ends_with_zero "$WID"
    [ "$(current_mode)" = 1024x768 ] && pass "display back in 1024x768" || fail "display left in $(current_mode)"
elif [ "$CASE" = desktop ]; then
    require_tools Xvfb xprop xwininfo xwd xdotool python3
    start_xvfb 1024 768
    start_intro SDL_AUDIODRIVER=dummy ZOLQUENTTRO_ANSWER=yes
    WID="$(wait_for_window --name '^Zolquenttro$')"
    [ -n "$WID" ] || { fail "no window titled Zolquenttro appeared"; finish; exit 1; }
    # The window reaches the desktop's size once SDL has it fullscreen.
    from=$(now_ns)
    while within_limit "$from"; do
        info="$(xwininfo -id "$WID")"
        geometry="$(sed -n 's/^ *Width: *//p' <<< "$info")x$(sed -n 's/^ *Height: *//p' <<< "$info")"
        [ "$geometry" = 1024x768 ] && break
        sleep 0.1
    done
    origin="$(sed -n 's/^ *Absolute upper-left X: *//p' <<< "$info"),$(sed -n 's/^ *Absolute upper-left Y: *//p' <<< "$info")"
    [ "$geometry" = 1024x768 ] && [ "$origin" = 0,0 ] && pass "covers the 1024 x 768 desktop" || fail "window $geometry at $origin"
    xprop -id "$WID" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE && pass "kept on top" || fail "not kept on top"
    if [ -n "$X_PROBE" ]; then
        cursor_hidden_over "$WID" && pass "cursor hidden" || fail "cursor visible in fullscreen"
    fi
    check_open_picture "$WID" 0 64 1024 640
    escape_ends_with_zero "$WID"
    root="$(xwininfo -root)"
    [ "$(sed -n 's/^ *Width: *//p' <<< "$root")x$(sed -n 's/^ *Height: *//p' <<< "$root")" = 1024x768 ] &&
        pass "desktop still 1024 x 768" || fail "desktop changed: $root"
elif [ "$CASE" = refused ]; then
    require_tools Xvfb xprop xwininfo xdotool
    start_xvfb 320 200
    start_intro SDL_AUDIODRIVER=dummy ZOLQUENTTRO_ANSWER=yes
    BOX="$(wait_for_dialog Error)"
    if [ -z "$BOX" ]; then
        fail "no error box titled Error appeared"
    else
        pass "error box titled Error"
        [ -z "$(xdotool search --name '^Zolquenttro$' 2> /dev/null)" ] && pass "no intro window" || fail "an intro window exists"
        press_key "$BOX" Return
        wait_for_exit $((LIMIT_S * 1000))
        [ "$EXIT_STATUS" = 0 ] && pass "exit status 0 once the box is dismissed" || fail "exit status '$EXIT_STATUS'"
    fi
else
    echo "usage: fullscreen_test.sh switch|desktop|refused ZOLQUENTTRO [X_PROBE]"
    exit 2
fi
finish
