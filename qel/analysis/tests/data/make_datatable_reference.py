#!/usr/bin/python3
# Writes datatable_reference.txt: a fixed data table (values, cell states,
# scales, names, attributes, labels) and statistics of it computed by numpy,
# scipy and zlib, for the tests of the data table.  Run once with Debian's
# numpy and scipy; the output is committed.
#
# Cell classes: numeric cells are cells of interval and ratio columns whose
# state has neither bit 0x01 nor 0x02; marked cells are numeric cells sharing
# a bit among 0x04..0x80 with the mask; valid cells are cells of any column
# without 0x01 and 0x02.
import zlib

import numpy as np
from scipy import stats

rng = np.random.RandomState(20240612)
NC, NR = 6, 40
UNKNOWN, NOMINAL, ORDINAL, INTERVAL, RATIO = 0, 1, 2, 3, 4
scales = [INTERVAL, RATIO, NOMINAL, ORDINAL, UNKNOWN, INTERVAL]

x = np.zeros((NC, NR))
x[0] = rng.normal(100, 15, NR)
x[1] = rng.lognormal(1, 0.7, NR)
x[2] = rng.randint(1, 5, NR) + rng.choice([0, 0, 0, 0.4, -0.4], NR)  # categories read rounded
x[3] = rng.randint(1, 4, NR)
x[4] = rng.normal(-5, 2, NR)
x[5] = 1e9 + rng.normal(0, 3, NR)  # a large mean over a small spread
x[2][7] = 0  # a category outside 1..150 in an invalid cell: still counts as outside
x = np.round(x, 6)

states = np.zeros((NC, NR), dtype=np.uint8)
for c in range(NC):
    for r in range(NR):
        u = rng.uniform()
        if u < 0.08:
            states[c, r] = 0x01
        elif u < 0.13:
            states[c, r] = 0x02
        elif u < 0.28:
            states[c, r] = 0x40
        elif u < 0.36:
            states[c, r] = 0x80
        elif u < 0.40:
            states[c, r] = 0xC0
        elif u < 0.44:
            states[c, r] = 0x20
        elif u < 0.47:
            states[c, r] = 0x04 | 0x01  # a mark on an invalid cell never counts
states[2][7] = 0x01

comment = "Reference table"
col_names = ["Weight", "Income", "Colour", "Grade", "Other", "Offset"]
row_names = ["obs %d" % (r + 1) for r in range(NR)]
col_att = [3, -1, 256 + 7, 0, 12, 5]
row_att = [(r * 37) % 300 - 20 for r in range(NR)]
labels = {3: {1: "red", 2: "green", 3: "blue", 4: "grey"}, 4: {1: "low", 2: "mid", 3: "high"}}


def valid(c, r):
    return states[c, r] & 0x03 == 0


def numeric_scale(c):
    return scales[c] in (INTERVAL, RATIO)


def categorical(c):
    return scales[c] in (NOMINAL, ORDINAL)


def cells(cols, rows, numeric_only=True, mask=None, round_cat=False):
    out = []
    for c in cols:
        if numeric_only and not numeric_scale(c):
            continue
        for r in rows:
            if not valid(c, r):
                continue
            if mask is not None and states[c, r] & mask & 0xFC == 0:
                continue
            v = x[c, r]
            out.append(float(np.round(v)) if round_cat and categorical(c) else float(v))
    return np.array(out)


lines = []


def put(key, values):
    lines.append(key + " " + " ".join(repr(float(v)) for v in np.atleast_1d(values)))


def describe(key, v):
    n = len(v)
    put(key + ".n", n)
    put(key + ".sum", np.sum(v))
    put(key + ".sumsq", np.sum(v * v))
    put(key + ".mean", np.mean(v))
    put(key + ".var", np.var(v, ddof=1))
    put(key + ".minmax", [np.min(v), np.max(v)])
    # quartiles at (n + 1) p, clamped to the first and last value
    put(key + ".quartiles", np.quantile(v, [0.25, 0.5, 0.75], method="weibull"))
    probs = [0, 10, 25, 50, 90, 99.5, 100]
    put(key + ".percentile_probs", probs)
    put(key + ".percentiles", np.percentile(v, probs, method="linear"))


allc, allr = range(NC), range(NR)
describe("num.all", cells(allc, allr))
describe("num.c1r5_30", cells([0], range(4, 30)))
describe("num.c6", cells([5], allr))
describe("marked40.all", cells(allc, allr, mask=0x40))
describe("markedC0.c1_2", cells([0, 1], allr, mask=0xC0))
put("counts.valid", len(cells(allc, allr, numeric_only=False)))
put("counts.empty", int(np.sum(states & 0x02 != 0)))
put("counts.imputed", int(np.sum(states & 0x20 != 0)))
v = cells(allc, allr, numeric_only=False, round_cat=True)
put("minmax.valid", [np.min(v), np.max(v)])
v = cells(allc, allr, numeric_only=False, mask=0x80)
put("minmax.marked80", [len(v), np.min(v), np.max(v)])
v = cells([1], allr)
put("means.c2", [len(v), stats.gmean(v), stats.hmean(v)])

