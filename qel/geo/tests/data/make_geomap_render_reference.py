#!/usr/bin/python3
"""Writes geomap_render_reference.txt: the graticule lines of equirectangular
maps and the UTM grid lines of UTM maps as the map control draws them, for
test_geomap_render.cpp.

Run once (needs python3-numpy):
    /usr/bin/python3 make_geomap_render_reference.py > geomap_render_reference.txt

The model follows the drawing rules, with numpy's least squares in place of
the control's own fit:
  - the calibration points give pixel -> position (lat, long, or northing,
    easting on a UTM map) and position -> pixel as linear least squares;
  - the extent is taken at the image corners; lines per degree are
    1 / GratLineDist, or 1 for spans of a degree and more, else the largest
    power of ten below the span; lines start at trunc(low * F) / F and step
    by i / F while below the high end; a parallel runs through 11 positions
    from the western to the eastern edge, a meridian likewise from south to
    north; a vertex is the rounded pixel of its position, in control pixels
    round((pixel - TopLeft) * M);
  - UTM grid lines are spaced UTMGridDist metres, or Round125 of a tenth of
    the northing span (at least 1 m); northing lines run while below the top
    northing plus one step, easting lines while below the eastern easting;
    each is the line through its rows at the image's left and right columns
    (columns at its top and bottom rows), clipped to the image's extent in
    control pixels, its ends rounded.
Rounding is half to even throughout (Python's round).

Each case: a line "case NAME model W H ctrlW ctrlH TopLeftX TopLeftY M dist",
its calibration points "quad a b x y", the lines drawn, in order,
"line x0 y0 x1 y1 ...", and "end".
"""
import math

import numpy as np


def fits(quads):
    a = np.array([[1.0, q[2], q[3]] for q in quads])
    plsp_lat = np.linalg.lstsq(a, np.array([q[0] for q in quads]), rcond=None)[0]
    plsp_lon = np.linalg.lstsq(a, np.array([q[1] for q in quads]), rcond=None)[0]
    b = np.array([[1.0, q[0], q[1]] for q in quads])
    sppl_x = np.linalg.lstsq(b, np.array([float(q[2]) for q in quads]), rcond=None)[0]
    sppl_y = np.linalg.lstsq(b, np.array([float(q[3]) for q in quads]), rcond=None)[0]
    return list(plsp_lat) + list(plsp_lon), list(sppl_x) + list(sppl_y)


def lines_per_degree(dist, span):
    if dist > 0:
        return 1 / dist
    span = abs(span)
    if not span > 0 or not math.isfinite(span):
        return 0
    f = 1.0
    while span < 1:
        span *= 10
        f *= 10
    return f


def grid_values(lo, f, cont):
    if not f > 0:
        return []
    h0 = math.trunc(lo * f) / f
    out = []
    for i in range(10000):
        h = h0 + i / f
        if not cont(h):
            break
        out.append(h)
    return out


def round125(x):
    """The 1-2-5 series member of the numerics: mantissas below 1.5 give 1,
    below 3 give 2, below 8 give 5, others 10."""
    e = math.floor(math.log10(x))
    m = x / 10 ** e
    s = 1 if m < 1.5 else 2 if m < 3 else 5 if m < 8 else 10
    return s * 10 ** e


def m2c(x, y, t, m):
    return round((x - t[0]) * m), round((y - t[1]) * m)


def graticule(case):
    plsp, sppl = fits(case["quads"])
    w, h = case["W"], case["H"]

    def pos(x, y):
        return (plsp[0] + plsp[1] * x + plsp[2] * y, plsp[3] + plsp[4] * x + plsp[5] * y)

    tl, bl, br, tr = pos(0, 0), pos(0, h), pos(w, h), pos(w, 0)
    lat_lo, lat_hi = min(bl[0], br[0]), max(tl[0], tr[0])
    lon_lo, lon_hi = min(tl[1], bl[1]), max(tr[1], br[1])

    def vertex(lat, lon):
        x = round(sppl[0] + sppl[1] * lat + sppl[2] * lon)
        y = round(sppl[3] + sppl[4] * lat + sppl[5] * lon)
        return m2c(x, y, case["T"], case["M"])

    lines = []
    n = 10
    for hh in grid_values(lat_lo, lines_per_degree(case["dist"], lat_hi - lat_lo), lambda v: lat_hi > v):
        lines.append([vertex(hh, lon_lo + i * (lon_hi - lon_lo) / n) for i in range(n + 1)])
    for hh in grid_values(lon_lo, lines_per_degree(case["dist"], lon_hi - lon_lo), lambda v: lon_hi > v):
        lines.append([vertex(lat_lo + i * (lat_hi - lat_lo) / n, hh) for i in range(n + 1)])
    return lines


