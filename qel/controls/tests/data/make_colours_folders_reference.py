#!/usr/bin/env python3
"""Reference values of the colour button, the gradient fill, the thumbnail
slides and the folder tree, written once into this folder:

  colbut_hover.txt       colour -> hovered colour (colorsys HLS), channels
                         before rounding
  gradient_bands.txt     band rectangles and colours from Python integers
  thumbnails_model.txt   stored scroll positions, requests and hit tests of
                         an independent model of the slide grid
  foldertree_model.txt   a temporary tree and what os.scandir lists in it

Run: python3 make_colours_folders_reference.py (from this folder).
"""
import colorsys
import os
import random
import shutil
import tempfile
from fractions import Fraction
from urllib.parse import quote

HERE = os.path.dirname(os.path.abspath(__file__))


# ---- colour button ---------------------------------------------------------------

def hover(rgb):
    r, g, b = (c / 255 for c in rgb)
    h, l, s = colorsys.rgb_to_hls(r, g, b)
    l = min(1.0, (l + 1) / 2 if l > 0.3 else l + 0.2)
    return tuple(c * 255 for c in colorsys.hls_to_rgb(h, l, s))


def write_hover():
    rnd = random.Random(59)
    colours = [(102, 0, 0), (255, 51, 51), (0, 0, 0), (255, 255, 255), (128, 128, 128), (0, 128, 0)]
    colours += [tuple(rnd.randrange(256) for _ in range(3)) for _ in range(200)]
    with open(os.path.join(HERE, "colbut_hover.txt"), "w") as f:
        f.write("# r g b -> hovered r g b before rounding (colorsys.rgb_to_hls / hls_to_rgb)\n")
        for c in colours:
            f.write("%d %d %d %.9f %.9f %.9f\n" % (c + hover(c)))


# ---- gradient ----------------------------------------------------------------------

def muldiv(a, b, c):
    """a * b / c rounded half away from zero, exactly."""
    q = Fraction(a * b, c)
    n = abs(q)
    r = int(n) + (1 if n - int(n) >= Fraction(1, 2) else 0)
    return r if q >= 0 else -r


def bands(kind, n, w, h, first, last):
    out = []
    d = [last[k] - first[k] for k in range(3)]
    half = n // 2
    for i in range(n):
        if n == 1:
            col = first
        elif kind in (0, 1):
            col = tuple(first[k] + muldiv(i, d[k], n) for k in range(3))
        else:
            step = i if i <= half else n - i - 1
            col = tuple(first[k] + muldiv(step, d[k], half) for k in range(3))
        if kind in (0, 2):
            rect = (0, muldiv(i, h, n), w, muldiv(i + 1, h, n))
        else:
            rect = (muldiv(i, w, n), 0, muldiv(i + 1, w, n), h)
        out.append((rect, col))
    return out


def write_bands():
    cases = [(0, 2, 40, 30, (0, 0, 0), (255, 255, 255)),
             (0, 16, 121, 121, (128, 0, 0), (255, 255, 0)),
             (1, 7, 100, 20, (255, 255, 255), (0, 0, 0)),
             (2, 15, 50, 97, (10, 200, 30), (250, 5, 128)),
             (3, 16, 203, 11, (0, 0, 128), (255, 255, 0)),
             (3, 255, 300, 5, (255, 0, 0), (0, 0, 255)),
             (2, 3, 10, 10, (0, 0, 0), (200, 100, 50)),
             (1, 1, 30, 30, (1, 2, 3), (200, 100, 50)),
             (0, 255, 17, 600, (3, 250, 7), (250, 3, 249))]
    with open(os.path.join(HERE, "gradient_bands.txt"), "w") as f:
        f.write("# case: type nrcolors width height r1 g1 b1 r2 g2 b2, then per band: left top right bottom r g b\n")
        for kind, n, w, h, c1, c2 in cases:
            f.write("case %d %d %d %d %d %d %d %d %d %d\n" % ((kind, n, w, h) + c1 + c2))
            for rect, col in bands(kind, n, w, h, c1, c2):
                f.write("%d %d %d %d %d %d %d\n" % (rect + col))


# ---- thumbnails -------------------------------------------------------------------------

def rnd_half_even(x):
    return round(x)


def trunc(x):
    return int(x)


def pascal_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def pascal_mod(a, b):
    return a - pascal_div(a, b) * b


class Grid:
    def __init__(self, w, h, s, d, m, lo, hi):
        self.w, self.h, self.s, self.d, self.m, self.lo, self.hi = w, h, s, d, m, lo, hi
        self.p = s + d + 2 * m
        self.n = max(1, pascal_div(w + d - 20, self.p))
        self.nv = max(1, pascal_div(h, self.p) + 1)
        self.first = 1.0

    def set_first(self, x):
        if not (x >= self.lo):
            x = self.lo
        if x > self.hi:
            x = self.hi
        c = pascal_div(trunc(x - 1), self.n) * self.n + 1
        self.first = c + (x - c) / self.n

    def off(self):
        return rnd_half_even((self.first - trunc(self.first)) * self.p)

    def requests(self):
        out = []
        for i in range(1, self.n + 1):
            for j in range(1, self.nv + 1):
                k = trunc(self.first) + self.n * (j - 1) + i - 1
                if self.lo <= k <= self.hi:
                    out.append(k)
        return out

    def index(self, x, y):
        p, box, off, d = self.p, self.s + 2 * self.m, self.off(), self.d
        c = pascal_div(x - 10, p)
        col = 0 if x < c * p + 10 or x > c * p + 10 + box else c + 1
        if x < 10 or x > self.w - 10 or col > self.n:
            col = 0
        r = pascal_div(y - 10 + off - d, p)
        t = r * p + d - off + 10
        row = 0 if y < t or y > t + box else r + 1
        if y < 10 or y > self.h - 10:
            row = 0
        if col <= 0 or row <= 0:
            return 0
        k = trunc(self.first) + self.n * (row - 1) + col - 1
        return k if self.lo <= k <= self.hi else 0

    def pos(self, k):
        a = trunc(self.first)
        return (self.p * pascal_mod(k - a, self.n) + 10,
                self.p * pascal_div(k - a, self.n) + self.d - self.off() + 10)


