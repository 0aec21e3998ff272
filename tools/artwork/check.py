"""Checks the generated pictures' format and the geometry that the editor's fixed layout relies on.

Usage: check.py RESOURCE_DIR. Prints each failed check and exits non-zero if there is one.
"""

import os
import sys

import build
import pngio

CAPS = ("deess", "comp", "top", "follow", "unison", "input", "main")
LIT_PAIRS = ("deess", "comp")

failures = []


def expect(ok, message):
    if not ok:
        failures.append(message)


def luma(p):
    return (p[0] * 299 + p[1] * 587 + p[2] * 114) // 1000


def region(image, x0, y0, x1, y1):
    """Pixels of the half-open rectangle x0..x1, y0..y1."""
    return [image.get(x, y) for y in range(y0, y1) for x in range(x0, x1)]


def spread(pixels):
    values = [luma(p) for p in pixels]
    return max(values) - min(values)


def check_format(directory):
    sizes = {"background.png": (736, 474), "enable_lamp.png": (44, 59)}
    sizes.update({f"{c}_cap.png": (45, 89) for c in CAPS})
    sizes.update({f"{c}_cap_active.png": (45, 89) for c in LIT_PAIRS})
    for name, size in sizes.items():
        with open(os.path.join(directory, name), "rb") as f:
            w, h, depth, colour, interlace = pngio.header(f.read())
        expect((w, h) == size, f"{name}: size {w}x{h}, want {size[0]}x{size[1]}")
        expect((depth, colour, interlace) == (8, 6, 0), f"{name}: depth {depth} colour {colour} interlace {interlace}")
    return len(sizes)


def check_cap(name, cap, indicator):
    expect(all(p[3] == 0 for p in region(cap, 0, 81, 45, 89)), f"{name}: rows 81-88 not transparent")
    expect(all(p[3] == 255 for p in region(cap, 1, 4, 44, 77)), f"{name}: knob interior not opaque")
    for x in (0, 44):
        alphas = {cap.get(x, y)[3] for y in range(6, 75)}
        expect(all(0 < a < 255 for a in alphas), f"{name}: column {x} not anti-aliased")
    rim = max(luma(p) for p in region(cap, 10, 2, 35, 9) + region(cap, 10, 72, 35, 80))
    face = min(luma(p) for p in region(cap, 10, 11, 35, 37) + region(cap, 10, 43, 35, 70))
    expect(rim < face, f"{name}: rims (max luma {rim}) not darker than the face (min {face})")
    mark = [luma(cap.get(8, y)) for y in range(38, 42)]
    expect(min(mark) > luma(cap.get(8, 37)) + 20, f"{name}: centre mark not brighter than the face")
    segment = region(cap, 18, 38, 27, 42)
    if indicator is None:
        for y in range(38, 42):
            expect(spread(region(cap, 8, y, 37, y + 1)) < 12, f"{name}: mark not plain in row {y}")
    elif indicator == "dark":
        expect(sum(luma(p) for p in segment) / len(segment) < 60, f"{name}: indicator not dark")
        expect(luma(cap.get(17, 39)) > 120 and luma(cap.get(27, 39)) > 120, f"{name}: indicator wider than 18-26")
    else:
        expect(all(p[1] > 200 and p[0] < 220 and p[1] > p[0] + 20 for p in segment), f"{name}: indicator not green")


def check_pair(name, normal, active):
    differing = {
        (x, y) for y in range(89) for x in range(45) if normal.get(x, y) != active.get(x, y)
    }
    expect(differing == {(x, y) for x in range(18, 27) for y in range(38, 42)}, f"{name}: pair differs outside the indicator")