def clip(p1, p2, lo, hi):
    """The line through p1, p2 met with the box, edges x = lo.x, x = hi.x,
    y = lo.y, y = hi.y in this order; the first point and the next different
    one (bounds inclusive)."""
    (x1, y1), (x2, y2) = p1, p2
    a, b = y2 - y1, x1 - x2
    c = -(a * x1 + b * y1)
    pts = []
    for x in (lo[0], hi[0]):
        if b != 0:
            y = -(a * x + c) / b
            if lo[1] <= y <= hi[1]:
                pts.append((x, y))
    for y in (lo[1], hi[1]):
        if a != 0:
            x = -(b * y + c) / a
            if lo[0] <= x <= hi[0]:
                pts.append((x, y))
    if not pts:
        return None
    first = pts[0]
    second = next((p for p in pts[1:] if p != first), first)
    return first, second


def utm_grid(case):
    plsp, sppl = fits(case["quads"])
    w, h, t, m = case["W"], case["H"], case["T"], case["M"]

    def ne(x, y):
        return (plsp[0] + plsp[1] * x + plsp[2] * y, plsp[3] + plsp[4] * x + plsp[5] * y)

    n_bl, e_bl = ne(0, h)
    _, e_br = ne(w, h)
    n_tl, _ = ne(0, 0)
    spacing = case["dist"] if case["dist"] > 0 else max(round125(abs(n_tl - n_bl) / 10), 1.0)
    f = 1 / spacing

    def y_of_northing(n, x):
        e = (x - sppl[0] - sppl[1] * n) / sppl[2]
        return round(sppl[3] + sppl[4] * n + sppl[5] * e)

    def x_of_easting(e, y):
        n = (y - sppl[3] - sppl[5] * e) / sppl[4]
        return round(sppl[0] + sppl[1] * n + sppl[2] * e)

    lo, hi = m2c(0, 0, t, m), m2c(w, h, t, m)
    lines = []

    def draw(p1, p2):
        if p1 == p2:
            return
        r = clip(p1, p2, lo, hi)
        if r:
            lines.append([(round(r[0][0]), round(r[0][1])), (round(r[1][0]), round(r[1][1]))])

    for hh in grid_values(n_bl, f, lambda v: v < n_tl + 1 / f):
        draw(m2c(0, y_of_northing(hh, 0), t, m), m2c(w, y_of_northing(hh, w), t, m))
    for hh in grid_values(e_bl, f, lambda v: e_br > v):
        draw(m2c(x_of_easting(hh, 0), 0, t, m), m2c(x_of_easting(hh, h), h, t, m))
    return lines, spacing


def main():
    print("# graticule and UTM grid lines of the map control: make_geomap_render_reference.py")
    # An equirectangular map: 37.283 pixels a degree of longitude, 41.137 of latitude.
    def eqr(x, y, lat0=48.0137, lon0=10.0213, px=37.283, py=41.137):
        return (lat0 - y / py, lon0 + x / px, x, y)

    eqr_quads = [eqr(0, 0), eqr(800, 0), eqr(0, 600), eqr(800, 600), eqr(400, 300)]
    # A small map: 0.3 degrees high, 0.348 wide.
    fine_quads = [eqr(0, 0, 47.2531, 11.0207, 2300.7, 2001.3), eqr(800, 0, 47.2531, 11.0207, 2300.7, 2001.3),
                  eqr(0, 600, 47.2531, 11.0207, 2300.7, 2001.3)]
    # A UTM map: 10 m a pixel and slightly turned; 470 rows span 4700 m of northing.
    def utm(x, y):
        return (5301234.5 - 10 * y + 0.3 * x, 412345.6 + 10 * x - 0.2 * y, x, y)

    utm_quads = [utm(0, 0), utm(600, 0), utm(0, 470), utm(600, 470)]
    cases = [
        dict(name="eqr_auto", model="equirect", W=800, H=600, cw=500, ch=400, T=(0, 0), M=1.0, dist=0.0,
             quads=eqr_quads),
        dict(name="eqr_dist", model="equirect", W=800, H=600, cw=500, ch=400, T=(100, 50), M=1.5, dist=2.5,
             quads=eqr_quads),
        dict(name="eqr_fine", model="equirect", W=800, H=600, cw=500, ch=400, T=(-20, 10), M=0.7, dist=0.0,
             quads=fine_quads),
        dict(name="utm_auto", model="utm", W=600, H=470, cw=500, ch=400, T=(0, 0), M=1.0, dist=0,
             quads=utm_quads),
        dict(name="utm_dist", model="utm", W=600, H=470, cw=500, ch=400, T=(50, 20), M=0.8, dist=1000,
             quads=utm_quads),
    ]
    for c in cases:
        if c["model"] == "utm":
            lines, spacing = utm_grid(c)
        else:
            lines = graticule(c)
        print(f"case {c['name']} {c['model']} {c['W']} {c['H']} {c['cw']} {c['ch']} {c['T'][0]} {c['T'][1]} "
              f"{c['M']!r} {c['dist']!r}")
        for q in c["quads"]:
            print(f"quad {q[0]!r} {q[1]!r} {q[2]} {q[3]}")
        for line in lines:
            print("line " + " ".join(f"{x} {y}" for x, y in line))
        print("end")


main()
