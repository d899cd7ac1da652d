#!/usr/bin/python3
"""Writes geomap_offset_reference.txt: calibrations of the six models whose
pixels and positions lie far from 0 beside their spread (pixels in the tens
of thousands, positions in degrees or in UTM metres), with the exact
least-squares fits of their points, for test_geomap_offset.cpp.

Run once (needs python3-mpmath):
    /usr/bin/python3 make_geomap_offset_reference.py > geomap_offset_reference.txt

The fits are exact: rational arithmetic on the points' doubles for the
polynomial models, 50 digits for the Miller and conic models (the conic
apex search of the map control repeated at that precision, on points of a
cone whose apex the search ends at; every pass's winner leads the
runner-up by a relative 1e-6 at least, so the doubles choose the same
apex).

Each row: case kind px py a b [c d]
  kind 0: a calibration point (pixel px, py; position a, b); in case par a
          point of a graticule line: a = 1 for a parallel, 0 for a meridian,
          b the line's value
  kind 1: a test pixel and the position the exact fit gives it
  kind 2: a test position a, b and the exact fit's (unrounded) pixel c, d,
          at least 0.02 pixels from a rounding boundary
  kind 3: case par: line px (0-based, in the order of the lines) and the
          value its exact parabola gives at x (or y) = py in a
Positions are latitude and longitude in degrees; in cases biq_utm and utm,
northing and easting in metres.

Cases (maps are MAPW x MAPH pixels; the pixels lie beyond the image, as
calibrations of large images do):
  biq_deg   biquadratic, pixels 20000..30000, about 1e-5 degrees per pixel
  biq_utm   biquadratic on UTM metres, 1 mm per pixel over 2000 pixels
  biq_fine  biquadratic in degrees, 1e-8 degrees (about 1 mm) per pixel
  eqr_deg   equirectangular, pixels 30000..30500, degrees
  eqr_fine  equirectangular, 1e-8 degrees per pixel
  utm       the UTM model, 5 cm per pixel, pixels 20000..24000
  mill      Miller, pixels 20000..26000, latitudes 44..52
  conic     conic conformal, pixels 0..1000 x 20000..20800, the apex 658
            pixels above them (the search starts from the box of the
            points and the image, so the points stay within the image's
            columns)
  par       parabolic: 3 parallels and 3 meridians at pixels 20000..30000
"""
import math
import random
from fractions import Fraction as F

import mpmath as mp

mp.mp.dps = 50
MAPW, MAPH = 100, 100
rng = random.Random(20261218)


def emit(case, kind, px, py, *vals):
    print(case, kind, repr(float(px)), repr(float(py)), " ".join(repr(float(v)) for v in vals))


def lsq(rows, rhs):
    """The exact least-squares solution (full column rank) by the normal equations."""
    n = len(rows[0])
    A = [[F(v) for v in r] for r in rows]
    b = [F(v) for v in rhs]
    M = [[sum(r[j] * r[k] for r in A) for k in range(n)] + [sum(r[j] * bi for r, bi in zip(A, b))] for j in range(n)]
    for c in range(n):
        p = next(i for i in range(c, n) if M[i][c] != 0)
        M[c], M[p] = M[p], M[c]
        for i in range(n):
            if i != c and M[i][c] != 0:
                f = M[i][c] / M[c][c]
                M[i] = [u - f * v for u, v in zip(M[i], M[c])]
    return [M[j][n] / M[j][j] for j in range(n)]


def quad(a, b): return [1, a, b, a * a, a * b, b * b]
def lin(a, b): return [1, a, b]


def clear(v):
    """Far enough from a rounding boundary (x.5) for a pixel test."""
    return abs(abs(v - math.floor(v)) - 0.5) > 0.02


def poly_case(name, terms, law, x0, x1, y0, y1, ncal=30, ntest=20):
    cal = []
    for _ in range(ncal):
        x, y = rng.randint(x0, x1), rng.randint(y0, y1)
        a, b = law(x, y)
        cal.append((x, y, a, b))
        emit(name, 0, x, y, a, b)
    T = lambda u, v: terms(F(u), F(v))
    kla = lsq([T(x, y) for x, y, _, _ in cal], [a for _, _, a, _ in cal])
    klo = lsq([T(x, y) for x, y, _, _ in cal], [b for _, _, _, b in cal])
    kx = lsq([T(a, b) for _, _, a, b in cal], [x for x, _, _, _ in cal])
    ky = lsq([T(a, b) for _, _, a, b in cal], [y for _, y, _, _ in cal])
    val = lambda k, t: sum(c * v for c, v in zip(k, t))
    for _ in range(ntest):
        x, y = rng.randint(x0, x1), rng.randint(y0, y1)
        emit(name, 1, x, y, val(kla, T(x, y)), val(klo, T(x, y)))
    made = 0
    while made < ntest:
        x, y = rng.uniform(x0, x1), rng.uniform(y0, y1)
        a, b = law(x, y)
        px, py = float(val(kx, T(a, b))), float(val(ky, T(a, b)))
        if clear(px) and clear(py):
            emit(name, 2, 0, 0, a, b, px, py)
            made += 1


