#!/usr/bin/env bash
# The intro in a real X window, under Xvfb:
#   - answers the start-up question with "no" (ZOLQUENTTRO_ANSWER=no),
#   - checks the window's title, class, client size, placement, stay-on-top
#     state and fixed size with xprop and xwininfo,
#   - takes a screenshot with xwd once the curtain is open and checks the
#     picture: exactly 2x with no smoothing, logo rows not black, the grey line,
#     the gradient strip, the three centred lines,
#   - presses Esc (xdotool) and wants exit status 0 within a second,
#   - compares the sound SDL's disk driver recorded with what the player
#     renders for the embedded module (intro_audio_check).
# Usage: real_window_test.sh ZOLQUENTTRO INTRO_AUDIO_CHECK
# Exit status 77 (skipped) when Xvfb or one of the X tools is missing: install
# xvfb, x11-utils (xprop, xwininfo), x11-apps (xwd) and xdotool.
set -u

INTRO="$1"
AUDIO_CHECK="$2"
SKIP=77

missing=()
for tool in Xvfb xprop xwininfo xwd xdotool python3; do
    command -v "$tool" > /dev/null 2>&1 || missing+=("$tool")
done
if [ "${#missing[@]}" -gt 0 ]; then
    echo "SKIPPED: the real-window test needs ${missing[*]} (packages xvfb x11-utils x11-apps xdotool)"
    exit "$SKIP"
fi

WORK="$(mktemp -d)"
XVFB_PID=""
INTRO_PID=""
cleanup() {
    [ -n "$INTRO_PID" ] && kill "$INTRO_PID" 2> /dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2> /dev/null
    wait 2> /dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

FAILURES=0
fail() { echo "FAIL: $*"; FAILURES=$((FAILURES + 1)); }
pass() { echo "ok: $*"; }

# Xvfb picks a free display number itself and tells us which, so parallel
# runs (other test builds on the same machine) cannot race for one.
SCREEN_W=1024
SCREEN_H=768
Xvfb -displayfd 3 -screen 0 "${SCREEN_W}x${SCREEN_H}x24" -nolisten tcp 3> "$WORK/display" > "$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
DISPLAY_NUMBER=""
for _ in $(seq 100); do
    DISPLAY_NUMBER="$(head -1 "$WORK/display" 2> /dev/null)"
    [ -n "$DISPLAY_NUMBER" ] && break
    sleep 0.1
done
[ -n "$DISPLAY_NUMBER" ] || { echo "Xvfb did not start:"; cat "$WORK/xvfb.log"; exit 1; }
export DISPLAY=":$DISPLAY_NUMBER"
xprop -root > /dev/null 2>&1 || { echo "Xvfb did not start:"; cat "$WORK/xvfb.log"; exit 1; }

START_NS=$(date +%s%N)
# In a sanitizer build the X and GL libraries' own never-freed blocks would
# turn the exit status into a leak report; this test is about the window.
env ZOLQUENTTRO_ANSWER=no ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$WORK/audio.raw" \
    "$INTRO" > "$WORK/intro.log" 2>&1 &
INTRO_PID=$!

WID=""
for _ in $(seq 200); do
    WID="$(xdotool search --name '^Zolquenttro$' 2> /dev/null | head -1)"
    [ -n "$WID" ] && break
    kill -0 "$INTRO_PID" 2> /dev/null || break
    sleep 0.05
done
if [ -z "$WID" ]; then
    echo "FAIL: no window titled Zolquenttro appeared"
    cat "$WORK/intro.log"
    exit 1
fi
echo "window $WID after $((($(date +%s%N) - START_NS) / 1000000)) ms"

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

# The curtain takes 100 frames of 25 ms; look once it is surely open.
sleep 3.5
xwd -silent -id "$WID" -out "$WORK/shot.xwd" || fail "screenshot"
python3 - "$WORK/shot.xwd" << 'PY' || FAILURES=$((FAILURES + 1))
import struct, sys

data = open(sys.argv[1], "rb").read()
header_size = struct.unpack(">I", data[0:4])[0]
fields = struct.unpack(">25I", data[:100])
(_, _, fmt, depth, width, height, _, byte_order, _, _, _, bpp, line_bytes,
 _, red_mask, green_mask, blue_mask, _, _, ncolors) = fields[:20]
offset = header_size + ncolors * 12
assert fmt == 2 and bpp == 32, f"unexpected xwd format {fmt}/{bpp}"
endian = "<" if byte_order == 0 else ">"

def shift(mask):
    return (mask & -mask).bit_length() - 1

def pixel(x, y):
    v = struct.unpack_from(endian + "I", data, offset + y * line_bytes + x * 4)[0]
    r = (v & red_mask) >> shift(red_mask)
    g = (v & green_mask) >> shift(green_mask)
    b = (v & blue_mask) >> shift(blue_mask)
    return (r << 16) | (g << 8) | b

failures = []
def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)

