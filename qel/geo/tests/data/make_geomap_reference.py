#!/usr/bin/python3
"""Writes geomap_reference.txt: synthetic maps drawn by exact projections and
least-squares fits of noisy calibration points, for test_geomap_calib.cpp.

Run once (needs python3-numpy, proj-bin and geographiclib-tools):
    /usr/bin/python3 make_geomap_reference.py > geomap_reference.txt

Each row: case kind px py a b [c d]
  kind 0: a calibration point (pixel px, py; position a, b)
  kind 1: a test pixel and its position a, b
  kind 2: a test position a, b and its exact (unrounded) pixel c, d
Positions are latitude and longitude in degrees, except in case utm, where
kind 0 rows hold northing and easting and kind 1 rows latitude, longitude,
northing and easting.

Cases (all maps on a sphere of radius 6371000 m unless said otherwise):
  eqc       PROJ +proj=eqc, 1000 m per pixel, origin at pixel (400, 300)
  mill      PROJ +proj=mill, 15 km per pixel, origin at pixel (1000, 700)
  eqdc      PROJ +proj=eqdc +lat_1=40 +lat_2=60 +lat_0=50 +lon_0=10, 5 km per
            pixel, the apex of the cone at pixel (500, -658)
  utm       WGS 84 UTM zone 33 north (GeographicLib GeoConvert), 25 m per
            pixel, pixel (0, 0) at easting 300000, northing 5400000
  utmx      positions of zone 34 on the zone 33 map above (GeoConvert -z 33):
            kind 2 rows with their pixel
  utms      the same map taken as zone 33 south: positions just north of the
            equator (GeoConvert -z 33s) and their pixel, northing offset 10000000
  biq_noisy quadratic pixel-to-position law with noise; kind 1 rows and kind
            2 rows carry numpy.linalg.lstsq fits of the 6 quadratic terms
  eqr_noisy the same for the 3 linear terms
  mill_noisy Miller law with noise; kind 1 rows carry the two straight-line
            fits of numpy.polyfit (x on longitude in radians, y on
            ln tan(pi/4 + 0.4 lat)) inverted at the test pixels
"""
import math
import subprocess

import numpy as np

R = 6371000.0


def run(cmd, lines):
    out = subprocess.run(cmd, input="\n".join(lines) + "\n", capture_output=True, text=True, check=True).stdout
    return [l.split() for l in out.strip().splitlines()]


def proj_inv(params, xy):
    rows = run(["proj", "-I", "-f", "%.15f"] + params, ["%.9f %.9f" % p for p in xy])
    return [(float(r[1]), float(r[0])) for r in rows]  # (lat, lon)


def proj_fwd(params, latlon):
    rows = run(["proj", "-f", "%.9f"] + params, ["%.15f %.15f" % (lon, lat) for lat, lon in latlon])
    return [(float(r[0]), float(r[1])) for r in rows]


def emit(case, kind, px, py, *vals):
    print(case, kind, repr(float(px)), repr(float(py)), " ".join(repr(float(v)) for v in vals))


def grid(x0, x1, y0, y1, n):
    return [(round(x0 + (x1 - x0) * i / (n - 1)), round(y0 + (y1 - y0) * j / (n - 1)))
            for i in range(n) for j in range(n)]


print("case kind px py a b [c d]")
rng = np.random.default_rng(2026)

# ---- equirectangular ----
eqc = ["+proj=eqc", "+R=6371000"]
s, ox, oy = 1000.0, 400, 300
def eqc_xy(p): return ((p[0] - ox) * s, (oy - p[1]) * s)
cal = grid(0, 1000, 0, 800, 4)
for p, (lat, lon) in zip(cal, proj_inv(eqc, [eqc_xy(p) for p in cal])):
    emit("eqc", 0, p[0], p[1], lat, lon)
tests = [(int(rng.integers(-200, 1200)), int(rng.integers(-200, 1000))) for _ in range(20)]
for p, (lat, lon) in zip(tests, proj_inv(eqc, [eqc_xy(p) for p in tests])):
    emit("eqc", 1, p[0], p[1], lat, lon)
pos = [(float(rng.uniform(-10, 20)), float(rng.uniform(-10, 30))) for _ in range(20)]
for (lat, lon), (x, y) in zip(pos, proj_fwd(eqc, pos)):
    emit("eqc", 2, 0, 0, lat, lon, x / s + ox, oy - y / s)

# ---- Miller ----
mill = ["+proj=mill", "+R=6371000"]
s, ox, oy = 15000.0, 1000, 700
def mill_xy(p): return ((p[0] - ox) * s, (oy - p[1]) * s)
cal = grid(100, 1900, 50, 1300, 4)
for p, (lat, lon) in zip(cal, proj_inv(mill, [mill_xy(p) for p in cal])):
    emit("mill", 0, p[0], p[1], lat, lon)
tests = [(int(rng.integers(0, 2000)), int(rng.integers(0, 1400))) for _ in range(20)]
for p, (lat, lon) in zip(tests, proj_inv(mill, [mill_xy(p) for p in tests])):
    emit("mill", 1, p[0], p[1], lat, lon)
pos = [(float(rng.uniform(-70, 75)), float(rng.uniform(-170, 170))) for _ in range(20)]
for (lat, lon), (x, y) in zip(pos, proj_fwd(mill, pos)):
    emit("mill", 2, 0, 0, lat, lon, x / s + ox, oy - y / s)