print("case kind px py a b [c d]")

# A gently curved law with noise of about a tenth of a pixel.
def curved(lat0, lon0, s, x0, y0, span, noise):
    def law(x, y):
        u, v = (x - x0) / span, (y - y0) / span
        return (lat0 - s * (y - y0) + 0.02 * s * span * u * v + noise * s * rng.uniform(-1, 1),
                lon0 + s * (x - x0) + 0.01 * s * span * u * u + noise * s * rng.uniform(-1, 1))
    return law


poly_case("biq_deg", quad, curved(47.5, 11.3, 1e-5, 20000, 20000, 10000, 0.1), 20000, 30000, 20000, 30000)
poly_case("biq_utm", quad, curved(5300000.0, 670000.0, 0.001, 20000, 20000, 2000, 0.1), 20000, 22000, 20000, 22000)
poly_case("biq_fine", quad, curved(47.5, 11.3, 1e-8, 20000, 20000, 2000, 0.1), 20000, 22000, 20000, 22000)
poly_case("eqr_deg", lin, curved(47.5, 11.3, 1e-5, 30000, 30000, 500, 0.1), 30000, 30500, 30000, 30500)
poly_case("eqr_fine", lin, curved(47.5, 11.3, 1e-8, 20000, 20000, 2000, 0.1), 20000, 22000, 20000, 22000)

# The UTM model: the linear fits of northing and easting (its kind 1 rows
# hold the fitted northing and easting of the pixel).
poly_case("utm", lin, curved(5300000.0, 670000.0, 0.05, 20000, 20000, 4000, 0.1), 20000, 24000, 20000, 24000)


def line(xs, ys):
    """The exact straight-line fit y = k x + d (50 digits)."""
    n = len(xs)
    mx, my = mp.fsum(xs) / n, mp.fsum(ys) / n
    k = mp.fsum((x - mx) * (y - my) for x, y in zip(xs, ys)) / mp.fsum((x - mx) ** 2 for x in xs)
    return k, my - k * mx


# ---- Miller: x linear in the longitude in radians, y in ln tan(pi/4 + 0.4 lat) ----
def miller_y(lat): return mp.log(mp.tan(mp.mpf(0.4) * mp.mpf(lat) * mp.pi / 180 + mp.pi / 4))


cal = []
for _ in range(30):
    x, y = rng.randint(20000, 26000), rng.randint(20000, 26000)
    lon = 11.3 + 1e-3 * (x - 20000) + 1e-4 * rng.uniform(-1, 1)
    lat = float(mp.degrees((mp.atan(mp.exp((mp.mpf(23000) - y) / 4e5 + miller_y(48))) - mp.pi / 4) * 2.5)) + 1e-4 * rng.uniform(-1, 1)
    cal.append((x, y, lat, lon))
    emit("mill", 0, x, y, lat, lon)
k3, d4 = line([mp.mpf(lon) * mp.pi / 180 for _, _, _, lon in cal], [mp.mpf(x) for x, _, _, _ in cal])
k1, d2 = line([miller_y(lat) for _, _, lat, _ in cal], [mp.mpf(y) for _, y, _, _ in cal])
for _ in range(20):
    x, y = rng.randint(20000, 26000), rng.randint(20000, 26000)
    lat = (mp.atan(mp.exp((y - d2) / k1)) - mp.pi / 4) * 2.5 * 180 / mp.pi
    emit("mill", 1, x, y, lat, (x - d4) / k3 * 180 / mp.pi)
made = 0
while made < 20:
    lat, lon = rng.uniform(45.5, 50.5), rng.uniform(11.3, 17.3)
    px, py = float(mp.mpf(lon) * mp.pi / 180 * k3 + d4), float(miller_y(lat) * k1 + d2)
    if clear(px) and clear(py):
        emit("mill", 2, 0, 0, lat, lon, px, py)
        made += 1

# ---- conic: latitude linear in the distance from the apex, longitude in the angle ----
def cone_points(ax, ay, seed):
    g = random.Random(seed)
    pts = []
    for _ in range(30):
        x, y = g.randint(0, 1000), g.randint(20000, 20800)
        r = math.hypot(x - ax, y - ay)
        lat = 47.5 - 0.045 * (r - 1000) + 1e-6 * g.uniform(-1, 1)
        lon = 10 + 75 * math.atan((x - ax) / (y - ay)) + 1e-6 * g.uniform(-1, 1)
        pts.append((x, y, lat, lon))
    return pts


