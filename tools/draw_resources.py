#!/usr/bin/python3
"""Draws the pictures that the controls and the geographic maps need as
resources and writes them as the committed files the build compiles in:

  qel/controls/resources/  CHECKEDBOX, EMPTYBOX (16 x 16 menu-item bitmaps);
      the seven-segment pictures SEGHORZ, SEGVERT, SEGDOT, SEGPLUS, SEGCOLON,
      SEGDEG (black shapes on white, each shape one 4-connected area around
      its flood-fill seeds, placed for the master digit's layout);
      the 23 switch sheets CHECKBOX ... HDRIGHT, USER1 ... USER5 (2 x 2 cells:
      on/enabled, off/enabled, on/disabled, off/disabled; key colour $EBBEEB
      is background);
  qel/geo/resources/  POINTR, ZOOMIN (two 16 x 16 button glyphs side by side,
      normal and disabled, on the key colour, which also fills the bottom-left
      pixel); the cursors CURGEOZOOM, CURGEOHAND (32 x 32 with alpha, as
      cursor files carrying their hot spots).

Everything is drawn here from geometry; nothing is taken from elsewhere.
Shapes are rendered 8 times larger and averaged down; pixels of the key-colour
sheets that a shape covers less than half stay key colour, the others take
the shape's colours over the button face $F0F0F0, so edges look smooth on the
default background and no pixel is a blend with the key colour.

Needs python3-pil (installed with apt-get when missing).
Run from the repository root:  /usr/bin/python3 tools/draw_resources.py
"""
import io
import math
import os
import struct
import subprocess

try:
    from PIL import Image, ImageDraw, ImageFont
except ImportError:
    subprocess.check_call(["apt-get", "install", "-y", "--no-install-recommends", "python3-pil"])
    from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
CONTROLS = os.path.join(ROOT, "qel", "controls", "resources")
GEO = os.path.join(ROOT, "qel", "geo", "resources")

S = 8  # supersampling factor
KEY = (0xEB, 0xBE, 0xEB)
FACE = (0xF0, 0xF0, 0xF0)
ACCENT = (0x00, 0x78, 0xD7)
FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


class Pic:
    """An RGB picture with per-pixel coverage, painted by shapes in pixel units
    (pixel (x, y) is the square [x, x+1) x [y, y+1))."""

    def __init__(self, w, h, bg=FACE):
        self.w, self.h = w, h
        self.rgb = [[tuple(map(float, bg)) for _ in range(w)] for _ in range(h)]
        self.cov = [[0.0] * w for _ in range(h)]

    def mask(self, draw_fn):
        m = Image.new("L", (self.w * S, self.h * S), 0)
        draw_fn(Shapes(ImageDraw.Draw(m)))
        return m.reduce(S)

    def paint(self, draw_fn, color):
        """color: an RGB triple, or a function (x, y) -> RGB of the pixel centre."""
        m = self.mask(draw_fn)
        px = m.load()
        for y in range(self.h):
            for x in range(self.w):
                a = px[x, y] / 255.0
                if a <= 0:
                    continue
                c = color(x + 0.5, y + 0.5) if callable(color) else color
                self.rgb[y][x] = mix(self.rgb[y][x], c, a)
                self.cov[y][x] = self.cov[y][x] + a * (1 - self.cov[y][x])

    def image(self, key=None):
        im = Image.new("RGB", (self.w, self.h))
        px = im.load()
        for y in range(self.h):
            for x in range(self.w):
                if key is not None and self.cov[y][x] < 0.5:
                    px[x, y] = key
                else:
                    px[x, y] = tuple(int(round(v)) for v in self.rgb[y][x])
        return im


