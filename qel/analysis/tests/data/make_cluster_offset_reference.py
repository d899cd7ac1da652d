#!/usr/bin/python3
"""Reference values of the clustering tests at an offset
(test_math2_cluster.cpp): data whose columns lie far from 0 beside their
spread, with exact results computed with fractions and rounded once to a
double.

Run once with Debian's python3:
    /usr/bin/python3 make_cluster_offset_reference.py > cluster_offset_reference.inc
The data are written as hexadecimal doubles, so the test reads the very
values the references were made from.

  KMeansOffset   three blobs of 300, 200 and 100 rows in 2 columns at an
                 offset; Lloyd's iteration from rows 1..3 in exact
                 arithmetic: the clusters (numbered by decreasing size)
                 and their exact means
  BiQuadOffset   200 rows in 2 columns at an offset and spread, targets of
                 a quadratic law with noise; the local quadratic fit of the
                 30 nearest rows (exact distances) at Point, exactly
"""
import random
from fractions import Fraction as F

rng = random.Random(20261218)


def hexd(v):
    return float(v).hex()


def arr(vals):
    return "{" + ", ".join(hexd(v) for v in vals) + "}"


def lsq(rows, rhs):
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


print("// Written by make_cluster_offset_reference.py; do not edit.")
print("const TKMeansOffset KMeansOffset[] = {")
for off in (1e8, 1e12):
    rows = []
    for size, (cx, cy) in zip((300, 200, 100), ((0, 0), (9, 4), (-5, 11))):
        rows += [(off + cx + rng.gauss(0, 1), -off / 3 + cy + rng.gauss(0, 1)) for _ in range(size)]
    rng.shuffle(rows)
    X = [(F(a), F(b)) for a, b in rows]
    centres = [X[0], X[1], X[2]]
    labels = None
    while True:
        new = [min(range(3), key=lambda j: (x[0] - centres[j][0]) ** 2 + (x[1] - centres[j][1]) ** 2) for x in X]
        if new == labels:
            break
        labels = new
        centres = []
        for j in range(3):
            mem = [x for x, l in zip(X, labels) if l == j]
            centres.append((sum(m[0] for m in mem) / len(mem), sum(m[1] for m in mem) / len(mem)))
    sizes = [labels.count(j) for j in range(3)]
    order = sorted(range(3), key=lambda j: -sizes[j])
    assert len(set(sizes)) == 3
    number = {j: k + 1 for k, j in enumerate(order)}
    flat = [v for a, b in rows for v in (a, b)]
    print("    {%s, %s, {%s}, %s}," % (hexd(off), arr(flat), ", ".join(str(number[l]) for l in labels),
                                       arr([v for j in order for v in centres[j]])))
print("};")

print("const TBiQuadOffset BiQuadOffset[] = {")
for off, spread in ((1e3, 1.0), (1e3, 0.01), (1e5, 0.01), (1e8, 1.0)):
    pts = [(off + spread * rng.uniform(-1, 1), 2 * off + spread * rng.uniform(-1, 1)) for _ in range(200)]
    y = [3 * (a - off) / spread + ((b - 2 * off) / spread) ** 2 + 0.1 * rng.gauss(0, 1) for a, b in pts]
    P = (off + 0.1 * spread, 2 * off - 0.2 * spread)
    d = sorted(range(200), key=lambda i: (F(pts[i][0]) - F(P[0])) ** 2 + (F(pts[i][1]) - F(P[1])) ** 2)
    near = d[:30]
    dist = [(F(pts[i][0]) - F(P[0])) ** 2 + (F(pts[i][1]) - F(P[1])) ** 2 for i in d[:31]]
    assert dist[29] < dist[30]
    terms = lambda u, v: [1, u, v, u * u, v * v, u * v]
    c = lsq([terms(F(pts[i][0]), F(pts[i][1])) for i in near], [y[i] for i in near])
    est = sum(k * t for k, t in zip(c, terms(F(P[0]), F(P[1]))))
    print("    {%s, %s, %s, %s, %s}," % (hexd(off), hexd(spread), arr([v for p in pts for v in p]), arr(y),
                                       arr(list(P) + [est])))
print("};")
