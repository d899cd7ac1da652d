"""Random adds, replaces and deletes against a Python model of a database,
the database reopened after every batch and its files decoded and compared
with the model.

usage: check_geodb_model.py <geodb_driver> [seed]"""
import math
import os
import random
import sys
import tempfile

from geodbfiles import Database, Driver, f32, report

KINDS = ["Border", "City", "Lake", "River", "Road", "Route", "Town", "BLOB"]


def new_item(rng, item_id):
    kind = rng.choice(KINDS)
    name = "".join(rng.choice("abcXYZ äö-") for _ in range(rng.randrange(0, 70)))
    it = dict(id=item_id, kind=kind, name=name.encode("utf-8")[:59].decode("utf-8", "ignore"),
              cls=rng.randrange(256), closed=rng.random() < 0.5)
    if kind == "BLOB":
        it["bytes"] = bytes(rng.randrange(256) for _ in range(rng.choice((0, 1, 500, 17000))))
        it["box"] = (-1.0, 1.0, -2.0, 2.0)
        return it
    n = 1 if kind == "Town" else rng.randrange(0, 30)
    pts = [(f32(rng.uniform(-90, 90)), f32(rng.uniform(-180, 180))) for _ in range(n)]
    if kind != "Town" and rng.random() < 0.1:
        pts = [(f32(10.0), f32(20.0))] * n  # equal keys
    it["points"] = pts
    if kind == "Town":
        it["box"] = (pts[0][0], pts[0][0], pts[0][1], pts[0][1])
    else:
        lats, lons = [p[0] for p in pts], [p[1] for p in pts]
        it["box"] = (min(lats, default=90.0), max(lats, default=-90.0), min(lons, default=180.0),
                     max(lons, default=-180.0))
        it["closed"] = it["closed"] if kind in ("Border", "City") else kind == "Lake"
    return it


def fields(it):
    if it["kind"] == "BLOB":
        return [it["kind"], it["name"], 0, it["cls"], len(it["bytes"]), it["bytes"].hex()]
    flat = [repr(v) for p in it["points"] for v in p]
    return [it["kind"], it["name"], int(it["closed"]), it["cls"], len(it["points"])] + flat


def compare(db, model, handed_out):
    assert len(db.records) == len(model), (len(db.records), len(model))
    assert db.highest == handed_out
    for r in db.records:
        it = model[r["id"]]
        assert r["kind"] == it["kind"] and r["name"] == it["name"] and r["cls"] == it["cls"], (r, it)
        assert r["box"] == it["box"], (r["box"], it["box"])
        if it["kind"] == "BLOB":
            assert r["bytes"] == it["bytes"]
        elif it["kind"] != "Town":
            assert r["points"] == it["points"] and r["closed"] == it["closed"]
    db.check_indices()


def main(driver, seed):
    rng = random.Random(seed)
    model, next_id = {}, 1
    with tempfile.TemporaryDirectory() as tmp:
        base = os.path.join(tmp, "db")
        d = Driver(driver)
        for batch in range(12):
            d("open", base)
            lazy = rng.random() < 0.5
            d("lazy", int(lazy))
            for _ in range(rng.randrange(10, 40)):
                op = rng.random()
                if op < 0.55 or not model:
                    it = new_item(rng, next_id)
                    next_id += 1
                    model[it["id"]] = it
                    assert d("add", *fields(it)) == len(model)
                elif op < 0.75:
                    item_id = rng.choice(sorted(model))
                    it = new_item(rng, item_id)
                    model[item_id] = it
                    assert d("replace", item_id, *fields(it)) > 0
                elif op < 0.95:
                    item_id = rng.choice(sorted(model))
                    del model[item_id]
                    assert d("delete", item_id) > 0
                else:
                    d("gc")
            # closing writes what LazyWrite deferred; now and then another
            # database is opened instead, which must write it too
            d("open", os.path.join(tmp, "other")) if rng.random() < 0.3 else d("close")
            compare(Database(base), model, next_id - 1)
        d.close()
    return 12


if __name__ == "__main__":
    passed = main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    report(0, passed)