class Shapes:
    """Drawing on the supersampled mask in pixel units; value 255 adds, 0 cuts."""

    def __init__(self, d):
        self.d = d

    def poly(self, pts, v=255):
        self.d.polygon([(x * S, y * S) for x, y in pts], fill=v)

    def ellipse(self, x0, y0, x1, y1, v=255):
        self.d.ellipse([x0 * S, y0 * S, x1 * S - 1, y1 * S - 1], fill=v)

    def circle(self, cx, cy, r, v=255):
        self.ellipse(cx - r, cy - r, cx + r, cy + r, v)

    def rect(self, x0, y0, x1, y1, v=255):
        self.d.rectangle([x0 * S, y0 * S, x1 * S - 1, y1 * S - 1], fill=v)

    def rrect(self, x0, y0, x1, y1, r, v=255):
        self.d.rounded_rectangle([x0 * S, y0 * S, x1 * S - 1, y1 * S - 1], radius=r * S, fill=v)

    def line(self, pts, width, v=255):
        p = [(x * S, y * S) for x, y in pts]
        self.d.line(p, fill=v, width=int(round(width * S)), joint="curve")
        r = width * S / 2
        for x, y in (p[0], p[-1]):
            self.d.ellipse([x - r, y - r, x + r, y + r], fill=v)

    def text(self, cx, cy, s, size, v=255):
        font = ImageFont.truetype(FONT_BOLD, int(size * S))
        self.d.text((cx * S, cy * S), s, font=font, fill=v, anchor="mm")


def radial(c_in, c_out, cx, cy, r, fx=0.0, fy=0.0):
    """Colour that runs from c_in at (cx + fx, cy + fy) to c_out at distance r."""
    def f(x, y):
        t = min(1.0, math.hypot(x - cx - fx, y - cy - fy) / r)
        return mix(c_in, c_out, t)
    return f


def vertical(c_top, c_bottom, y0, y1):
    def f(x, y):
        return mix(c_top, c_bottom, min(1.0, max(0.0, (y - y0) / (y1 - y0))))
    return f


def disabled(im, key):
    """Greyed copy: luminance pressed into a light range; key pixels stay."""
    out = im.copy()
    px = out.load()
    for y in range(out.height):
        for x in range(out.width):
            p = px[x, y]
            if p == key:
                continue
            lum = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]
            g = int(round(120 + lum * 0.5))
            px[x, y] = (g, g, g)
    return out


def sheet(on, off, on_disabled=None, off_disabled=None, key=KEY):
    """2 x 2 cells: on/enabled, off/enabled, on/disabled, off/disabled; the
    disabled ones are greyed copies unless given."""
    a, b = on.image(key), off.image(key)
    w, h = a.size
    im = Image.new("RGB", (2 * w, 2 * h), key)
    im.paste(a, (0, 0))
    im.paste(b, (w, 0))
    im.paste(on_disabled.image(key) if on_disabled else disabled(a, key), (0, h))
    im.paste(off_disabled.image(key) if off_disabled else disabled(b, key), (w, h))
    return im


def save(im, folder, name):
    os.makedirs(folder, exist_ok=True)
    im.save(os.path.join(folder, name + ".png"), optimize=True)


# ---- menu-item check boxes -----------------------------------------------------
# Check boxes and radio buttons look as the standard controls draw theirs: a
# 13 x 13 white box with a $333333 border and tick (disabled: the face colour
# with $BCBCBC).

MARK = (0x33, 0x33, 0x33)
MARK_DISABLED = (0xBC, 0xBC, 0xBC)
WHITE = (0xFF, 0xFF, 0xFF)
# The tick, two pixels thick, in a box whose top-left pixel is (0, 0).
TICK = [(3, 5), (4, 6), (5, 7), (6, 6), (7, 5), (8, 4), (9, 3),
        (3, 6), (4, 7), (5, 8), (6, 7), (7, 6), (8, 5), (9, 4)]


def check_box(w, checked, dis=False, bg=FACE):
    """The box at (1, 1) of a w x w cell."""
    p = Pic(w, w, bg)
    mark = MARK_DISABLED if dis else MARK
    p.paint(lambda s: s.rect(1, 1, 14, 14), mark)
    p.paint(lambda s: s.rect(2, 2, 13, 13), FACE if dis else WHITE)
    if checked:
        for x, y in TICK:
            p.paint(lambda s, x=x, y=y: s.rect(x + 1, y + 1, x + 2, y + 2), mark)
    return p


def menu_boxes():
    save(check_box(16, True).image(), CONTROLS, "checkedbox")
    save(check_box(16, False).image(), CONTROLS, "emptybox")