check((width, height) == (640, 400), f"screenshot is {width} x {height}")
# Exactly 2x, no smoothing: every framebuffer pixel is a uniform 2 x 2 block.
frame = [[pixel(2 * x, 2 * y) for x in range(320)] for y in range(200)]
blocks_ok = all(pixel(2 * x + dx, 2 * y + dy) == frame[y][x]
                for y in range(200) for x in range(320) for dx in (0, 1) for dy in (0, 1))
check(blocks_ok, "every pixel doubled in both directions, no smoothing")

logo_lit = sum(1 for y in range(72) for x in range(4, 318) if frame[y][x] != 0)
check(logo_lit > 314 * 72 // 10, f"logo rows not black ({logo_lit} lit pixels)")
check(all(frame[72][x] == 0x505050 for x in range(320)), "grey line 0x505050 on row 72")
for y in range(189, 200):
    g = (y - 189) * 55 // 10
    want = g * 0x10101
    check(all(frame[y][x] == want for x in range(320)), f"gradient row {y} grey {g}")

# Inside the dark box stars are never white, so white there is text only.
def white_span(row, x0, x1):
    xs = [x for y in range(row, row + 8) for x in range(x0, x1) if frame[y][x] == 0xFFFFFF]
    return (min(xs), max(xs)) if xs else None

for row, chars in ((80, 15), (95, 28), (115, 27)):
    left = (320 - 6 * chars) // 2
    span = white_span(row, 61, 260)
    check(span is not None and span[0] >= left and span[1] < left + 6 * chars and
          span[0] - left <= 6 and left + 6 * chars - 1 - span[1] <= 6,
          f"text line at row {row} centred in x {left}..{left + 6 * chars - 1} (white in {span})")
sys.exit(1 if failures else 0)
PY

# Esc ends it with status 0 within a second.
xdotool windowfocus "$WID" 2> /dev/null
sleep 0.2
# A press as a hand makes it: down, a tenth of a second, up.
xdotool keydown Escape
sleep 0.1
xdotool keyup Escape
# The press has happened once xdotool returns; from there the intro has a second.
PRESS_NS=$(date +%s%N)
DEADLINE_NS=$((PRESS_NS + 1000000000))
status=""
while :; do
    if ! kill -0 "$INTRO_PID" 2> /dev/null; then
        wait "$INTRO_PID"
        status=$?
        break
    fi
    [ "$(date +%s%N)" -ge "$DEADLINE_NS" ] && break
    sleep 0.01
done
elapsed_ms=$((($(date +%s%N) - PRESS_NS) / 1000000))
if [ -z "$status" ]; then
    fail "still running one second after Esc"
else
    INTRO_PID=""
    [ "$status" = 0 ] && pass "Esc: exit status 0 after $elapsed_ms ms" || fail "Esc: exit status $status"
fi

# The sound: what the disk driver got is what the player renders.
if [ -s "$WORK/audio.raw" ]; then
    "$AUDIO_CHECK" "$WORK/audio.raw" 1.0 && pass "recorded sound equals the rendered tune" || fail "recorded sound"
else
    fail "no sound was recorded"
fi

[ -s "$WORK/intro.log" ] && { echo "-- intro output:"; cat "$WORK/intro.log"; }
echo "$FAILURES failure(s)"
[ "$FAILURES" = 0 ]