# Covariance-type matrices of columns 1..4 over rows 1..40: a pair uses the
# rows where both cells are valid, categorical values rounded; mode 1 takes
# the column means of the numeric cells (0 for categorical columns).
cols = [0, 1, 2, 3]
means = [np.mean(cells([c], allr)) if numeric_scale(c) else 0.0 for c in cols]
for mode in range(5):
    m = np.zeros((4, 4))
    for i in range(4):
        for j in range(i + 1):
            a, b = cols[i], cols[j]
            use = [r for r in allr if valid(a, r) and valid(b, r)]
            xa = np.array([np.round(x[a, r]) if categorical(a) else x[a, r] for r in use])
            xb = np.array([np.round(x[b, r]) if categorical(b) else x[b, r] for r in use])
            n = len(use)
            if mode == 0:
                val = np.dot(xa, xb) / (n - 1)
            elif mode == 1:
                val = np.dot(xa - means[i], xb - means[j]) / (n - 1)
            elif mode == 4:
                val = np.sum((xa - xb) ** 2) / (n - 1)
            else:
                rr = np.corrcoef(xa, xb)[0, 1]
                val = rr if mode == 2 else rr * rr
            m[i, j] = m[j, i] = val
        if mode in (2, 3):
            m[i, i] = 1
    put("covar.mode%d" % mode, m.flatten())

# Standardised numeric columns: (x - mean) / sd over the valid cells.
for c in (0, 1, 5):
    v = cells([c], allr)
    mean, sd = np.mean(v), np.std(v, ddof=1)
    col = [(x[c, r] - mean) / sd if valid(c, r) else x[c, r] for r in allr]
    put("standardized.c%d" % (c + 1), col)
    put("standardized.c%d.meansd" % (c + 1), [mean, sd])

# Contingency table of the categorical columns 3 and 4 (rounded categories).
a = np.round(x[2]).astype(int)
b = np.round(x[3]).astype(int)
ok = [r for r in allr if 1 <= a[r] <= 150 and 1 <= b[r] <= 150 and valid(2, r) and valid(3, r)]
A, B = max(a[ok]), max(b[ok])
tab, _, _ = np.histogram2d(a[ok], b[ok], bins=[np.arange(0.5, A + 1), np.arange(0.5, B + 1)])
full = np.zeros((A + 1, B + 1))
full[:A, :B] = tab
full[:A, B] = tab.sum(axis=1)
full[A, :B] = tab.sum(axis=0)
full[A, B] = tab.sum()
put("contingency.size", [A + 1, B + 1])
put("contingency", full.flatten())
put("contingency.result", -3 if any(not (1 <= a[r] <= 150 and 1 <= b[r] <= 150) for r in allr) else 0)


# Fingerprints: byte number k goes to register k mod 8; each register is the
# CRC-32 of the bytes it received.
def fingerprint(feed):
    lanes = [bytearray() for _ in range(8)]
    for k, byte in feed:
        lanes[k % 8].append(byte & 0xFF)
    return "".join("%08X" % zlib.crc32(bytes(lane)) for lane in lanes)


def text(s):
    return [(i + 1, b) for i, b in enumerate(s.encode())]


feed = text(comment)
for s in col_names:
    feed += text(s)
feed += [(c + 1, col_att[c]) for c in range(NC)]
for s in row_names:
    feed += text(s)
feed += [(r + 1, row_att[r]) for r in range(NR)]
feed += [(c + 1, scales[c]) for c in range(NC)]
for c in range(NC):
    for slot in range(1, 151):
        feed += text(labels.get(c + 1, {}).get(slot, ""))
lines.append("text crc.names " + fingerprint(feed))
lines.append("text crc.states " + fingerprint([(r + 1, states[c, r]) for c in range(NC) for r in range(NR)]))

with open("datatable_reference.txt", "w") as f:
    f.write("# The table: size, comment, scales, names, attributes, labels (column slot text),\n")
    f.write("# then every column's values and states; after it the reference values.\n")
    f.write("size %d %d\n" % (NC, NR))
    f.write("comment %s\n" % comment)
    f.write("scales " + " ".join(str(s) for s in scales) + "\n")
    for c in range(NC):
        f.write("colname %d %s\n" % (c + 1, col_names[c]))
    for r in range(NR):
        f.write("rowname %d %s\n" % (r + 1, row_names[r]))
    f.write("colatt " + " ".join(str(a) for a in col_att) + "\n")
    f.write("rowatt " + " ".join(str(a) for a in row_att) + "\n")
    for c, slots in labels.items():
        for slot, s in slots.items():
            f.write("label %d %d %s\n" % (c, slot, s))
    for c in range(NC):
        f.write("values %d " % (c + 1) + " ".join(repr(float(v)) for v in x[c]) + "\n")
        f.write("states %d " % (c + 1) + " ".join(str(int(s)) for s in states[c]) + "\n")
    for line in lines:
        f.write(line + "\n")