# ---- seven-segment pictures ---------------------------------------------------------
# The master digit is 312 x 432.  Its segments lean by K = 37/197 (the layout
# shifts every row of segments 37 pixels to the right per 197 up), so a point
# (u, y) of the upright digit lies at x = u + K (432 - y).  Upright, the bars
# are 34 pixels thick with 45-degree pointed ends: horizontal bars from u = 20
# to 212.9 on the rows y = 19, 216, 413; vertical bars on u = 12 and 219 from
# y = 23 to 213 and 220 to 410.  Neighbouring bars keep 8 pixels apart, so no
# character ever encloses white, and nothing comes near pixel (1, 1).

K = 37.0 / 197.0
HALF = 17.0


def lean(pts, box_x, box_y):
    return [(u + K * (432 - y) - box_x, y - box_y) for u, y in pts]


def hbar(u0, u1, yc):
    h = HALF
    return [(u0, yc), (u0 + h, yc - h), (u1 - h, yc - h), (u1, yc), (u1 - h, yc + h), (u0 + h, yc + h)]


def vbar(uc, y0, y1):
    w = 16.1
    return [(uc, y0), (uc + w, y0 + w), (uc + w, y1 - w), (uc, y1), (uc - w, y1 - w), (uc - w, y0 + w)]


def binary(w, h, draw_fn):
    """Black where a shape covers at least half a pixel, white elsewhere."""
    m = Pic(w, h).mask(draw_fn)
    return m.point(lambda v: 0 if v >= 128 else 255).convert("RGB")


def segments():
    save(binary(200, 38, lambda s: s.poly(lean(hbar(20, 212.9, 413), 20, 394))), CONTROLS, "seghorz")
    save(binary(68, 190, lambda s: s.poly(lean(vbar(12, 220, 410), 0, 220))), CONTROLS, "segvert")
    save(binary(38, 38, lambda s: s.circle(19, 19, HALF)), CONTROLS, "segdot")

    # plus: two bars through the digit's centre (u = 116.45, y = 216)
    def plus(s):
        uc, yc, arm = 116.45, 216.0, 88.0
        s.poly(lean(hbar(uc - arm, uc + arm, yc), 57, 120))
        s.poly(lean(vbar(uc, yc - arm, yc + arm), 57, 120))
    save(binary(200, 190, plus), CONTROLS, "segplus")

    # colon: one dot at the lower left, one at the upper right, on the seeds
    save(binary(68, 190, lambda s: (s.circle(18, 172, HALF), s.circle(50, 18, HALF))), CONTROLS, "segcolon")

    # degree: a leaning ring through the seed (25, 69); a one-pixel slit at its
    # foot lets the background fill reach the hole, which stays one shape
    def ring(s):
        n = 96
        cx, cy, ro, ri = 76.0, 69.0, 62.0, 30.0
        for r, v in ((ro, 255), (ri, 0)):
            s.poly([(cx + r * math.cos(2 * math.pi * i / n) - K * r * math.sin(2 * math.pi * i / n),
                     cy + r * math.sin(2 * math.pi * i / n)) for i in range(n)], v)
    im = binary(160, 138, ring)
    px = im.load()
    slit = 76 - round(K * 46)
    for y in range(96, 138):
        px[slit, y] = (255, 255, 255)
    save(im, CONTROLS, "segdeg")


# ---- switch sheets -------------------------------------------------------------------

GREY = (0x76, 0x76, 0x76)
GREEN = (0x2E, 0xB8, 0x4E)
RED = (0xE0, 0x3A, 0x32)
YELLOW = (0xFF, 0xD2, 0x30)


def radio(on, dis=False):
    p = Pic(14, 14)
    mark = MARK_DISABLED if dis else MARK
    p.paint(lambda s: s.circle(7, 7, 6.5), mark)
    p.paint(lambda s: s.circle(7, 7, 5.5), FACE if dis else WHITE)
    if on:
        p.paint(lambda s: s.circle(7, 7, 3.5), mark)
    return p


