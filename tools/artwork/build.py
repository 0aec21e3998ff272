"""Draws the editor's eleven pictures as SVG, renders them with rsvg-convert and writes normalised PNGs.

Usage: build.py OUTPUT_DIR

Coordinates of the background are editor pixels. Light comes from the top: upward-facing edges are
lit, downward-facing edges and the upper walls of recesses are in shadow.
"""

import os
import struct
import subprocess
import sys
import tempfile

import pngio

WIDTH, HEIGHT = 736, 474
CAP_W, CAP_H = 45, 89
LAMP_X, LAMP_Y, LAMP_W, LAMP_H = 65, 29, 44, 59

SLOT_XS = (65, 158, 251, 345, 438, 531, 624)
SLOT_W = 45
SLOT_TOP, SLOT_BOTTOM = 179, 384  # inclusive rows
GROOVE_LEFT, GROOVE_W = 19, 8  # columns relative to the slot
GROOVE_TOP, GROOVE_BOTTOM = 210, 355  # inclusive rows
NAMES = ("DeEsser", "MBComp", "Top", "Follow", "Amount", "Input", "Output")
GROUPS = (("VOCAL PROCESSOR", 0, 2), ("UNISON DOUBLE", 3, 4), ("IN/OUT", 5, 6))
FOLLOW_SLOT = 3
TICK_REACH = 11  # scale ticks reach this far left of a slot

FADER_Y, FADER_H = 182, 210
LOGO_BOX = (429, 46, 680, 77)  # drawn extent of the logo: left, top, right, bottom (exclusive)
PANEL = (417, 12, 276, 74)  # logo panel x, y, w, h

SANS = "DejaVu Sans"
BODY_BOTTOM = 432

# Lettering and accent colours.
LABEL = "#dcdee1"
ACCENT = "#e2a24a"
MINOR_TICK = "#7c8087"
MAJOR_TICK = "#b9bcc1"


def fader_cap_top(value):
    """Editor row of a cap picture's top row for a fader value, as the look-and-feel places it."""
    def f32(x):
        return struct.unpack("f", struct.pack("f", x))[0]

    r = f32(12.0)
    half = f32(CAP_H // 2)
    max_pos = f32(198.0)
    pos = f32(12.0 + (1.0 - value) * 186.0)
    t = f32(f32(f32(f32(max_pos - half) - r) / f32(r + max_pos)) * pos)
    t = f32(t - r)
    return FADER_Y + int(t)


def svg(width, height, body, defs=""):
    return (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}"><defs>{defs}</defs>{body}</svg>\n'
    )


def text(x, y, s, size, fill, weight="bold", anchor="start", spacing=0, extra=""):
    esc = s.replace("&", "&amp;").replace("<", "&lt;")
    return (
        f'<text x="{x}" y="{y}" font-family="{SANS}" font-weight="{weight}" font-size="{size}" '
        f'fill="{fill}" text-anchor="{anchor}" letter-spacing="{spacing}" {extra}>{esc}</text>'
    )


class Renderer:
    def __init__(self, workdir):
        self.workdir = workdir
        self.count = 0

    def render(self, name, source, width, height):
        """Renders SVG source to an RGBA image of exactly width x height."""
        self.count += 1
        base = os.path.join(self.workdir, f"{self.count:02d}-{name}")
        with open(base + ".svg", "w") as f:
            f.write(source)
        subprocess.run(
            ["rsvg-convert", "-w", str(width), "-h", str(height), "-o", base + ".png", base + ".svg"],
            check=True,
        )
        image = pngio.read(base + ".png")
        if (image.width, image.height) != (width, height):
            raise RuntimeError(f"{name}: rendered {image.width}x{image.height}")
        return image

    def ink_box(self, name, fragment, width=800, height=200):
        """Bounding box (left, top, right, bottom exclusive) of the visible pixels of a fragment."""
        image = self.render(name, svg(width, height, fragment), width, height)
        xs, ys = [], []
        for y in range(height):
            for x in range(width):
                if image.get(x, y)[3] > 24:
                    xs.append(x)
                    ys.append(y)
        return min(xs), min(ys), max(xs) + 1, max(ys) + 1


