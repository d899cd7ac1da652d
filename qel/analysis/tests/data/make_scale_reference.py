#!/usr/bin/python3
# Prints the reference values of the correlation and regression tests at
# offsets and scales (test_datatable_stats.cpp CorrelationAtAnyOffset,
# test_math2_eigen.cpp CorrelationsScaleEachColumn, test_math2_lsq_scale.cpp
# StdErrAtEveryScale): exact rational arithmetic on the very doubles the
# tests build, square roots to 40 digits; eigenvalues by numpy.  Run once;
# the values are committed in the tests.
import math
from decimal import Decimal, getcontext
from fractions import Fraction as F

import numpy as np

getcontext().prec = 40


def sqrt(q):
    return (Decimal(q.numerator) / Decimal(q.denominator)).sqrt()


def pearson(x, y):
    n = len(x)
    X, Y = [F(v) for v in x], [F(v) for v in y]
    mx, my = sum(X) / n, sum(Y) / n
    sxy = sum((a - mx) * (b - my) for a, b in zip(X, Y))
    sxx = sum((a - mx) ** 2 for a in X)
    syy = sum((b - my) ** 2 for b in Y)
    r2 = sxy * sxy / (sxx * syy)
    return math.copysign(float(sqrt(r2)), sxy), float(r2)


# The table: x = c + 0.001 i, y = c + 0.002 i + noise, i = 1..1000; all
# rows, and rows 301.. (y invalid above).
noise, s = [], 12345
for i in range(1, 1001):
    s = (s * 1103515245 + 12345) % 2**32
    noise.append(0.01 * math.sqrt(12.0) * (s / 2**32 - 0.5))
for c in [0.0, 1e6, 1e8, 1e12]:
    x = [c + 0.001 * i for i in range(1, 1001)]
    y = [c + 0.002 * i + noise[i - 1] for i in range(1, 1001)]
    print("offset", c, *("%.17g" % v for v in pearson(x, y) + pearson(x[300:], y[300:])))

# The matrix: 20 rows of 3 columns from the generator.
cols, s = [[], [], []], 7
for r in range(20):
    for c in range(3):
        s = (s * 1103515245 + 12345) % 2**32
        cols[c].append(((s >> 16) % 129 - 64) / 8 + 2 * c * (r % 3))
R = np.eye(3)
for i in range(3):
    for j in range(i):
        R[i, j] = R[j, i] = pearson(cols[i], cols[j])[0]
print("r12 r13 r23", *(repr(R[i, j]) for i, j in [(0, 1), (0, 2), (1, 2)]))
print("eigen", *(repr(v) for v in np.linalg.eigvalsh(R)[::-1]))
r = pearson([1.0, 2.0, -1e300], [3.0, 4.0, 9.0])[0]
print("3x2", repr(r), *(repr(v) for v in np.linalg.eigvalsh([[1, r], [r, 1]])[::-1]))

# MultiLinReg of y = [17 31 51 63] / 16 on x = [1 2 3 4] and of y = [2 4 4]
# on x = [2 3 4], no constant.
for x, y in [([1, 2, 3, 4], [F(v, 16) for v in [17, 31, 51, 63]]), ([2, 3, 4], [2, 4, 4])]:
    X, Y = [F(v) for v in x], [F(v) for v in y]
    sxx = sum(v * v for v in X)
    b = sum(u * v for u, v in zip(X, Y)) / sxx
    rss = sum((v - b * u) ** 2 for u, v in zip(X, Y))
    print("multilinreg", b, "%.17g" % float(sqrt(rss / (len(X) - 1) / sxx)))