def slide(w, h, on, upright):
    """Slide switch: a recessed track and a raised knob; on = knob up / right."""
    p = Pic(w, h)
    if upright:
        track = (w / 2 - 4.5, 2, w / 2 + 4.5, h - 2)
        knob = (1.5, 2 if on else h - 15, w - 1.5, 13 if on else h - 2)
    else:
        track = (2, h / 2 - 4.5, w - 2, h / 2 + 4.5)
        knob = (w - 15 if on else 2, 1.5, w - 2 if on else 13, h - 1.5)
    fill = (0x5A, 0x5A, 0x5A)
    p.paint(lambda s: s.rrect(*track, 4.5), (0x30, 0x30, 0x30))
    p.paint(lambda s: s.rrect(track[0] + 1, track[1] + 1, track[2] - 1, track[3] - 1, 3.5), fill)
    p.paint(lambda s: s.rrect(*knob, 2.5), GREY)
    p.paint(lambda s: s.rrect(knob[0] + 1, knob[1] + 1, knob[2] - 1, knob[3] - 1, 1.8),
            vertical(((0xFC,) * 3), (0xD8, 0xD8, 0xD8), knob[1], knob[3]))
    # grip lines across the knob
    cx, cy = (knob[0] + knob[2]) / 2, (knob[1] + knob[3]) / 2
    for d in (-2.5, 0, 2.5):
        if upright:
            p.paint(lambda s, d=d: s.rect(cx - 4, cy + d - 0.5, cx + 4, cy + d + 0.5), (0x90, 0x90, 0x90))
        else:
            p.paint(lambda s, d=d: s.rect(cx + d - 0.5, cy - 4, cx + d + 0.5, cy + 4), (0x90, 0x90, 0x90))
    return p


def pill(w, h, on):
    """Coloured toggle: green with the knob on the right when on, red with it
    on the left when off."""
    p = Pic(w, h)
    r = (h - 6) / 2
    p.paint(lambda s: s.rrect(1, 3, w - 1, h - 3, r), (0x1E, 0x8A, 0x38) if on else (0xA8, 0x24, 0x20))
    p.paint(lambda s: s.rrect(2, 4, w - 2, h - 4, r - 1), GREEN if on else RED)
    kx = w - 1 - h / 2 + 0.5 if on else h / 2 + 0.5
    p.paint(lambda s: s.circle(kx, h / 2, h / 2 - 1), GREY)
    p.paint(lambda s: s.circle(kx, h / 2, h / 2 - 2),
            radial((255, 255, 255), (0xD8, 0xD8, 0xD8), kx, h / 2, h / 2, -2, -2))
    return p


def pill_vertical(w, h, on):
    p = Pic(w, h)
    r = (w - 6) / 2
    p.paint(lambda s: s.rrect(3, 1, w - 3, h - 1, r), (0x1E, 0x8A, 0x38) if on else (0xA8, 0x24, 0x20))
    p.paint(lambda s: s.rrect(4, 2, w - 4, h - 2, r - 1), GREEN if on else RED)
    ky = w / 2 + 0.5 if on else h - 1 - w / 2 + 0.5
    p.paint(lambda s: s.circle(w / 2, ky, w / 2 - 1), GREY)
    p.paint(lambda s: s.circle(w / 2, ky, w / 2 - 2),
            radial((255, 255, 255), (0xD8, 0xD8, 0xD8), w / 2, ky, w / 2, -2, -2))
    return p


def led(on):
    p = Pic(14, 14)
    c = GREEN if on else RED
    p.paint(lambda s: s.circle(7, 7, 6.5), (0x38, 0x38, 0x38))
    p.paint(lambda s: s.circle(7, 7, 5.5), radial(mix(c, (255, 255, 255), 0.55), mix(c, (0, 0, 0), 0.35),
                                                    7, 7, 6.5, -1.5, -1.5))
    p.paint(lambda s: s.circle(5.2, 5.2, 1.4), mix(c, (255, 255, 255), 0.85))
    return p


def arrow(direction):
    """A filled arrow in a 25 x 25 cell pointing up, down, left or right."""
    p = Pic(25, 25)
    pts = [(12.5, 2), (23, 13), (16.5, 13), (16.5, 23), (8.5, 23), (8.5, 13), (2, 13)]
    turn = {"up": lambda x, y: (x, y), "down": lambda x, y: (x, 25 - y),
            "right": lambda x, y: (25 - y, x), "left": lambda x, y: (y, x)}[direction]
    shape = [turn(x, y) for x, y in pts]
    p.paint(lambda s: s.poly(shape), (0x1F, 0x3A, 0x5C))
    inner = [(12.5, 4.6), (20.4, 12), (15.5, 12), (15.5, 22), (9.5, 22), (9.5, 12), (4.6, 12)]
    p.paint(lambda s: s.poly([turn(x, y) for x, y in inner]), vertical((0x5A, 0x9A, 0xE6), (0x1E, 0x5A, 0xB4), 2, 23)
            if direction in ("up", "down") else (lambda x, y: mix((0x5A, 0x9A, 0xE6), (0x1E, 0x5A, 0xB4), y / 25)))
    return p