# ---------------------------------------------------------------------------------------------------
# Background


def body_defs():
    return f"""
<linearGradient id="body" x1="0" y1="0" x2="0" y2="1">
  <stop offset="0" stop-color="#45484e"/><stop offset="0.3" stop-color="#393c41"/>
  <stop offset="1" stop-color="#2b2d31"/>
</linearGradient>
<linearGradient id="ground" x1="0" y1="0" x2="0" y2="1">
  <stop offset="0" stop-color="#1b1c1f"/><stop offset="1" stop-color="#0f1012"/>
</linearGradient>
<linearGradient id="shadow" x1="0" y1="0" x2="0" y2="1">
  <stop offset="0" stop-color="#000" stop-opacity="0.75"/><stop offset="1" stop-color="#000" stop-opacity="0"/>
</linearGradient>
<filter id="brush" x="0" y="0" width="1" height="1" color-interpolation-filters="sRGB">
  <feTurbulence type="fractalNoise" baseFrequency="0.004 0.9" numOctaves="2" seed="7" result="n"/>
  <feColorMatrix in="n" type="matrix"
     values="0 0 0 0 1  0 0 0 0 1  0 0 0 0 1  0.22 0 0 0 -0.08"/>
  <feComposite in2="SourceGraphic" operator="in"/>
</filter>
<linearGradient id="slotFloor" x1="0" y1="0" x2="0" y2="1">
  <stop offset="0" stop-color="#0d0e10"/><stop offset="0.06" stop-color="#17181b"/>
  <stop offset="1" stop-color="#1c1e21"/>
</linearGradient>
<linearGradient id="slotSide" x1="0" y1="0" x2="1" y2="0">
  <stop offset="0" stop-color="#000" stop-opacity="0.45"/><stop offset="0.12" stop-color="#000" stop-opacity="0"/>
  <stop offset="0.88" stop-color="#000" stop-opacity="0"/><stop offset="1" stop-color="#000" stop-opacity="0.3"/>
</linearGradient>
<linearGradient id="panel" x1="0" y1="0" x2="0" y2="1">
  <stop offset="0" stop-color="#1d1f23"/><stop offset="1" stop-color="#0c0d0f"/>
</linearGradient>
<linearGradient id="logoFill" x1="0" y1="0" x2="0" y2="1">
  <stop offset="0" stop-color="#ffffff"/><stop offset="0.55" stop-color="#e3e6ea"/>
  <stop offset="1" stop-color="#a9aeb5"/>
</linearGradient>
<radialGradient id="screw" cx="0.4" cy="0.3" r="0.8">
  <stop offset="0" stop-color="#c9ccd1"/><stop offset="0.6" stop-color="#7b7f86"/>
  <stop offset="1" stop-color="#45484d"/>
</radialGradient>
"""


def switch_defs():
    return """
<linearGradient id="plate" x1="0" y1="0" x2="0" y2="1">
  <stop offset="0" stop-color="#6b7077"/><stop offset="1" stop-color="#3a3d42"/>
</linearGradient>
<linearGradient id="ring" x1="0" y1="0" x2="0" y2="1">
  <stop offset="0" stop-color="#f1f2f4"/><stop offset="0.5" stop-color="#9a9ea4"/>
  <stop offset="1" stop-color="#4a4d52"/>
</linearGradient>
<radialGradient id="dome" cx="0.45" cy="0.3" r="0.75">
  <stop offset="0" stop-color="#f7f8f9"/><stop offset="0.45" stop-color="#b4b8be"/>
  <stop offset="1" stop-color="#5c6066"/>
</radialGradient>
<linearGradient id="ledOff" x1="0" y1="0" x2="0" y2="1">
  <stop offset="0" stop-color="#5e1c17"/><stop offset="1" stop-color="#2c0907"/>
</linearGradient>
<linearGradient id="ledOn" x1="0" y1="0" x2="0" y2="1">
  <stop offset="0" stop-color="#ffb0a0"/><stop offset="0.4" stop-color="#ff4430"/>
  <stop offset="1" stop-color="#e01e10"/>
</linearGradient>
<filter id="glow" x="-1" y="-2" width="3" height="5"><feGaussianBlur stdDeviation="1.6"/></filter>
<filter id="soft" x="-0.5" y="-0.5" width="2" height="2"><feGaussianBlur stdDeviation="1.2"/></filter>
"""


