"""The seven files of a geographic database decoded with struct, laid out
here independently of the library, and the driver program run as a child."""
import bisect
import math
import os
import struct
import subprocess

SUMMARY = struct.Struct("<i60sfB3xiidi4fB3xiB3x")
HEADER = struct.Struct("<ii64si184s")
META = struct.Struct("<256s128s128s256s256s")
IXREC = struct.Struct("<ii")
LLREC = struct.Struct("<fi")
KINDS = ["Border", "Town", "City", "Lake", "River", "Road", "Route", "BLOB", "Undefined"]
assert SUMMARY.size == 120 and HEADER.size == 260 and META.size == 1024


def short(b, fill=None):
    n = min(b[0], len(b) - 1)
    if fill is not None:
        assert b[1 + n:] == fill * (len(b) - 1 - n), b
    return b[1:1 + n].decode("utf-8", "surrogateescape")


def f32(x):
    """x as the library stores it: a 32-bit float."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Database:
    def __init__(self, base):
        self.base = base
        gds, gdd = read(base + ".qelgds"), read(base + ".qelgdd")
        assert len(gds) % 120 == 0, len(gds)
        self.data = gdd
        h = HEADER.unpack_from(gdd, 0)
        self.highest, self.version, self.description, self.revision = h[0], h[1], short(h[2]), h[3]
        self.records = []
        for k in range(len(gds) // 120):
            (item_id, name, alt, cls, tag, off, date, state, lat_lo, lat_hi, lon_lo, lon_hi, kind, count,
             closed) = SUMMARY.unpack_from(gds, 120 * k)
            r = dict(id=item_id, name=short(name, b" "), altitude=alt, cls=cls, tag=tag, offset=off, date=date,
                     state=state, box=(lat_lo, lat_hi, lon_lo, lon_hi), kind=KINDS[kind], count=count,
                     closed=bool(closed))
            assert closed in (0, 1)
            if r["kind"] == "BLOB":
                assert 0 <= off and off + 1024 + count <= len(gdd)
                r["meta"] = [short(t) for t in META.unpack_from(gdd, off)]
                r["bytes"] = gdd[off + 1024:off + 1024 + count]
            elif r["kind"] in ("Town", "Undefined"):
                assert off == -1
            else:
                assert 260 <= off and off + 8 * count <= len(gdd)
                r["points"] = [struct.unpack_from("<ff", gdd, off + 8 * j) for j in range(count)]
            self.records.append(r)
        self.ids = [IXREC.unpack_from(read(base + ".qelgi0"), 8 * i) for i in range(self.n_index(0))]
        self.ll = [[LLREC.unpack_from(read(base + ".qelgi%d" % k), 8 * i) for i in range(self.n_index(k))]
                   for k in range(1, 5)]

    def n_index(self, k):
        size = os.path.getsize(self.base + ".qelgi%d" % k)
        assert size % 8 == 0
        return size // 8

    def check_indices(self):
        """Every index: one slot per record, keys of their records, in order."""
        n = len(self.records)
        assert len(self.ids) == n and all(len(ix) == n for ix in self.ll)
        assert sorted(i for _, i in self.ids) == list(range(n))
        for key, i in self.ids:
            assert self.records[i]["id"] == key
        keys = [key for key, _ in self.ids]
        check_order(keys)
        for k, ix in enumerate(self.ll):
            assert sorted(i for _, i in ix) == list(range(n))
            for key, i in ix:
                want = self.records[i]["box"][k]
                assert key == want or (math.isnan(key) and math.isnan(want)), (k, key, want)
            check_order([key for key, _ in ix])


def check_order(keys):
    """Sorted, checked with bisect: each key sits within the run of its equals."""
    numbers = [k for k in keys if not math.isnan(k)]
    assert all(math.isnan(k) for k in keys[len(numbers):])  # NaNs last
    for i, k in enumerate(numbers):
        assert bisect.bisect_left(numbers, k) <= i < bisect.bisect_right(numbers, k), (i, k)


class Driver:
    def __init__(self, program):
        self.p = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                  encoding="utf-8", errors="surrogateescape")

    def __call__(self, *fields):
        self.p.stdin.write("\t".join(str(f) for f in fields) + "\n")
        self.p.stdin.flush()
        answer = self.p.stdout.readline().rstrip("\n")
        assert answer.startswith("ok "), (fields[:3], answer)
        return int(answer[3:])

    def close(self):
        self.p.stdin.close()
        assert self.p.wait() == 0


def report(failures, passed):
    print("%d passed, %d failed" % (passed, failures))
    raise SystemExit(1 if failures else 0)