def pedestrian(walking):
    """Pedestrian light: a dark housing with a lit green walker or red stander."""
    p = Pic(31, 31)
    p.paint(lambda s: s.rrect(1, 1, 30, 30, 4), (0x22, 0x22, 0x22))
    p.paint(lambda s: s.rrect(3, 3, 28, 28, 3), (0x10, 0x10, 0x10))
    c = (0x30, 0xE0, 0x60) if walking else (0xF0, 0x3C, 0x28)

    def figure(s):
        if walking:
            s.circle(16.5, 7, 2.4)
            s.line([(16, 10.5), (14.5, 17.5)], 3.2)          # body
            s.line([(14.5, 17.5), (18.5, 21.5), (19.5, 26)], 2.4)  # front leg
            s.line([(14.5, 17.5), (12, 22), (9.5, 25.5)], 2.4)     # back leg
            s.line([(15.8, 11.5), (19.5, 15), (21.5, 14)], 2.0)    # front arm
            s.line([(15.5, 11.5), (12.5, 14), (11, 17)], 2.0)      # back arm
        else:
            s.circle(15.5, 6.6, 2.5)
            s.rrect(12, 10, 19, 19, 1.5)                      # body
            s.line([(11.8, 11.5), (10.8, 18.5)], 2.0)         # arms
            s.line([(19.2, 11.5), (20.2, 18.5)], 2.0)
            s.rect(12.3, 18, 14.9, 26.5)                      # legs
            s.rect(16.1, 18, 18.7, 26.5)
    p.paint(figure, c)
    return p


def beveled_led(on):
    p = Pic(17, 17)
    p.paint(lambda s: s.poly([(0.5, 0.5), (16.5, 0.5), (0.5, 16.5)]), (0xFF, 0xFF, 0xFF))
    p.paint(lambda s: s.poly([(16.5, 0.5), (16.5, 16.5), (0.5, 16.5)]), (0x70, 0x70, 0x70))
    p.paint(lambda s: s.rect(3, 3, 14, 14), (0x50, 0x20, 0x20))
    if on:
        p.paint(lambda s: s.rect(4, 4, 13, 13), radial((0xFF, 0xA0, 0x90), (0xE0, 0x18, 0x10), 8.5, 8.5, 6.5, -1.5, -1.5))
    else:
        p.paint(lambda s: s.rect(4, 4, 13, 13), radial((0x90, 0x40, 0x40), (0x5A, 0x14, 0x14), 8.5, 8.5, 6.5, -1.5, -1.5))
    return p


def smiley(happy, color):
    p = Pic(18, 18)
    p.paint(lambda s: s.circle(9, 9, 8.5), mix(color, (0, 0, 0), 0.45))
    p.paint(lambda s: s.circle(9, 9, 7.6), radial(mix(color, (255, 255, 255), 0.45), color, 9, 9, 8, -2, -2.5))
    eye = (0x20, 0x20, 0x20)
    p.paint(lambda s: (s.ellipse(5.6, 5, 7.6, 8.2), s.ellipse(10.4, 5, 12.4, 8.2)), eye)
    if happy:
        p.paint(lambda s: s.d.arc([4.6 * S, 5.6 * S, 13.4 * S, 13.8 * S], 25, 155, fill=255, width=int(1.5 * S)), eye)
    else:
        p.paint(lambda s: s.d.arc([4.8 * S, 11 * S, 13.2 * S, 17.6 * S], 205, 335, fill=255, width=int(1.5 * S)), eye)
    return p