def foot_switch(lit):
    """The foot-switch housing at the lamp's position: a metal plate with an LED and a stomp button."""
    x, y = LAMP_X, LAMP_Y
    led = "url(#ledOn)" if lit else "url(#ledOff)"
    glow = (
        f'<rect x="{x + 17}" y="{y + 7}" width="10" height="5" fill="#ff3a22" opacity="0.9" filter="url(#glow)"/>'
        if lit
        else ""
    )
    cx, cy = x + 22, y + 37
    return f"""
<rect x="{x - 1}" y="{y + 1}" width="{LAMP_W + 2}" height="{LAMP_H + 2}" rx="6" fill="#000" opacity="0.55" filter="url(#soft)"/>
<rect x="{x}" y="{y}" width="{LAMP_W}" height="{LAMP_H}" rx="5" fill="url(#plate)"/>
<rect x="{x + 0.5}" y="{y + 0.5}" width="{LAMP_W - 1}" height="{LAMP_H - 1}" rx="4.5" fill="none" stroke="#9ba0a7" stroke-opacity="0.7"/>
<path d="M{x + 1} {y + LAMP_H - 0.5} H{x + LAMP_W - 1}" stroke="#1d1f22" stroke-opacity="0.8"/>
<rect x="{x + 16}" y="{y + 6}" width="12" height="7" rx="1.5" fill="#060607"/>
<path d="M{x + 16.5} {y + 12.5} H{x + 27.5}" stroke="#8e939a" stroke-opacity="0.6"/>
<rect x="{x + 18}" y="{y + 8}" width="8" height="3" fill="{led}"/>
{glow}
<circle cx="{cx}" cy="{cy + 1}" r="17" fill="#000" opacity="0.55" filter="url(#soft)"/>
<circle cx="{cx}" cy="{cy}" r="16.5" fill="url(#ring)"/>
<circle cx="{cx}" cy="{cy}" r="16" fill="none" stroke="#2a2c30" stroke-opacity="0.6"/>
<circle cx="{cx}" cy="{cy + 0.6}" r="12.2" fill="#26282c"/>
<circle cx="{cx}" cy="{cy}" r="11.5" fill="url(#dome)"/>
<circle cx="{cx}" cy="{cy}" r="11" fill="none" stroke="#ffffff" stroke-opacity="0.25"/>
"""


def slot(x):
    g0 = x + GROOVE_LEFT
    groove_h = GROOVE_BOTTOM + 1 - GROOVE_TOP
    slot_h = SLOT_BOTTOM + 1 - SLOT_TOP
    return f"""
<rect x="{x}" y="{SLOT_TOP}" width="{SLOT_W}" height="{slot_h}" rx="3" fill="url(#slotFloor)"/>
<rect x="{x}" y="{SLOT_TOP}" width="{SLOT_W}" height="{slot_h}" rx="3" fill="url(#slotSide)"/>
<path d="M{x + 3} {SLOT_BOTTOM + 0.5} H{x + SLOT_W - 3}" stroke="#5d6168" stroke-width="1"/>
<path d="M{x + 3} {SLOT_TOP + 0.5} H{x + SLOT_W - 3}" stroke="#000" stroke-opacity="0.8"/>
<rect x="{x + 2.5}" y="{SLOT_TOP + 2.5}" width="{SLOT_W - 5}" height="{slot_h - 5}" rx="2" fill="none" stroke="#2a2c30" stroke-opacity="0.9"/>
<rect x="{g0}" y="{GROOVE_TOP}" width="{GROOVE_W}" height="{groove_h}" rx="2" fill="#040405"/>
<path d="M{g0 + 1} {GROOVE_BOTTOM + 0.5} H{g0 + GROOVE_W - 1}" stroke="#34373c"/>
<path d="M{g0 + 0.5} {GROOVE_TOP + 2} V{GROOVE_BOTTOM - 1}" stroke="#000"/>
"""


