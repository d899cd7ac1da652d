#!/usr/bin/python3
"""Reference values for the geodesy tests, computed once and committed.

UTM and UPS come from GeographicLib's GeoConvert (Debian geographiclib-tools),
UPS between 80 and 83.5 degrees north (outside GeoConvert's range) from PROJ's
proj (Debian proj-bin); geodetic/cartesian pairs from GeographicLib's
CartConvert; datum shifts from PROJ's cct (a
pipeline cart, helmert, inverse affine, inverse cart: the affine step with the
target's helmert matrix, inverted exactly) with the parameters of the datum
table (read from qel/geo/Qel_geobasics_datums.cpp).  Run from this folder.
"""
import math
import random
import re
import subprocess

rnd = random.Random(20261215)


def run(cmd, lines):
    out = subprocess.run(cmd, input="\n".join(lines) + "\n", capture_output=True, text=True, check=True)
    return out.stdout.strip().split("\n")


# ---- UTM --------------------------------------------------------------------------
pts = []
for _ in range(3000):
    pts.append((rnd.uniform(-80, 84), rnd.uniform(-180, 180)))
for lat in (-80.0, -79.999999, -0.000001, 0.0, 0.5, 55.99, 56.0, 63.9, 64.0, 71.99, 72.0, 83.999999):
    for lon in (-180.0, -177.0, -174.000001, 2.999999, 3.0, 8.99, 9.0, 11.999999, 12.0, 20.99, 21.0,
                32.99, 33.0, 41.99, 42.0, 179.999999):
        pts.append((lat, lon))
# Widest zones: Norway 32V and the Svalbard zones reach 6 degrees from their meridian.
for _ in range(300):
    pts.append((rnd.uniform(56, 64), rnd.uniform(3, 12)))
    pts.append((rnd.uniform(72, 84), rnd.uniform(0, 42)))
res = run(["GeoConvert", "-u", "-p", "6"], ["%.12f %.12f" % p for p in pts])
with open("utm_reference.txt", "w") as f:
    f.write("# lat lon zone hemisphere(n/s) easting northing  -- GeographicLib GeoConvert -u -p 6, WGS 84\n")
    for (lat, lon), r in zip(pts, res):
        zh, e, n = r.split()
        f.write("%.12f %.12f %s %s %s %s\n" % (lat, lon, zh[:-1], zh[-1], e, n))

# ---- UPS --------------------------------------------------------------------------
ups = []
for _ in range(400):
    ups.append((rnd.uniform(83.5, 90), rnd.uniform(-180, 180)))
    ups.append((rnd.uniform(-90, -79.5), rnd.uniform(-180, 180)))
ups += [(90.0, 0.0), (-90.0, 0.0), (85.0, 180.0), (85.0, -180.0), (-85.0, 90.0), (84.0, -90.0)]
res = run(["GeoConvert", "-u", "-z", "0", "-p", "6"], ["%.12f %.12f" % p for p in ups])
rows = []
for (lat, lon), r in zip(ups, res):
    h, e, n = r.split()
    rows.append((lat, lon, h, e, n))
low = [(rnd.uniform(80, 83.5), rnd.uniform(-180, 180)) for _ in range(200)]
res = run(["proj", "+proj=ups", "+ellps=WGS84", "-f", "%.6f"], ["%.12f %.12f" % (lon, lat) for lat, lon in low])
for (lat, lon), r in zip(low, res):
    e, n = r.split()
    rows.append((lat, lon, "n", e, n))
with open("ups_reference.txt", "w") as f:
    f.write("# lat lon hemisphere easting northing  -- GeoConvert -u -z 0 -p 6 (PROJ +proj=ups below 83.5 N), WGS 84\n")
    for r in rows:
        f.write("%.12f %.12f %s %s %s\n" % r)

# ---- geodetic <-> cartesian ---------------------------------------------------------
ells = [("gelWGS84", 6378137.0, 6356752.314245), ("gelClrk80RGS", 6378249.145, 6356514.86955),
        ("gelBess41", 6377397.155, 6356078.96284)]