def bulb(lit):
    p = Pic(39, 49)
    cx, cy = 19.5, 16.5
    if lit:
        # short rays around the glass
        def rays(s):
            for deg in (-160, -125, -90, -55, -20, 15, 165):
                a = math.radians(deg)
                s.line([(cx + 13.8 * math.cos(a), cy + 13.8 * math.sin(a)),
                        (cx + 16.2 * math.cos(a), cy + 16.2 * math.sin(a))], 1.5)
        p.paint(rays, (0xF0, 0xA0, 0x10))
    edge = (0xB0, 0x90, 0x20) if lit else (0x80, 0x80, 0x80)

    def glass_shape(s, g=0.0):
        s.circle(cx, cy, 11.5 - g)
        s.poly([(8.6 + g, cy + 4.5), (30.4 - g, cy + 4.5), (25.6 - g, cy + 15), (13.4 + g, cy + 15)])
        s.rect(13.4 + g, cy + 13, 25.6 - g, cy + 18)
    p.paint(glass_shape, edge)
    inner = radial((0xFF, 0xFF, 0xE0), (0xFF, 0xC8, 0x20), cx - 2.5, cy - 3.5, 15) if lit else \
        radial((0xFF, 0xFF, 0xFF), (0xC8, 0xCC, 0xD4), cx - 3.5, cy - 4.5, 15)
    p.paint(lambda s: glass_shape(s, 1.2), inner)
    # filament
    p.paint(lambda s: s.line([(16, cy + 15), (16, cy + 7), (17.5, cy + 3), (19.5, cy + 6), (21.5, cy + 3),
                              (23, cy + 7), (23, cy + 15)], 1.0),
            (0xC0, 0x50, 0x10) if lit else (0x70, 0x70, 0x70))
    # screw base
    base = cy + 18
    p.paint(lambda s: s.rect(13, base, 26, base + 9), (0x60, 0x60, 0x60))
    for y in (base + 1, base + 4, base + 7):
        p.paint(lambda s, y=y: s.rect(13.8, y, 25.2, y + 1.7), vertical((0xE8, 0xE8, 0xE8), (0xA0, 0xA0, 0xA0), y, y + 1.7))
    p.paint(lambda s: s.poly([(15, base + 9), (24, base + 9), (21.5, base + 12.5), (17.5, base + 12.5)]),
            (0x30, 0x30, 0x30))
    return p


def button_lamp(on):
    p = Pic(49, 24)
    hi, lo = ((0xA0, 0xA0, 0xA0), (0xFF, 0xFF, 0xFF)) if on else ((0xFF, 0xFF, 0xFF), (0x70, 0x70, 0x70))
    p.paint(lambda s: s.rrect(0.5, 0.5, 48.5, 23.5, 3), (0x50, 0x50, 0x50))
    p.paint(lambda s: s.poly([(1.5, 1.5), (47.5, 1.5), (1.5, 22.5)]), hi)
    p.paint(lambda s: s.poly([(47.5, 1.5), (47.5, 22.5), (1.5, 22.5)]), lo)
    face = vertical((0xD8, 0xD8, 0xD8), (0xE8, 0xE8, 0xE8), 3, 21) if on else \
        vertical((0xF4, 0xF4, 0xF4), (0xD4, 0xD4, 0xD4), 3, 21)
    p.paint(lambda s: s.rrect(3, 3, 46, 21, 2), face)
    lamp = (0xFF, 0xB8, 0x18)
    p.paint(lambda s: s.circle(12, 12, 6), (0x50, 0x50, 0x50))
    if on:
        p.paint(lambda s: s.circle(12, 12, 5), radial((0xFF, 0xFF, 0xD0), lamp, 12, 12, 5.5, -1.5, -1.5))
    else:
        p.paint(lambda s: s.circle(12, 12, 5), radial((0xA8, 0x90, 0x60), (0x68, 0x50, 0x28), 12, 12, 5.5, -1.5, -1.5))
    for x in (24, 28, 32, 36, 40):
        p.paint(lambda s, x=x: s.rect(x, 8, x + 1.5, 16), (0xA8, 0xA8, 0xA8) if not on else (0xB4, 0xB4, 0xB4))
    return p


def drive(led_left, on):
    """A disk drive seen from the front with its activity light at one end."""
    p = Pic(48, 16)
    p.paint(lambda s: s.rrect(1, 2, 47, 14, 2), (0x48, 0x48, 0x48))
    p.paint(lambda s: s.rrect(2, 3, 46, 13, 1.5), vertical((0xE4, 0xE4, 0xE4), (0xB4, 0xB4, 0xB4), 3, 13))
    slot = (14, 7.5, 42, 8.5) if led_left else (6, 7.5, 34, 8.5)
    p.paint(lambda s: s.rect(*slot), (0x50, 0x50, 0x50))
    p.paint(lambda s: s.rect(slot[0], slot[3], slot[2], slot[3] + 1), (0xF8, 0xF8, 0xF8))
    lx = 7.5 if led_left else 40.5
    p.paint(lambda s: s.rrect(lx - 3.5, 6, lx + 3.5, 10, 1), (0x30, 0x30, 0x30))
    p.paint(lambda s: s.rrect(lx - 2.5, 7, lx + 2.5, 9, 0.6), (0x40, 0xF0, 0x40) if on else (0x28, 0x50, 0x28))
    return p