def write_thumbnails():
    configs = [(260, 400, 120, 2, 7, 1, 100, [1.0]),
               (300, 400, 120, 2, 7, 1, 100, [5.5, 0.0, 250.0, 7.3, 99.0]),
               (520, 330, 80, 5, 3, 3, 40, [3.0, 11.9, 2.5, 17.0]),
               (700, 260, 50, 0, 0, 1, 10000, [1234.567, 9999.5, 10000.0]),
               (200, 500, 60, 13, 10, -5, 7, [-3.25, 0.5])]
    with open(os.path.join(HERE, "thumbnails_model.txt"), "w") as f:
        f.write("# config width height size distance margin min max; per position: set x -> stored n nv,\n"
                "# requests, slide positions and hit tests (hit x y slide)\n")
        for w, h, s, d, m, lo, hi, xs in configs:
            f.write("config %d %d %d %d %d %d %d\n" % (w, h, s, d, m, lo, hi))
            for which, x in enumerate(xs):
                g = Grid(w, h, s, d, m, lo, hi)
                g.set_first(x)
                f.write("set %r %r %d %d\n" % (x, g.first, g.n, g.nv))
                req = g.requests()
                f.write("requests %s\n" % " ".join(str(k) for k in req))
                for k in req[:6]:
                    f.write("pos %d %d %d\n" % ((k,) + g.pos(k)))
                if which >= 2:
                    continue
                for yy in (9, 10, 37, h // 2, h - 10):
                    for xx in range(0, w + 1, 3):
                        f.write("hit %d %d %d\n" % (xx, yy, g.index(xx, yy)))
                for xx in (40, w // 2 + 1):
                    for yy in range(0, h + 1, 3):
                        f.write("hit %d %d %d\n" % (xx, yy, g.index(xx, yy)))


# ---- folder tree ---------------------------------------------------------------------

TREE = [
    ("d", "b"), ("f", "b/file.txt"), ("d", "A"), ("d", "A/x"), ("d", "c"), ("d", "c/.hidden"),
    ("d", "with space"), ("d", "with space/inner"), ("d", "ünïcödé"), ("d", "ünïcödé/Zed"),
    ("d", "new\nline"), ("d", ".dotdir"), ("d", ".dotdir/sub"), ("d", "Zebra"), ("d", "_under"),
    ("d", "10"), ("d", "9"), ("d", "ÄÖ"), ("f", "top.txt"),
    ("l", "linkdir", "A"), ("l", "A/x/loop", "../.."), ("l", "dangling", "nowhere"),
    ("l", "filelink", "b/file.txt"), ("l", "c/self", "."),
]


def enc(s):
    return quote(s, safe="/")


def listing(path):
    out = []
    with os.scandir(path) as it:
        for e in it:
            if e.name.startswith(".") or not e.is_dir():
                continue
            has = False
            try:
                with os.scandir(e.path) as it2:
                    has = any(not e2.name.startswith(".") and e2.is_dir() for e2 in it2)
            except OSError:
                pass
            out.append((e.name, has))
    out.sort(key=lambda t: os.fsencode(t[0]).lower())
    return out


def write_foldertree():
    root = tempfile.mkdtemp()
    try:
        for item in TREE:
            p = os.path.join(root, item[1])
            if item[0] == "d":
                os.makedirs(p)
            elif item[0] == "f":
                open(p, "w").close()
            else:
                os.symlink(item[2], p)
        with open(os.path.join(HERE, "foldertree_model.txt"), "w") as f:
            f.write("# the tree (d folder, f file, l link target; names percent-encoded),\n"
                    "# then per folder the sorted sub-folders os.scandir shows (name has-sub-folders)\n")
            for item in TREE:
                f.write(" ".join([item[0]] + [enc(x) for x in item[1:]]) + "\n")
            for folder in ["", "A", "A/x", "A/x/loop", "b", "c", "c/self", "with space", "ünïcödé", "linkdir"]:
                f.write("list %s\n" % (enc(folder) if folder else "."))
                for name, has in listing(os.path.join(root, folder)):
                    f.write("  %s %d\n" % (enc(name), has))
            # os.makedirs and os.rmdir on the names MakeSubFolder and RemoveSelectedFolder take.
            os.makedirs(os.path.join(root, "made/a/b"))
            f.write("makedirs made/a/b %d\n" % os.path.isdir(os.path.join(root, "made/a/b")))
            try:
                os.rmdir(os.path.join(root, "made/a"))
                f.write("rmdir made/a 1\n")
            except OSError:
                f.write("rmdir made/a 0\n")
            os.rmdir(os.path.join(root, "made/a/b"))
            f.write("rmdir made/a/b 1\n")
    finally:
        shutil.rmtree(root)


if __name__ == "__main__":
    write_hover()
    write_bands()
    write_thumbnails()
    write_foldertree()
