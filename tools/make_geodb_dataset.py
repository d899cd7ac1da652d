#!/usr/bin/python3
"""Writes qel/geo/tests/data/world.txt, the world data set of the geographic
database's tests, benchmark and example: coastlines, lake shores and major
rivers at crude resolution, and the capitals of the country table.

Sources:
  GSHHG 2.3.7 (Wessel and Smith; LGPL-3+), the binned crude-resolution files
    of Debian's gmt-gshhg-low, read with python3-netcdf4 (installed by this
    script when missing).  The files hold the lines cut into 20-degree bins;
    pieces whose ends meet are joined again.
  Capitals: the GeoNames positions (CC BY 4.0) that qel/geo/Qel_geobasics_countries.cpp
    already carries (rows marked "GeoNames").

Run from the repository root:  /usr/bin/python3 tools/make_geodb_dataset.py
"""
import os
import re
import subprocess

PACKAGES = ["gmt-gshhg-low", "python3-netcdf4", "python3-numpy"]
GSHHG = "/usr/share/gmt-gshhg"
OUT = os.path.join("qel", "geo", "tests", "data", "world.txt")
RIVER_LEVELS = (1, 2)  # double-lined and permanent major rivers


def ensure_sources():
    try:
        import netCDF4  # noqa: F401
        if os.path.exists(os.path.join(GSHHG, "binned_GSHHS_c.nc")):
            return
    except ImportError:
        pass
    subprocess.check_call(["apt-get", "install", "-y", "--no-install-recommends"] + PACKAGES)


ensure_sources()
import netCDF4  # noqa: E402
import numpy as np  # noqa: E402


def bins(d):
    size = d["Bin_size_in_minutes"][0] / 60.0
    nx = int(d["N_bins_in_360_longitude_range"][0])
    first = d["Id_of_first_segment_in_a_bin"][:].astype(np.int64)
    count = d["N_segments_in_a_bin"][:].astype(np.int64)
    return size, nx, first, count


def segments(name):
    """(level, [(lat, lon), ...]) for every segment of a binned file."""
    d = netCDF4.Dataset(os.path.join(GSHHG, name))
    d.set_auto_mask(False)  # a coordinate may equal the default fill value
    size, nx, first, count = bins(d)
    dx = d["Relative_longitude_from_SW_corner_of_bin"][:].astype(np.int64) & 0xFFFF
    dy = d["Relative_latitude_from_SW_corner_of_bin"][:].astype(np.int64) & 0xFFFF
    start = d["Id_of_first_point_in_a_segment"][:].astype(np.int64)
    if "Embedded_npts_levels_exit_entry_for_a_segment" in d.variables:
        info = d["Embedded_npts_levels_exit_entry_for_a_segment"][:].astype(np.int64)
        npts, level = info >> 9, (info >> 6) & 7
    else:
        npts = d["N_points_for_a_segment"][:].astype(np.int64)
        level = d["Hierarchial_level_of_a_segment"][:].astype(np.int64)
    out = []
    for b in range(len(first)):
        lon0 = (b % nx) * size
        lat0 = 90.0 - (b // nx + 1) * size
        for s in range(first[b], first[b] + count[b]):
            pts = []
            for p in range(start[s], start[s] + npts[s]):
                lon = lon0 + dx[p] * size / 65535.0
                if lon > 180:
                    lon -= 360
                pts.append((round(lat0 + dy[p] * size / 65535.0, 4), round(lon, 4)))
            out.append((int(level[s]), pts))
    return out


def key(p):
    # 180 and -180 are one meridian
    return (p[0], p[1] + 360 if p[1] <= -180 else p[1])


def join(pieces):
    """Joins pieces whose ends meet into lines; (closed, points) each."""
    pieces = [list(p) for p in pieces if len(p) >= 2]
    starts = {}
    for i, p in enumerate(pieces):
        starts.setdefault(key(p[0]), []).append(i)
    used = [False] * len(pieces)
    lines = []
    for i, p in enumerate(pieces):
        if used[i]:
            continue
        used[i] = True
        line = list(p)
        while key(line[-1]) != key(line[0]):
            nxt = [j for j in starts.get(key(line[-1]), []) if not used[j]]
            if not nxt:
                break
            used[nxt[0]] = True
            line.extend(pieces[nxt[0]][1:])
        closed = len(line) > 3 and key(line[-1]) == key(line[0])
        if closed:
            line.pop()
        lines.append((closed, line))
    return lines


def capitals():
    src = open(os.path.join("qel", "geo", "Qel_geobasics_countries.cpp"), encoding="utf-8").read()
    row = re.compile(r'\{"[^"]*", "\w*", "\w*", "\w*", [-\d.]+, [-\d.]+, "([^"]+)", ([-\d.]+), ([-\d.]+), (\d+)\},'
                     r'\s*// GeoNames')
    return [(m.group(1), float(m.group(2)), float(m.group(3)), int(m.group(4))) for m in row.finditer(src)]


def main():
    items = []
    coast = segments("binned_GSHHS_c.nc")
    for level, kind, label in ((1, "Border", "Coast"), (2, "Lake", "Lake shore")):
        for n, (closed, pts) in enumerate(join(p for lv, p in coast if lv == level), 1):
            items.append((kind if closed or kind == "Border" else "Border", "%s %d" % (label, n), closed, level, pts))
    rivers = segments("binned_river_c.nc")
    for level in RIVER_LEVELS:
        for n, (closed, pts) in enumerate(join(p for lv, p in rivers if lv == level), 1):
            items.append(("River", "River %d-%d" % (level, n), False, level, pts))
    for name, lat, lon, alt in capitals():
        items.append(("Town", name, False, 0, [(lat, lon)]))
    out = [
        "# World data set of the geographic database's tests and example; written by",
        "# tools/make_geodb_dataset.py, do not edit.  Licences: see world_licence.txt.",
        "# Coastlines (class 1), lake shores (class 2) and rivers (class = level: 1 double-lined,",
        "# 2 permanent major) from GSHHG 2.3.7, crude resolution (P. Wessel and W. H. F. Smith,",
        "# LGPL-3+, Debian gmt-gshhg-low); capitals from GeoNames (www.geonames.org, CC BY 4.0).",
        "# An item: kind TAB name TAB closed (0/1) TAB class TAB number of points, then one",
        "# line per point: latitude TAB longitude (degrees, east and north positive).",
    ]
    for kind, name, closed, cls, pts in items:
        out.append("%s\t%s\t%d\t%d\t%d" % (kind, name, 1 if closed else 0, cls, len(pts)))
        out.extend("%g\t%g" % p for p in pts)
    with open(OUT, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out) + "\n")
    print("%s: %d items, %d points" % (OUT, len(items), sum(len(i[4]) for i in items)))


main()