def user(n, on):
    p = Pic(24, 24)
    if on:
        p.paint(lambda s: s.rrect(1, 1, 23, 23, 3), ACCENT)
        p.paint(lambda s: s.text(12, 12.5, "U%d" % n, 10.5), (255, 255, 255))
    else:
        p.paint(lambda s: s.rrect(1, 1, 23, 23, 3), GREY)
        p.paint(lambda s: s.rrect(2.2, 2.2, 21.8, 21.8, 2), (255, 255, 255))
        p.paint(lambda s: s.text(12, 12.5, "U%d" % n, 10.5), (0x50, 0x50, 0x50))
    return p


def switch_sheets():
    sheets = {
        "checkbox": sheet(check_box(16, True), check_box(16, False),
                          check_box(16, True, True), check_box(16, False, True)),
        "radiobut": sheet(radio(True), radio(False), radio(True, True), radio(False, True)),
        "slidetopbot": sheet(slide(18, 30, True, True), slide(18, 30, False, True)),
        "slidelftrgt": sheet(slide(30, 18, True, False), slide(30, 18, False, False)),
        "colslidetb": sheet(pill_vertical(18, 30, True), pill_vertical(18, 30, False)),
        "colslidelr": sheet(pill(30, 18, True), pill(30, 18, False)),
        "ledredgreen": sheet(led(True), led(False)),
        "arrowtr": sheet(arrow("up"), arrow("right")),
        "arrowud": sheet(arrow("up"), arrow("down")),
        "arrowlr": sheet(arrow("left"), arrow("right")),
        "trafficlgt": sheet(pedestrian(True), pedestrian(False)),
        "beveledled": sheet(beveled_led(True), beveled_led(False)),
        "smileys": sheet(smiley(True, YELLOW), smiley(False, YELLOW)),
        "smileyrg": sheet(smiley(True, (0x4C, 0xC8, 0x4C)), smiley(False, (0xE8, 0x48, 0x40))),
        "bulb": sheet(bulb(True), bulb(False)),
        "butlamp": sheet(button_lamp(True), button_lamp(False)),
        "hdleft": sheet(drive(True, True), drive(True, False)),
        "hdright": sheet(drive(False, True), drive(False, False)),
    }
    for n in range(1, 6):
        sheets["user%d" % n] = sheet(user(n, True), user(n, False))
    for name, im in sheets.items():
        save(im, CONTROLS, name)


# ---- geographic package ----------------------------------------------------------------

def magnifier(s, cx, cy, r, width, handle):
    s.circle(cx, cy, r)
    s.circle(cx, cy, r - width, 0)
    s.line([(cx + (r - 0.5) * 0.707, cy + (r - 0.5) * 0.707), (cx + handle, cy + handle)], width * 1.35)


def glyph_pair(draw):
    """Two 16 x 16 glyphs, normal and disabled, on the key colour."""
    normal = draw()
    a = normal.image(KEY)
    im = Image.new("RGB", (32, 16), KEY)
    im.paste(a, (0, 0))
    im.paste(disabled(a, KEY), (16, 0))
    return im


POINTER = ["#.........",
           "##........",
           "#o#.......",
           "#oo#......",
           "#ooo#.....",
           "#oooo#....",
           "#ooooo#...",
           "#oooooo#..",
           "#ooooooo#.",
           "#oooo#####",
           "#oo#oo#...",
           "#o#.#oo#..",
           "##..#oo#..",
           "#....#oo#.",
           ".....#oo#.",
           "......##.."]