def apex(cal, c1, c2):
    """EvaluateConicApex at 50 digits: the six parameters and the error, or None."""
    r = [mp.sqrt((mp.mpf(x) - c1) ** 2 + (mp.mpf(y) - c2) ** 2) for x, y, _, _ in cal]
    la = [mp.mpf(v) for _, _, v, _ in cal]
    al, lo = [], []
    for x, y, _, v in cal:
        if y != c2:
            al.append(mp.atan((mp.mpf(x) - c1) / (mp.mpf(y) - c2)))
            lo.append(mp.mpf(v))
    if len(set(r)) < 2 or len(set(al)) < 2:
        return None
    kla, dla = line(r, la)
    klo, dlo = line(al, lo)
    n = len(cal)
    e = mp.fsum((v - kla * ri - dla) ** 2 for v, ri in zip(la, r)) / n
    e += mp.fsum((v - klo * a - dlo) ** 2 for v, a in zip(lo, al)) / n
    return (c1, c2, kla, dla, klo, dlo), e


def search(cal):
    """The apex search of CalcConicCalibration; every pass's least error
    ahead of the next by a relative margin of at least 1e-9."""
    minx = min([MAPW] + [x for x, _, _, _ in cal])
    miny = min([MAPH] + [y for _, y, _, _ in cal])
    maxx = max([0] + [x for x, _, _, _ in cal])
    maxy = max([0] + [y for _, y, _, _ in cal])
    cx, cy = (maxx + minx) // 2, (maxy + miny) // 2
    best, saved, step, margin = mp.mpf(1e10), None, 1000000, mp.inf
    while step > 0:
        errs = []
        for i in range(-2, 3):
            for j in range(-2, 3):
                got = apex(cal, mp.mpf(cx + i * step), mp.mpf(cy + j * step))
                if got is None:
                    continue
                errs.append(got[1])
                if got[1] < best:
                    best, saved = got[1], got[0]
        errs.sort()
        margin = min(margin, (errs[1] - errs[0]) / errs[0])
        cx, cy = int(saved[0]), int(saved[1])
        step //= 2
    return saved, margin


# The cone's apex where the search ends: an apex off its grid leaves a
# valley of nearly equal candidates.
ax, ay = 500, 19342
for _ in range(5):
    cal = cone_points(ax, ay, 7)
    saved, margin = search(cal)
    if (int(saved[0]), int(saved[1])) == (ax, ay):
        break
    ax, ay = int(saved[0]), int(saved[1])
assert (int(saved[0]), int(saved[1])) == (ax, ay) and margin > 1e-6, (ax, ay, margin)
for x, y, lat, lon in cal:
    emit("conic", 0, x, y, lat, lon)
c1, c2, c3, c4, c5, c6 = saved
for _ in range(20):
    x, y = rng.randint(0, 1000), rng.randint(20000, 20800)
    dx, dy = x - c1, y - c2
    emit("conic", 1, x, y, mp.sqrt(dx * dx + dy * dy) * c3 + c4, mp.atan(dx / dy) * c5 + c6)
made = 0
while made < 20:
    x, y = rng.uniform(0, 1000), rng.uniform(20000, 20800)
    dx, dy = x - c1, y - c2
    lat, lon = float(mp.sqrt(dx * dx + dy * dy) * c3 + c4), float(mp.atan(dx / dy) * c5 + c6)
    # The pixel of the exact fit: the row first, the column from it (as the
    # map control converts).
    r, t = (lat - c4) / c3, mp.tan((lon - c6) / c5)
    py = c2 + r / mp.sqrt(t * t + 1) if c3 < 0 else c2 - r / mp.sqrt(t * t + 1)
    if clear(float(py)):
        ry = round(float(py))
        px = t * (ry - c2) + c1
        if clear(float(px)):
            emit("conic", 2, 0, 0, lat, lon, px, py)
            made += 1

# ---- parabolic: each graticule line's parabola through its points ----
lines = []
for kind, value in ((1, 47.0), (1, 47.5), (1, 48.0), (0, 11.0), (0, 11.5), (0, 12.0)):
    pts = []
    for _ in range(8):
        u = rng.randint(20000, 30000)
        w = 25000 + (value - (47.5 if kind else 11.5)) * 8000 + 2e-5 * (u - 25000) ** 2 + 0.01 * (u - 25000) + rng.choice((-1, 0, 1))
        w = int(round(w))
        pts.append((u, w) if kind else (w, u))
        emit("par", 0, *pts[-1], kind, value)
    lines.append((kind, pts))
for ix, (kind, pts) in enumerate(lines):
    us = [p[0] if kind else p[1] for p in pts]
    ws = [p[1] if kind else p[0] for p in pts]
    k = lsq([[1, u, u * u] for u in us], ws)
    for _ in range(5):
        u = rng.randint(20000, 30000)
        emit("par", 3, ix, u, k[0] + k[1] * u + k[2] * u * u)