def ticks(x):
    out = []
    for k in range(11):
        row = fader_cap_top(k / 10) + 39  # the mark's upper middle row
        major = k in (0, 5, 10)
        length = TICK_REACH - 4 if major else 4
        colour = MAJOR_TICK if major else MINOR_TICK
        out.append(f'<rect x="{x - 4 - length}" y="{row}" width="{length}" height="2" fill="{colour}"/>')
    return "".join(out)


def screw(cx, cy):
    return f"""
<circle cx="{cx}" cy="{cy + 0.8}" r="6" fill="#000" opacity="0.6" filter="url(#soft)"/>
<circle cx="{cx}" cy="{cy}" r="5.5" fill="url(#screw)"/>
<circle cx="{cx}" cy="{cy}" r="5" fill="none" stroke="#2a2c30" stroke-opacity="0.5"/>
<path d="M{cx - 3.2} {cy + 1.4} L{cx + 1.4} {cy - 3.2}" stroke="#2b2d31" stroke-width="1.4" stroke-linecap="round"/>
<path d="M{cx - 2.6} {cy + 2.2} L{cx + 2.2} {cy - 2.6}" stroke="#e5e7ea" stroke-opacity="0.35" stroke-width="0.8"/>
"""


def group_title(r, title, first, last):
    left = SLOT_XS[first] - TICK_REACH  # the bracket spans the scales too
    right = SLOT_XS[last] + SLOT_W  # exclusive
    centre = (left + right) / 2
    size, spacing, baseline = 11, 1.6, 158
    fragment = text(100, 100, title, size, "#000", spacing=spacing)
    x0, _, x1, _ = r.ink_box("title-" + title.replace("/", "-"), fragment)
    tx = centre - (x1 - x0) / 2 - (x0 - 100)
    line_y = 153.5
    gap = 7
    return f"""
{text(f"{tx:.2f}", baseline, title, size, ACCENT, spacing=spacing)}
<path d="M{left + 0.5} 167 V{line_y} H{centre - (x1 - x0) / 2 - gap:.1f}" fill="none" stroke="{ACCENT}" stroke-opacity="0.75"/>
<path d="M{right - 0.5} 167 V{line_y} H{centre + (x1 - x0) / 2 + gap:.1f}" fill="none" stroke="{ACCENT}" stroke-opacity="0.75"/>
"""


def logo(r):
    """The product name fitted into the logo's drawn extent."""
    size = 40
    fragment = text(20, 100, "Brindlemorrow", size, "#000", spacing=-0.5)
    x0, y0, x1, y1 = r.ink_box("logo-measure", fragment)
    left, top, right, bottom = LOGO_BOX
    sx = (right - left) / (x1 - x0)
    sy = (bottom - 1 - top) / (y1 - y0)  # leave the bottom row for the shadow
    tx = left - x0 * sx
    ty = top - y0 * sy
    shadow = text(20, 100, "Brindlemorrow", size, "#000", spacing=-0.5, extra='opacity="0.8"')
    face = text(20, 100, "Brindlemorrow", size, "url(#logoFill)", spacing=-0.5)
    return (
        f'<g transform="translate({tx:.4f} {ty + 1:.4f}) scale({sx:.5f} {sy:.5f})">{shadow}</g>'
        f'<g transform="translate({tx:.4f} {ty:.4f}) scale({sx:.5f} {sy:.5f})">{face}</g>'
    )


def logo_panel(r):
    x, y, w, h = PANEL
    maker = text(x + w - 12, 33, "VELKO-AUDIO", 9, "#8d9299", anchor="end", spacing=2.2)
    return f"""
<rect x="{x}" y="{y + 1}" width="{w}" height="{h}" rx="6" fill="#5a5e65" opacity="0.5"/>
<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="6" fill="url(#panel)"/>
<rect x="{x + 0.5}" y="{y + 0.5}" width="{w - 1}" height="{h - 1}" rx="5.5" fill="none" stroke="#000" stroke-opacity="0.9"/>
<path d="M{x + 6} {y + h - 1.5} H{x + w - 6}" stroke="#ffffff" stroke-opacity="0.07"/>
{maker}
{logo(r)}
"""


