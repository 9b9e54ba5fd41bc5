#!/usr/bin/env bash
# The intro in a real X window, under Xvfb:
#   - finds the start-up question box (no caption) and answers it with Esc (No),
#   - checks the window's title, class, client size, placement, stay-on-top
#     state and fixed size with xprop and xwininfo,
#   - reports the time from start to the first frame on screen,
#   - takes screenshots with xwd until the curtain is open and checks the
#     picture (check_picture.py),
#   - presses Esc (xdotool) and wants exit status 0 and nothing on stderr,
#   - compares the sound SDL's disk driver recorded with what the player
#     renders for the embedded module (intro_audio_check): the first sound at
#     most 0.2 s into the recording, and from there the tune sample for sample.
# With X_PROBE it also checks that the cursor stays visible over the window.
# Closing the window in other ways is close_test.sh's.
# Usage: real_window_test.sh ZOLQUENTTRO INTRO_AUDIO_CHECK [X_PROBE]
# Exit status 77 (skipped) when Xvfb or one of the X tools is missing.
set -u

INTRO="$1"
AUDIO_CHECK="$2"
X_PROBE="${3:-}"
source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"
require_tools Xvfb xprop xwininfo xwd xdotool python3

SCREEN_W=1024
SCREEN_H=768
start_xvfb "$SCREEN_W" "$SCREEN_H"
start_intro SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$WORK/audio.raw"

# The question: a box with the text and an empty caption. Esc answers No.
BOX="$(wait_for_dialog "")"
if [ -z "$BOX" ]; then
    fail "no question box appeared"
    finish
    exit 1
fi
pass "question box with an empty caption"
BOX_MS=$((($(now_ns) - INTRO_START_NS) / 1000000))
python3 "$HERE/check_picture.py" first-frame '^Zolquenttro$' "$WORK/answered" "$LIMIT_S" > "$WORK/first_frame" &
FIRST_FRAME_PID=$!
press_key "$BOX" Escape
# The key is up: the box has its answer.
now_ns > "$WORK/answered"

WID="$(wait_for_window --name '^Zolquenttro$')"
if [ -z "$WID" ]; then
    fail "no window titled Zolquenttro appeared after answering No"
    finish
    exit 1
fi
if wait "$FIRST_FRAME_PID"; then
    echo "question box on screen $BOX_MS ms after start; first frame on screen $(cat "$WORK/first_frame") ms after the answer"
else
    fail "no frame on screen within $LIMIT_S s"
fi

# Title and class.
name="$(xprop -id "$WID" _NET_WM_NAME WM_NAME)"
grep -q '"Zolquenttro"' <<< "$name" && pass "title" || fail "title: $name"
class="$(xprop -id "$WID" WM_CLASS)"
[ "$class" = 'WM_CLASS(STRING) = "Lick me", "Lick me"' ] && pass "class" || fail "class: $class"
state="$(xprop -id "$WID" _NET_WM_STATE)"
grep -q '_NET_WM_STATE_ABOVE' <<< "$state" && pass "kept on top" || fail "not kept on top: $state"
hints="$(xprop -id "$WID" WM_NORMAL_HINTS)"
if grep -q 'minimum size: 640 by 400' <<< "$hints" && grep -q 'maximum size: 640 by 400' <<< "$hints"; then
    pass "not resizable"
else
    fail "resizable: $hints"
fi

# Client size and placement (no window manager: the window is the client area).
info="$(xwininfo -id "$WID")"
width="$(sed -n 's/^ *Width: *//p' <<< "$info")"
height="$(sed -n 's/^ *Height: *//p' <<< "$info")"
left="$(sed -n 's/^ *Absolute upper-left X: *//p' <<< "$info")"
top="$(sed -n 's/^ *Absolute upper-left Y: *//p' <<< "$info")"
[ "$width" = 640 ] && [ "$height" = 400 ] && pass "client 640 x 400" || fail "client ${width} x ${height}"
[ "$left" = $(((SCREEN_W - 640) / 2)) ] && [ "$top" = $(((SCREEN_H - 400) / 2)) ] && pass "centred" ||
    fail "placed at $left,$top"

# In a window the cursor is left alone.
if [ -n "$X_PROBE" ]; then
    [ "$(cursor_over "$WID")" = visible ] && pass "cursor visible over the window" || fail "cursor hidden in a window"
fi
check_open_picture "$WID"

escape_ends_with_zero "$WID"

# The sound: what the disk driver got is what the player renders, from the
# first buffer on (the tune itself starts with 0.12 s of silence).
if [ -s "$WORK/audio.raw" ]; then
    "$AUDIO_CHECK" "$WORK/audio.raw" 1.0 0.2 && pass "recorded sound equals the rendered tune from 0.2 s at the latest" ||
        fail "recorded sound"
else
    fail "no sound was recorded"
fi

finish
