"""The world data set put into a database by the library, then its seven
files decoded with struct and compared with the data set; the indices checked
for order with bisect and the library's searches against bisect.

usage: check_geodb_files.py <geodb_driver> <world.txt>"""
import bisect
import os
import random
import sys
import tempfile

from geodbfiles import Database, Driver, f32, report


def world(path):
    items, lines = [], open(path, encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        if not lines[i] or lines[i].startswith("#"):
            i += 1
            continue
        kind, name, closed, cls, n = lines[i].split("\t")
        pts = [tuple(f32(float(v)) for v in lines[i + 1 + j].split("\t")) for j in range(int(n))]
        items.append(dict(kind=kind, name=name, closed=closed == "1", cls=int(cls), points=pts))
        i += 1 + int(n)
    return items


def main(driver, data):
    items = world(data)
    blobs = [bytes(random.Random(s).randrange(256) for _ in range(n)) for s, n in ((1, 0), (2, 100), (3, 40000))]
    with tempfile.TemporaryDirectory() as tmp:
        base = os.path.join(tmp, "world")
        d = Driver(driver)
        d("open", base)
        d("lazy", 1)
        assert d("load", data) == len(items)
        for i, b in enumerate(blobs):
            assert d("add", "BLOB", "blob %d" % i, 0, 7, len(b), b.hex()) == len(items) + i + 1
        d("lazy", 0)
        db = Database(base)
        n = len(items) + len(blobs)
        assert len(db.records) == n and db.highest == n and db.version == 4
        size = 260
        for k, (it, r) in enumerate(zip(items, db.records)):
            assert r["id"] == k + 1 and r["name"] == it["name"][:59] and r["cls"] == it["cls"], (it, r)
            assert r["kind"] == it["kind"]
            if it["kind"] == "Town":
                (lat, lon), = it["points"]
                assert r["box"] == (lat, lat, lon, lon)
                continue
            assert r["points"] == it["points"] and r["offset"] == size
            assert r["closed"] == (it["closed"] or it["kind"] == "Lake")
            lats, lons = [p[0] for p in it["points"]], [p[1] for p in it["points"]]
            assert r["box"] == (min(lats), max(lats), min(lons), max(lons))
            size += 8 * len(it["points"])
        for i, b in enumerate(blobs):
            r = db.records[len(items) + i]
            assert r["offset"] == size and r["count"] == len(b) and r["bytes"] == b
            assert r["meta"][1] == "blob %d" % i and r["box"] == (-1, 1, -2, 2)
            size += 1024 + len(b)
        assert len(db.data) == size and os.path.getsize(base + ".qelgds") == 120 * n
        db.check_indices()

        # the searches: an equal key's position, or the first larger one's
        rng = random.Random(5)
        for k in range(1, 5):
            keys = [key for key, _ in db.ll[k - 1]]
            for v in [rng.uniform(-200, 200) for _ in range(300)] + keys[::97]:
                pos = d("closest", k, repr(v))
                if v in keys:
                    assert keys[pos - 1] == v, (k, v, pos)
                else:
                    assert pos - 1 == bisect.bisect_left(keys, v), (k, v, pos)
        for item_id in range(-1, n + 3):
            e = d("searchid", item_id)
            assert e == (item_id if 1 <= item_id <= n else 0)
        d("close")
        d.close()
    return 1


if __name__ == "__main__":
    passed = main(sys.argv[1], sys.argv[2])
    report(0, passed)