def pointer_glyph():
    """The usual arrow pointer, set pixel by pixel: at 16 pixels a drawn
    outline would blur."""
    p = Pic(16, 16)
    for y, row in enumerate(POINTER):
        for x, ch in enumerate(row):
            if ch != ".":
                c = (0x10, 0x10, 0x10) if ch == "#" else (255, 255, 255)
                p.paint(lambda s, x=x, y=y: s.rect(x + 4, y, x + 5, y + 1), c)
    return p


def zoom_glyph():
    p = Pic(16, 16)
    p.paint(lambda s: s.circle(6.5, 6.5, 4.6), (0xE8, 0xF2, 0xFF))
    p.paint(lambda s: magnifier(s, 6.5, 6.5, 5.6, 1.5, 7.6), (0x20, 0x20, 0x20))
    p.paint(lambda s: (s.rect(4.5, 6, 8.5, 7), s.rect(6, 4.5, 7, 8.5)), ACCENT)
    return p


def cursor_file(im, hot):
    """A cursor file holding one 32-bit PNG picture and its hot spot."""
    buf = io.BytesIO()
    im.save(buf, "PNG", optimize=True)
    png = buf.getvalue()
    head = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", im.width % 256, im.height % 256, 0, 0, hot[0], hot[1], len(png), 6 + 16)
    return head + entry + png


def rgba(p):
    im = Image.new("RGBA", (p.w, p.h))
    px = im.load()
    for y in range(p.h):
        for x in range(p.w):
            a = p.cov[y][x]
            px[x, y] = tuple(int(round(v)) for v in p.rgb[y][x]) + (int(round(a * 255)),)
    return im


def zoom_cursor():
    p = Pic(32, 32, (0, 0, 0))
    cx = cy = 11.5
    p.paint(lambda s: s.circle(cx, cy, 9.5), (255, 255, 255))
    p.paint(lambda s: s.circle(cx, cy, 7.2), (0xE8, 0xF2, 0xFF))
    p.paint(lambda s: magnifier(s, cx, cy, 8.5, 1.9, 18.5), (255, 255, 255))
    p.paint(lambda s: (s.line([(cx + 6.5, cy + 6.5), (cx + 18.5, cy + 18.5)], 5.4)), (255, 255, 255))
    p.paint(lambda s: magnifier(s, cx, cy, 8.0, 1.5, 18), (0, 0, 0))
    p.paint(lambda s: s.line([(cx + 6.5, cy + 6.5), (cx + 18, cy + 18)], 3.6), (0, 0, 0))
    p.paint(lambda s: (s.rect(cx - 4, cy - 0.75, cx + 4, cy + 0.75), s.rect(cx - 0.75, cy - 4, cx + 0.75, cy + 4)),
            (0, 0, 0))
    return rgba(p), (11, 11)


def hand_cursor():
    """An open hand for moving the map; the hot spot is the palm's centre."""
    p = Pic(32, 32, (0, 0, 0))

    def hand(s, g):
        fingers = [(8.5, 9.5, 3.1), (12.5, 5.5, 3.1), (16.5, 4.5, 3.1), (20.5, 6.5, 3.1)]
        for x, top, w in fingers:
            s.rrect(x - w / 2 - g, top - g, x + w / 2 + g, 18 + g, w / 2 + g)
        # thumb, leaning out to the right
        s.line([(22.5, 16.5), (26.5, 12.5)], 3.1 + 2 * g)
        s.rrect(7 - g, 14 - g, 24 + g, 25 + g, 5 + g)
        s.poly([(7 - g, 19), (24 + g, 19), (22 + g, 28 + g), (10 - g, 28 + g)])
    p.paint(lambda s: hand(s, 1.0), (0, 0, 0))
    p.paint(lambda s: hand(s, 0.0), (255, 255, 255))
    # finger gaps
    for x in (10.5, 14.5, 18.5):
        p.paint(lambda s, x=x: s.line([(x, 12), (x, 17.5)], 0.8), (0, 0, 0))
    return rgba(p), (15, 17)


def geo():
    save(glyph_pair(pointer_glyph), GEO, "pointr")
    save(glyph_pair(zoom_glyph), GEO, "zoomin")
    for name, (im, hot) in (("curgeozoom", zoom_cursor()), ("curgeohand", hand_cursor())):
        with open(os.path.join(GEO, name + ".cur"), "wb") as f:
            f.write(cursor_file(im, hot))


if __name__ == "__main__":
    menu_boxes()
    segments()
    switch_sheets()
    geo()