def check_lamp(lamp, background):
    red = region(lamp, 18, 8, 26, 11)
    expect(all(p[0] > 200 and p[1] < 140 for p in red), "lamp: indicator not lit red")
    expect(all(luma(p) < 100 for p in region(background, 65 + 18, 29 + 8, 65 + 26, 29 + 11)), "background: indicator lit")
    expect(all(p[3] == 255 for p in region(lamp, 5, 0, 39, 59) + region(lamp, 0, 5, 44, 54)), "lamp: not opaque")
    corners = [lamp.get(0, 0), lamp.get(43, 0), lamp.get(0, 58), lamp.get(43, 58)]
    expect(all(p[3] < 255 for p in corners), "lamp: corners not anti-aliased")
    for y in range(59):
        for x in range(44):
            near_indicator = 13 <= x <= 30 and 3 <= y <= 16
            p = lamp.get(x, y)
            if not near_indicator and p[3] == 255 and p != background.get(65 + x, 29 + y):
                expect(False, f"lamp: differs from the background's switch at {x},{y}")
                return


def check_background(bg):
    for x in build.SLOT_XS:
        name = f"slot {x}"
        body_left = luma(bg.get(x - 1, 300))
        body_right = luma(bg.get(x + 45, 300))
        frame = [luma(bg.get(c, 300)) for c in (x, x + 5, x + 39, x + 44)]
        expect(max(frame) + 15 < min(body_left, body_right), f"{name}: frame columns not {x}..{x + 44}")
        expect(luma(bg.get(x + 10, 178)) > luma(bg.get(x + 10, 179)) + 15, f"{name}: frame does not start at row 179")
        expect(luma(bg.get(x + 10, 385)) > 40 and luma(bg.get(x + 10, 383)) < 40, f"{name}: frame does not end at row 384")
        groove = region(bg, x + 20, 212, x + 26, 354)
        expect(all(luma(p) < 12 for p in groove), f"{name}: groove not dark in columns x+20..x+25")
        for c in (x + 19, x + 26):
            expect(all(luma(bg.get(c, y)) < 30 for y in range(212, 354)), f"{name}: groove misses column {c}")
        for c in (x + 17, x + 28):
            expect(luma(bg.get(c, 280)) > luma(bg.get(x + 22, 280)) + 10, f"{name}: groove wider than x+19..x+26")
        for y in (208, 357):
            expect(luma(bg.get(x + 22, y)) > luma(bg.get(x + 22, 280)) + 10, f"{name}: groove rows beyond 210-355")
    expect(spread(region(bg, 427, 20, 451, 44)) < 12, "notification spot not plain")
    strip = region(bg, 30, 412, 706, 430)
    expect(max(luma(p) for p in strip) < 90 and spread(strip) < 40, "value strip not dark and plain")
    expect(spread(region(bg, 155, 112, 455, 146)) < 40, "overrun warning area not plain")
    bright = [(x, y) for y in range(40, 84) for x in range(420, 690) if luma(bg.get(x, y)) > 150]
    xs = [p[0] for p in bright]
    ys = [p[1] for p in bright]
    box = (min(xs), min(ys), max(xs), max(ys))
    expect(all(abs(a - b) <= 2 for a, b in zip(box, (429, 46, 679, 76))), f"logo extent {box}")
    below = [luma(bg.get(368, y)) for y in range(426, 440)]
    expect(max(below[:5]) > min(below[7:]) + 10, "body lower edge not near row 432")


def main():
    directory = sys.argv[1]
    count = check_format(directory)
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    bg = pngio.read(os.path.join(directory, "background.png"))
    check_background(bg)
    check_lamp(pngio.read(os.path.join(directory, "enable_lamp.png")), bg)
    for c in CAPS:
        normal = pngio.read(os.path.join(directory, f"{c}_cap.png"))
        check_cap(f"{c}_cap", normal, "dark" if c in LIT_PAIRS else None)
        if c in LIT_PAIRS:
            active = pngio.read(os.path.join(directory, f"{c}_cap_active.png"))
            check_cap(f"{c}_cap_active", active, "lit")
            check_pair(c, normal, active)
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print(f"{count} pictures checked")


if __name__ == "__main__":
    main()