# ---- equidistant conic (latitude linear in the distance from the apex) ----
p1, p2, p0 = math.radians(40), math.radians(60), math.radians(50)
n = (math.cos(p1) - math.cos(p2)) / (p2 - p1)
G = math.cos(p1) / n + p1
rho0 = R * (G - p0)
eqdc = ["+proj=eqdc", "+R=6371000", "+lat_1=40", "+lat_2=60", "+lat_0=50", "+lon_0=10"]
s, ax, ay = 5000.0, 500, -658
def eqdc_xy(p): return ((p[0] - ax) * s, rho0 - (p[1] - ay) * s)
cal = grid(0, 1000, 0, 800, 4)
lls = proj_inv(eqdc, [eqdc_xy(p) for p in cal])
# The spherical formulas (and with them the apex) agree with PROJ.
for (lat, lon), (x, y) in zip(lls, proj_fwd(eqdc, lls)):
    rho = R * (G - math.radians(lat))
    th = n * math.radians(lon - 10)
    assert abs(rho * math.sin(th) - x) < 1e-5 and abs(rho0 - rho * math.cos(th) - y) < 1e-5
for p, (lat, lon) in zip(cal, lls):
    emit("eqdc", 0, p[0], p[1], lat, lon)
tests = [(int(rng.integers(0, 1000)), int(rng.integers(0, 800))) for _ in range(20)]
for p, (lat, lon) in zip(tests, proj_inv(eqdc, [eqdc_xy(p) for p in tests])):
    emit("eqdc", 1, p[0], p[1], lat, lon)

# ---- UTM ----
e0, n0, s = 300000.0, 5400000.0, 25.0
cal = grid(0, 1600, 0, 1200, 3)
for p in cal:
    emit("utm", 0, p[0], p[1], n0 - p[1] * s, e0 + p[0] * s)
tests = [(int(rng.integers(-100, 1700)), int(rng.integers(-100, 1300))) for _ in range(20)]
rows = run(["GeoConvert", "-p", "9"], ["33n %.6f %.6f" % (e0 + x * s, n0 - y * s) for x, y in tests])
for (x, y), r in zip(tests, rows):
    emit("utm", 1, x, y, float(r[0]), float(r[1]), n0 - y * s, e0 + x * s)
for case, zone, lat_lo, lat_hi, lon_lo, lon_hi, north0 in (
        ("utmx", "33", 46.0, 48.5, 18.01, 20.5, n0), ("utms", "33s", 0.001, 0.5, 13.0, 17.0, None)):
    pos = [(float(rng.uniform(lat_lo, lat_hi)), float(rng.uniform(lon_lo, lon_hi))) for _ in range(10)]
    rows = run(["GeoConvert", "-u", "-z", zone, "-p", "6"], ["%.12f %.12f" % p for p in pos])
    for (lat, lon), r in zip(pos, rows):
        e, nn = float(r[1]), float(r[2])
        top = n0 if north0 is not None else 10000000.0 + 600 * s
        emit(case, 2, 0, 0, lat, lon, (e - e0) / s, (top - nn) / s)

# ---- noisy least squares ----
def quad_terms(a, b): return np.column_stack([np.ones_like(a), a, b, a * a, a * b, b * b])
def lin_terms(a, b): return np.column_stack([np.ones_like(a), a, b])


def lstsq(A, b):
    # Columns scaled to unit length first, so that the reference carries no
    # error from the conditioning of raw pixel powers.
    d = np.linalg.norm(A, axis=0)
    return np.linalg.lstsq(A / d, b, rcond=None)[0] / d


for case, terms in (("biq_noisy", quad_terms), ("eqr_noisy", lin_terms)):
    px = rng.integers(0, 1500, 40).astype(float)
    py = rng.integers(0, 1000, 40).astype(float)
    lat = 48 - 0.004 * py + 1e-7 * px * py + 2e-7 * py * py + rng.normal(0, 0.002, 40)
    lon = 11 + 0.006 * px - 3e-7 * px * px + 1e-7 * px * py + rng.normal(0, 0.002, 40)
    for i in range(40):
        emit(case, 0, px[i], py[i], lat[i], lon[i])
    A = terms(px, py)
    qa, qo = lstsq(A, lat), lstsq(A, lon)
    B = terms(lat, lon)
    ra, rb = lstsq(B, px), lstsq(B, py)
    tx = rng.integers(0, 1500, 15).astype(float)
    ty = rng.integers(0, 1000, 15).astype(float)
    T = terms(tx, ty)
    for i in range(15):
        emit(case, 1, tx[i], ty[i], T[i] @ qa, T[i] @ qo)
    for i in range(15):
        a, b = float(rng.uniform(44.5, 48)), float(rng.uniform(11, 19))
        U = terms(np.array([a]), np.array([b]))[0]
        emit(case, 2, 0, 0, a, b, U @ ra, U @ rb)

px = rng.integers(0, 2000, 30).astype(float)
py = rng.integers(0, 1400, 30).astype(float)
lon = (px - 1000) * 15000 / R * 180 / math.pi + rng.normal(0, 0.01, 30)
lat = (np.arctan(np.exp((py - 700) * -15000 / R / 1.25)) - math.pi / 4) * 2.5 * 180 / math.pi + rng.normal(0, 0.01, 30)
for i in range(30):
    emit("mill_noisy", 0, px[i], py[i], lat[i], lon[i])
k3, d4 = np.polyfit(np.radians(lon), px, 1)
k1, d2 = np.polyfit(np.log(np.tan(0.4 * np.radians(lat) + math.pi / 4)), py, 1)
for _ in range(15):
    x, y = int(rng.integers(0, 2000)), int(rng.integers(0, 1400))
    emit("mill_noisy", 1, x, y, (math.atan(math.exp((y - d2) / k1)) - math.pi / 4) * 2.5 * 180 / math.pi,
         math.degrees((x - d4) / k3))