def background(r, lit):
    body = [
        f'<rect width="{WIDTH}" height="{HEIGHT}" fill="url(#ground)"/>',
        f'<rect x="0" y="{BODY_BOTTOM - 4}" width="{WIDTH}" height="22" fill="url(#shadow)"/>',
        f'<rect x="3" y="3" width="{WIDTH - 6}" height="{BODY_BOTTOM - 3}" rx="10" fill="url(#body)"/>',
        f'<rect x="3" y="3" width="{WIDTH - 6}" height="{BODY_BOTTOM - 3}" rx="10" fill="#fff" filter="url(#brush)"/>',
        f'<rect x="3.5" y="3.5" width="{WIDTH - 7}" height="{BODY_BOTTOM - 4}" rx="9.5" fill="none" stroke="#000" stroke-opacity="0.7"/>',
        f'<path d="M12 4.5 H{WIDTH - 12}" stroke="#8a8f96" stroke-opacity="0.8"/>',
        f'<path d="M12 {BODY_BOTTOM - 1.5} H{WIDTH - 12}" stroke="#15161a"/>',
    ]
    for cx, cy in ((17, 17), (WIDTH - 17, 17), (17, BODY_BOTTOM - 15), (WIDTH - 17, BODY_BOTTOM - 15)):
        body.append(screw(cx, cy))
    body.append(foot_switch(lit))
    body.append(logo_panel(r))
    for title, first, last in GROUPS:
        body.append(group_title(r, title, first, last))
    for i, x in enumerate(SLOT_XS):
        body.append(slot(x))
        body.append(ticks(x))
        body.append(text(x + SLOT_W / 2, 406, NAMES[i], 14, LABEL, anchor="middle"))
    fx = SLOT_XS[FOLLOW_SLOT] + SLOT_W + 4
    body.append(text(fx, fader_cap_top(1.0) + 43, "slow", 10, ACCENT))
    body.append(text(fx, fader_cap_top(0.0) + 43, "fast", 10, ACCENT))
    defs = body_defs() + switch_defs()
    return r.render("background-lit" if lit else "background", svg(WIDTH, HEIGHT, "".join(body), defs), WIDTH, HEIGHT)


def lamp(r, lit_background):
    """The lit foot-switch cut from the lit background, transparent outside the plate's rounded corners."""
    mask = r.render(
        "lamp-mask",
        svg(LAMP_W, LAMP_H, f'<rect width="{LAMP_W}" height="{LAMP_H}" rx="5" fill="#fff"/>'),
        LAMP_W,
        LAMP_H,
    )
    out = lit_background.crop(LAMP_X, LAMP_Y, LAMP_W, LAMP_H)
    for y in range(LAMP_H):
        for x in range(LAMP_W):
            red, green, blue, _ = out.get(x, y)
            out.put(x, y, (red, green, blue, mask.get(x, y)[3]))
    return out


# ---------------------------------------------------------------------------------------------------
# Fader caps

CAP_KNOB_ROWS = 81  # rows 0-80 hold the knob


