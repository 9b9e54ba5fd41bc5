#!/usr/bin/env python3
"""Reads the intro's picture back from an X server.

  check_picture.py picture SHOT.xwd [X Y W H]
      Checks a screenshot of the 640 x 400 client area (xwd format) against
      what the scene must show once the curtain is open: exactly 2x with no
      smoothing, logo rows not black, the grey line, the gradient strip, the
      three centred lines. Prints one line per check; exit status 1 if any fails.
      With X Y W H the picture is expected scaled into that rectangle of a
      larger screenshot (a desktop-sized fullscreen window), with everything
      around it black; it is then read at the middle of each scaled pixel.

  check_picture.py first-frame NAME_REGEX ANSWERED_FILE TIMEOUT_S
      Waits for the window whose name matches NAME_REGEX and takes
      screenshots of it until its logo rows show (the first frame is on
      screen); then prints the milliseconds from the time in ANSWERED_FILE
      (a `date +%s%N` value, written when the question was answered) to
      that moment. Started before the answer, so that the interpreter's own
      start-up is not counted. Exit status 1 if nothing shows within TIMEOUT_S.
"""
import struct
import subprocess
import sys
import time


class Shot:
    def __init__(self, data):
        header_size = struct.unpack(">I", data[0:4])[0]
        fields = struct.unpack(">25I", data[:100])
        (_, _, fmt, _depth, self.width, self.height, _, byte_order, _, _, _, bpp, self.line_bytes,
         _, self.red_mask, self.green_mask, self.blue_mask, _, _, ncolors) = fields[:20]
        if fmt != 2 or bpp != 32:
            raise ValueError(f"unexpected xwd format {fmt}/{bpp}")
        self.data = data
        self.offset = header_size + ncolors * 12
        self.endian = "<" if byte_order == 0 else ">"

    @staticmethod
    def shift(mask):
        return (mask & -mask).bit_length() - 1

    def pixel(self, x, y):
        v = struct.unpack_from(self.endian + "I", self.data, self.offset + y * self.line_bytes + x * 4)[0]
        r = (v & self.red_mask) >> self.shift(self.red_mask)
        g = (v & self.green_mask) >> self.shift(self.green_mask)
        b = (v & self.blue_mask) >> self.shift(self.blue_mask)
        return (r << 16) | (g << 8) | b

    def frame(self, region=None):
        """The 320 x 200 picture, one value per 2 x 2 block (or per scaled pixel of REGION)."""
        if region is None:
            return [[self.pixel(2 * x, 2 * y) for x in range(320)] for y in range(200)]
        rx, ry, rw, rh = region
        return [[self.pixel(rx + (2 * x + 1) * rw // 640, ry + (2 * y + 1) * rh // 400) for x in range(320)]
                for y in range(200)]


def lit_logo_pixels(frame):
    return sum(1 for y in range(72) for x in range(4, 318) if frame[y][x] != 0)


def check_picture(path, region=None):
    shot = Shot(open(path, "rb").read())
    failures = []

    def check(ok, what):
        print(("ok: " if ok else "FAIL: ") + what)
        if not ok:
            failures.append(what)

    if region is None:
        check((shot.width, shot.height) == (640, 400), f"screenshot is {shot.width} x {shot.height}")
        if failures:
            return 1
        frame = shot.frame()
        blocks_ok = all(shot.pixel(2 * x + dx, 2 * y + dy) == frame[y][x]
                        for y in range(200) for x in range(320) for dx in (0, 1) for dy in (0, 1))
        check(blocks_ok, "every pixel doubled in both directions, no smoothing")
    else:
        rx, ry, rw, rh = region
        check(rx + rw <= shot.width and ry + rh <= shot.height, f"picture {rw} x {rh} at {rx},{ry} inside {shot.width} x {shot.height}")
        if failures:
            return 1
        frame = shot.frame(region)
        outside = [(x, y) for y in range(0, shot.height, 4) for x in range(0, shot.width, 4)
                   if not (rx <= x < rx + rw and ry <= y < ry + rh) and shot.pixel(x, y) != 0]
        check(not outside, f"black around the picture ({len(outside)} lit points, first {outside[:3]})")

    lit = lit_logo_pixels(frame)
    check(lit > 314 * 72 // 10, f"logo rows not black ({lit} lit pixels)")
    check(all(frame[72][x] == 0x505050 for x in range(320)), "grey line 0x505050 on row 72")
    for y in range(189, 200):
        want = ((y - 189) * 55 // 10) * 0x10101
        check(all(frame[y][x] == want for x in range(320)), f"gradient row {y} grey {want & 0xFF}")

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
    return 1 if failures else 0


def first_frame(name_regex, answered_file, timeout_s):
    deadline = time.monotonic() + timeout_s
    seen_ns = None
    window = None
    while seen_ns is None and time.monotonic() < deadline:
        if window is None:
            found = subprocess.run(["xdotool", "search", "--name", name_regex], capture_output=True, text=True)
            window = found.stdout.split()[0] if found.stdout.split() else None
        if window is not None:
            result = subprocess.run(["xwd", "-silent", "-id", window], capture_output=True)
            if result.returncode == 0 and len(result.stdout) > 100:
                shot = Shot(result.stdout)
                # A few logo pixels are enough; the whole frame is checked later.
                if shot.width >= 640 and shot.height >= 146 and any(
                        shot.pixel(2 * x, 2 * y) != 0 for y in range(0, 72, 4) for x in range(8, 316, 4)):
                    seen_ns = time.time_ns()
        time.sleep(0.005)
    while seen_ns is not None and time.monotonic() < deadline:
        try:
            answered_ns = int(open(answered_file).read().strip())
            print(f"{(seen_ns - answered_ns) // 1_000_000}")
            return 0
        except (OSError, ValueError):
            time.sleep(0.01)
    return 1


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "picture":
        sys.exit(check_picture(sys.argv[2]))
    if len(sys.argv) == 7 and sys.argv[1] == "picture":
        sys.exit(check_picture(sys.argv[2], tuple(int(v) for v in sys.argv[3:7])))
    if len(sys.argv) == 5 and sys.argv[1] == "first-frame":
        sys.exit(first_frame(sys.argv[2], sys.argv[3], float(sys.argv[4])))
    print(__doc__, file=sys.stderr)
    sys.exit(2)
