#!/usr/bin/python3
# Writes geometry_reference.txt: random simple polygons with their area,
# perimeter, the points they contain and their convex hull by shapely (GEOS);
# thin random point sets with their hull; and great-circle distances by the
# haversine formula in 50-digit arithmetic (mpmath).  Run once with Debian's
# python3-shapely, python3-numpy and python3-mpmath; the output is committed.
#
# Records, one per line, numbers with 17 significant digits:
#   poly n x1 y1 .. xn yn      a polygon (star-shaped, so simple)
#   area a                     its signed area (positive counter-clockwise)
#   length l                   its perimeter (closing edge included)
#   points m x y inside ..     test points with shapely's contains (0/1)
#   hull k x1 y1 ..            the convex hull's vertices, counter-clockwise
#   set n x1 y1 ..             a point set; the next hull record is its hull
#   sphere R lat1 lon1 lat2 lon2 d
import mpmath
import numpy as np
from shapely.geometry import MultiPoint, Point, Polygon
from shapely.geometry.polygon import orient

rng = np.random.RandomState(20251215)
out = []


def num(x):
    return repr(float(x))


def hull_record(geom):
    h = geom.convex_hull
    if h.geom_type != "Polygon":
        raise ValueError("degenerate hull")
    ring = list(orient(h, 1.0).exterior.coords)[:-1]
    out.append("hull %d %s" % (len(ring), " ".join("%s %s" % (num(x), num(y)) for x, y in ring)))


for k in range(24):
    n = rng.randint(3, 41)
    ang = np.sort(rng.uniform(0, 2 * np.pi, n))
    rad = rng.uniform(0.2, 1.0, n) * 10 ** rng.uniform(-2, 3)
    cx, cy = rng.uniform(-100, 100, 2)
    pts = [(cx + r * np.cos(a), cy + r * np.sin(a)) for a, r in zip(ang, rad)]
    if k % 2:
        pts.reverse()  # every other polygon clockwise
    poly = Polygon(pts)
    if not poly.is_valid:
        continue
    out.append("poly %d %s" % (n, " ".join("%s %s" % (num(x), num(y)) for x, y in pts)))
    sign = 1.0 if poly.exterior.is_ccw else -1.0
    out.append("area %s" % num(sign * poly.area))
    out.append("length %s" % num(poly.length))
    minx, miny, maxx, maxy = poly.bounds
    test = [(rng.uniform(minx, maxx), rng.uniform(miny, maxy)) for _ in range(60)]
    out.append("points %d %s" % (len(test), " ".join(
        "%s %s %d" % (num(x), num(y), int(poly.contains(Point(x, y)))) for x, y in test)))
    hull_record(poly)

# Thin point sets (the kind where a hull built from chords through the
# centroid goes wrong) and round ones.
for k in range(24):
    n = rng.randint(6, 41)
    t = rng.uniform(-1, 1, n)
    w = rng.uniform(-1, 1, n) * (10 ** rng.uniform(-4, -1) if k % 2 == 0 else 1.0)
    a = rng.uniform(0, np.pi)
    pts = [(3 + ti * np.cos(a) - wi * np.sin(a), -2 + ti * np.sin(a) + wi * np.cos(a)) for ti, wi in zip(t, w)]
    out.append("set %d %s" % (n, " ".join("%s %s" % (num(x), num(y)) for x, y in pts)))
    hull_record(MultiPoint(pts))

mpmath.mp.dps = 50


def haversine(R, lat1, lon1, lat2, lon2):
    d = mpmath.pi / 180
    p1, p2 = mpmath.mpf(lat1) * d, mpmath.mpf(lat2) * d
    dl = (mpmath.mpf(lon1) - mpmath.mpf(lon2)) * d
    h = mpmath.sin((p2 - p1) / 2) ** 2 + mpmath.cos(p1) * mpmath.cos(p2) * mpmath.sin(dl / 2) ** 2
    return mpmath.mpf(R) * 2 * mpmath.asin(mpmath.sqrt(h))


R = 6371008.8
cases = [(0, 0, 0, 180), (0, 0, 0, 90), (90, 0, -90, 0), (48.2, 16.37, 40.71, -74.01),
         (-33.87, 151.21, 51.51, -0.13), (10, 20, 10, 20 + 1e-9), (45, 7, 45 + 1e-12, 7),
         (-60, -70, -60.000001, -70.000001), (89.9999, 0, 89.9999, 180), (1, 2, -1, -178.0000001)]
for _ in range(20):
    lat1, lat2 = rng.uniform(-90, 90, 2)
    lon1, lon2 = rng.uniform(-180, 180, 2)
    cases.append((lat1, lon1, lat2, lon2))
for _ in range(10):  # short distances: centimetres to metres
    lat1, lon1 = rng.uniform(-80, 80), rng.uniform(-180, 180)
    s = 10 ** rng.uniform(-9, -5)
    cases.append((lat1, lon1, lat1 + s * rng.uniform(-1, 1), lon1 + s * rng.uniform(-1, 1)))
for c in cases:
    c = tuple(float(v) for v in c)
    out.append("sphere %s %s %s %s %s %s" % (num(R), num(c[0]), num(c[1]), num(c[2]), num(c[3]),
                                             mpmath.nstr(haversine(R, *c), 20)))

with open("geometry_reference.txt", "w") as f:
    f.write("\n".join(out) + "\n")
