#!/usr/bin/python3
"""Exact inverses of matrices the inverse's fuzz target found wrong or refused
(fuzz/corpus/matrixinverse/found_*: the order, the rows' and columns'
exponents, then B column by column; A = D1 B D2, each element rounded once),
with (|X| |A| |X|)(i, j) for each element and the determinant, by Python's fractions, each value
rounded once to a double.  Writes equilibrated_found_reference.inc:
    python3 make_equilibrated_found_reference.py > equilibrated_found_reference.inc
"""
import math
import os
import struct
from fractions import Fraction as F

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "..", "..", "..", "fuzz", "corpus", "matrixinverse")
NAMES = ["columns_below_the_range_wrong_four", "cancelling_across_the_range_four", "quadruple_factors_four",
         "quadruple_factors_four_b", "pivot_drowned_in_rounding_four", "pivot_drowned_in_rounding_four_b",
         "pivot_drowned_in_rounding_eight", "moderate_scales_five", "moderate_scales_five_b", "column_at_2m256_eight",
         "column_at_2p694_eight", "short_column_at_2p511_eight", "reference_settles_five",
         "short_column_at_2p1023_eight", "factor_below_the_range_in_scaled_three",
         "factor_below_the_range_in_scaled_four", "factor_below_the_range_short_eight",
         "determinant_cancelling_four"]


def decode(data):
    pos = 0

    def take(k):
        nonlocal pos
        chunk = bytes(data[pos + i] if pos + i < len(data) else 0 for i in range(k))
        pos += k
        return chunk

    head = take(1)[0]
    n, short = 1 + (head & 7), (head & 8) != 0
    exps = [max(-1100, min(1100, struct.unpack("<h", take(2))[0])) for _ in range(2 * n)]
    rows, cols = exps[:n], exps[n:]
    a = [[0.0] * n for _ in range(n)]
    for c in range(n):
        for r in range(n):
            b = struct.unpack("b", take(1))[0] / 8.0 if short else struct.unpack("<d", take(8))[0]
            a[r][c] = math.ldexp(b, rows[r] + cols[c]) if b != 0 else 0.0
    return n, a, rows, cols


def inverse(a):
    """The inverse and the determinant."""
    n = len(a)
    w = [[F(x) for x in row] + [F(int(i == j)) for j in range(n)] for i, row in enumerate(a)]
    det = F(1)
    for k in range(n):
        p = next(i for i in range(k, n) if w[i][k] != 0)
        if p != k:
            det = -det
        w[k], w[p] = w[p], w[k]
        d = w[k][k]
        det *= d
        w[k] = [x / d for x in w[k]]
        for i in range(n):
            if i != k and w[i][k] != 0:
                f = w[i][k]
                w[i] = [x - f * y for x, y in zip(w[i], w[k])]
    return [row[n:] for row in w], det


def hexf(q):
    if q == 0:
        return "0.0"
    try:
        return float(q).hex()
    except OverflowError:  # beyond the double range
        return "HUGE_VAL" if q > 0 else "-HUGE_VAL"


print("// Made by make_equilibrated_found_reference.py: name, order, the rows' and")
print("// columns' exponents, det A, sum |a(i, j) X(j, i)|, A, the exact X and")
print("// (|X| |A| |X|), each column-major and rounded once.")
for name in NAMES:
    with open(os.path.join(CORPUS, "found_" + name), "rb") as f:
        n, a, rows, cols = decode(f.read())
    x, det = inverse(a)
    kappa = sum(abs(F(a[i][j]) * x[j][i]) for i in range(n) for j in range(n))
    xa = [[sum(abs(x[i][k]) * abs(F(a[k][j])) for k in range(n)) for j in range(n)] for i in range(n)]
    bound = [[sum(xa[i][k] * abs(x[k][j]) for k in range(n)) for j in range(n)] for i in range(n)]
    cm = lambda m: ", ".join(hexf(F(m[r][c])) for c in range(n) for r in range(n))
    ints = lambda v: ", ".join(str(e) for e in v)
    print('{"%s", %d, {%s}, {%s}, %s, %s, {%s},\n {%s},\n {%s}},' %
          (name, n, ints(rows), ints(cols), hexf(det), hexf(kappa), cm(a), cm(x), cm(bound)))