with open("cart_reference.txt", "w") as f:
    f.write("# ellipsoid lat lon h X Y Z  -- GeographicLib CartConvert -p 9, ellipsoid by a and f = (a-b)/a\n")
    for name, a, b in ells:
        g = []
        for _ in range(300):
            h = rnd.choice([rnd.uniform(-10000, 10000), rnd.uniform(-10000, 1e7), 10 ** rnd.uniform(4, 7)])
            g.append((rnd.uniform(-90, 90), rnd.uniform(-180, 180), h))
        g += [(90.0, 0.0, 0.0), (-90.0, 0.0, 1e7), (0.0, 0.0, -10000.0), (45.0, 90.0, 1e7), (0.0, 180.0, 0.0),
              (89.9999999, 135.0, 0.0), (1e-9, -170.0, 36000e3)]
        f_ = repr((a - b) / a)
        res = run(["CartConvert", "-e", repr(a), f_, "-p", "9"], ["%.12f %.12f %.6f" % p for p in g])
        for (lat, lon, h), r in zip(g, res):
            f.write("%s %.12f %.12f %.6f %s\n" % (name, lat, lon, h, r))

# ---- datum shifts -------------------------------------------------------------------
ELL = {}
src = open("../../Qel_geobasics.h").read()
for m in re.finditer(r"\{([\d.]+), ([\d.]+)\},\s+// (gel\w+)", src):
    ELL[m.group(3)] = (float(m.group(1)), float(m.group(2)))
DAT = {}
text = open("../../Qel_geobasics_datums.cpp").read()
rowre = re.compile(r'^\s*\{"(?:[^"\\]|\\.)*", "(?:[^"\\]|\\.)*", (gel\w+), ([^,]+), ([^,]+), ([^,]+), ([^,]+), '
                   r'([^,]+), ([^,]+), ([^,]+), (true|false)\},', re.M)
for i, m in enumerate(rowre.finditer(text), start=1):
    DAT[i] = (m.group(1), [float(m.group(k)) for k in range(2, 9)], m.group(9) == "true")
assert len(DAT) == 271, len(DAT)


def cart(i, inv):
    e = DAT[i][0]
    a, b = ELL[e]
    return (["+step"] + (["+inv"] if inv else []) + ["+proj=cart", "+a=%r" % a, "+b=%r" % b])


def helmert(i, inv):
    dx, dy, dz, s, rx, ry, rz = DAT[i][1]
    return (["+step"] + (["+inv"] if inv else []) +
            ["+proj=helmert", "+x=%r" % dx, "+y=%r" % dy, "+z=%r" % dz, "+rx=%r" % rx, "+ry=%r" % ry,
             "+rz=%r" % rz, "+s=%r" % s, "+convention=position_vector"])


def helmert_inverse(i):
    """The exact inverse of a shift: PROJ's affine step inverts its matrix k (I + S)
    exactly, where the inverse helmert step would take the transposed matrix."""
    dx, dy, dz, s, rx, ry, rz = DAT[i][1]
    k = 1 + s * 1e-6
    r = [v * math.pi / 648000 for v in (rx, ry, rz)]
    m = [[k, -k * r[2], k * r[1]], [k * r[2], k, -k * r[0]], [-k * r[1], k * r[0], k]]
    return (["+step", "+inv", "+proj=affine", "+xoff=%r" % dx, "+yoff=%r" % dy, "+zoff=%r" % dz] +
            ["+s%d%d=%r" % (a + 1, b + 1, m[a][b]) for a in range(3) for b in range(3)])


pairs = [(i, 269) for i in range(1, 272) if DAT[i][2]]
seven = [i for i in range(1, 272) if DAT[i][2] and any(DAT[i][1][3:])]
pairs += [(269, t) for t in seven] + [(s, t) for s in seven[:12] for t in seven[-12:] if s != t]
with open("helmert_reference.txt", "w") as f:
    f.write("# source target lat lon h  outlat outlon outh  -- PROJ cct, pipeline cart, helmert, inverse affine, inverse cart\n")
    for s, t in pairs:
        lat, lon, h = rnd.uniform(-60, 70), rnd.uniform(-170, 170), rnd.uniform(-100, 3000)
        cmd = (["cct", "-d", "12", "+proj=pipeline"] + cart(s, False) + helmert(s, False) + helmert_inverse(t) +
               cart(t, True))
        r = run(cmd, ["%.12f %.12f %.6f 0" % (lon, lat, h)])[0].split()
        f.write("%d %d %.12f %.12f %.6f %s %s %s\n" % (s, t, lat, lon, h, r[1], r[0], r[2]))
