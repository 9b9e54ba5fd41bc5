#!/usr/bin/env bash
# The intro's cost in a window under Xvfb: the time from start to the first
# frame on screen (question answered by ZOLQUENTTRO_ANSWER=no), then the CPU
# it uses over SECONDS seconds (default 20, after the first 2), as a share of
# one core, with the X server's share beside it. Run by hand; not a test.
# Usage: bench/intro_cpu.sh ZOLQUENTTRO [SECONDS]
set -u

INTRO="$1"
SECONDS_MEASURED="${2:-20}"
source "$(dirname "${BASH_SOURCE[0]}")/../tests/intro/x_session.sh"
require_tools Xvfb xdotool xwd python3

start_xvfb 1024 768
# The probe (and its interpreter) is up before the intro starts, so that
# only the intro's own time to the first frame is counted.
python3 "$HERE/check_picture.py" first-frame '^Zolquenttro$' "$WORK/started" 15 > "$WORK/first_frame" &
PROBE_PID=$!
sleep 1
now_ns > "$WORK/started"
start_intro ZOLQUENTTRO_ANSWER=no SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
wait "$PROBE_PID" && echo "first frame on screen $(cat "$WORK/first_frame") ms after start" || echo "no frame within 15 s"

# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
sleep 2
intro0=$(cpu_ticks "$INTRO_PID")
server0=$(cpu_ticks "$XSERVER_PID")
sleep "$SECONDS_MEASURED"
intro1=$(cpu_ticks "$INTRO_PID")
server1=$(cpu_ticks "$XSERVER_PID")
ticks=$(getconf CLK_TCK)
percent() { awk -v t="$1" -v hz="$ticks" -v s="$SECONDS_MEASURED" 'BEGIN { printf "%.2f", 100 * t / hz / s }'; }
echo "CPU over $SECONDS_MEASURED s: intro $(percent $((intro1 - intro0))) % of one core, X server $(percent $((server1 - server0))) %"