def cap(r, name, indicator):
    """A fader cap: dark rims framing a grey face with a centre mark; indicator None, "dark" or "lit"."""
    w = CAP_W
    defs = """
<linearGradient id="topRim" x1="0" y1="0" x2="0" y2="1">
  <stop offset="0" stop-color="#4e5258"/><stop offset="0.25" stop-color="#2c2e32"/>
  <stop offset="1" stop-color="#1b1c1f"/>
</linearGradient>
<linearGradient id="face" x1="0" y1="0" x2="0" y2="1">
  <stop offset="0" stop-color="#989ca1"/><stop offset="0.5" stop-color="#7e8288"/>
  <stop offset="1" stop-color="#63676d"/>
</linearGradient>
<linearGradient id="bottomRim" x1="0" y1="0" x2="0" y2="1">
  <stop offset="0" stop-color="#2b2d31"/><stop offset="1" stop-color="#141517"/>
</linearGradient>
<linearGradient id="sides" x1="0" y1="0" x2="1" y2="0">
  <stop offset="0" stop-color="#000" stop-opacity="0.55"/><stop offset="0.14" stop-color="#000" stop-opacity="0"/>
  <stop offset="0.5" stop-color="#fff" stop-opacity="0.06"/>
  <stop offset="0.86" stop-color="#000" stop-opacity="0"/><stop offset="1" stop-color="#000" stop-opacity="0.55"/>
</linearGradient>
<linearGradient id="greenLed" x1="0" y1="0" x2="0" y2="1">
  <stop offset="0" stop-color="#d8ffdc"/><stop offset="0.3" stop-color="#5cff74"/>
  <stop offset="1" stop-color="#1ee83e"/>
</linearGradient>
<clipPath id="knob"><rect x="0.3" y="0" width="44.4" height="81" rx="3.5"/></clipPath>
"""
    mark = (
        f'<rect x="2" y="38" width="{w - 4}" height="1" fill="#e4e6e9"/>'
        f'<rect x="2" y="39" width="{w - 4}" height="2" fill="#c6c9cd"/>'
        f'<rect x="2" y="41" width="{w - 4}" height="1" fill="#999ca1"/>'
    )
    grip = "".join(
        f'<rect x="3" y="{y}" width="{w - 6}" height="1" fill="#000" opacity="0.18"/>'
        f'<rect x="3" y="{y + 1}" width="{w - 6}" height="1" fill="#fff" opacity="0.1"/>'
        for y in list(range(15, 35, 4)) + list(range(45, 66, 4))
    )
    if indicator == "dark":
        mark += '<rect x="18" y="38" width="9" height="4" fill="#1b1c1f"/><rect x="18" y="38" width="9" height="1" fill="#34363a"/>'
    elif indicator == "lit":
        mark += '<rect x="18" y="38" width="9" height="4" fill="url(#greenLed)"/>'
    body = f"""
<g clip-path="url(#knob)">
  <rect width="{w}" height="9" fill="url(#topRim)"/>
  <rect y="0" width="{w}" height="1" fill="#7d8188"/>
  <rect y="9" width="{w}" height="62" fill="url(#face)"/>
  <rect y="9" width="{w}" height="1" fill="#3e4045"/>
  <rect y="10" width="{w}" height="1" fill="#6f7378"/>
  <rect y="70" width="{w}" height="1" fill="#c1c4c8"/>
  <rect y="71" width="{w}" height="9" fill="url(#bottomRim)"/>
  <rect y="71" width="{w}" height="1" fill="#3f4247"/>
  <rect y="80" width="{w}" height="1" fill="#0a0a0b"/>
  {grip}
  {mark}
  <rect width="{w}" height="81" fill="url(#sides)"/>
</g>
"""
    image = r.render(name, svg(CAP_W, CAP_H, body, defs), CAP_W, CAP_H)
    for y in range(CAP_KNOB_ROWS, CAP_H):
        for x in range(CAP_W):
            image.put(x, y, (0, 0, 0, 0))
    return image


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="artwork-") as work:
        r = Renderer(os.environ.get("ARTWORK_KEEP_SVG", work))
        os.makedirs(r.workdir, exist_ok=True)
        pictures = {"background.png": background(r, False)}
        pictures["enable_lamp.png"] = lamp(r, background(r, True))
        for prefix in ("deess", "comp"):
            pictures[f"{prefix}_cap.png"] = cap(r, prefix, "dark")
            pictures[f"{prefix}_cap_active.png"] = cap(r, prefix + "-active", "lit")
        for prefix in ("top", "follow", "unison", "input", "main"):
            pictures[f"{prefix}_cap.png"] = cap(r, prefix, None)
        for name, image in pictures.items():
            pngio.write(os.path.join(out_dir, name), image)
            print(f"{name}: {image.width}x{image.height}")


if __name__ == "__main__":
    main()
