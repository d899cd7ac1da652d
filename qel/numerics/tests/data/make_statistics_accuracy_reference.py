#!/usr/bin/env python3
"""Exact moments of the data sets of test_statistics_accuracy.cpp.

The data are made as the test makes them (IEEE double arithmetic, which
Python's floats share) and their moments computed exactly with fractions;
the test derives every statistic from these, so the committed values are the
true ones rounded once.  Data times 2^k have the moments of the plain data
times powers of 2^k, which the test applies.
"""
from fractions import Fraction as F

N = 1000


def data(kind):
    xs = []
    for i in range(N):
        k = float((i * 7919) % 1001 - 500)
        v = k + k * k / 1000.0  # skewed, so the odd moments are not 0
        xs.append([v, 1e8 + v / 500.0, 6e6 + 0.01 * v / 300.0, 1.7e9 + 1e-3 * v / 300.0,
                   0.3 + float((i * 7) % 5) * 2.0**-54][kind])
    return xs


def partner(xs):
    n = len(xs)
    return [xs[(i * 31) % n] * 0.5 + xs[i] * 0.25 for i in range(n)]


def ints(kind):
    base = [0, 100000000, 1700000000][kind]
    return [base + 3 * ((i * 7919) % 1001 - 500) + ((i * 7919) % 1001 - 500) ** 2 % 7 for i in range(N)]


def central(xs):
    n = len(xs)
    fx = [F(x) for x in xs]
    mean = sum(fx) / n
    return mean, [sum((x - mean) ** p for x in fx) for p in (2, 3, 4)]


def show(v):
    return repr(float(v))


print("// kind: mean, M2, M3, M4 of x; mean, M2 of y; Sxy; sum (x - y)^2; sum x^2, sum y^2, sum x y")
for kind in range(5):
    xs = data(kind)
    ys = partner(xs)
    mx, (m2, m3, m4) = central(xs)
    my, (s2, _, _) = central(ys)
    sxy = sum((F(x) - mx) * (F(y) - my) for x, y in zip(xs, ys))
    d2 = sum((F(x) - F(y)) ** 2 for x, y in zip(xs, ys))
    rx = sum(F(x) ** 2 for x in xs)
    ry = sum(F(y) ** 2 for y in ys)
    rxy = sum(F(x) * F(y) for x, y in zip(xs, ys))
    print("    {%d, %s}," % (kind, ", ".join(show(v) for v in (mx, m2, m3, m4, my, s2, sxy, d2, rx, ry, rxy))))
print("// integer kinds: mean, M2, M3, M4")
for kind in range(3):
    mx, (m2, m3, m4) = central(ints(kind))
    print("    {%d, %s}," % (kind, ", ".join(show(v) for v in (mx, m2, m3, m4))))

# Integer data whose mean a quotient rounded twice (long double, then double)
# misses by an ulp: runs of two neighbouring values; the mean of the exact
# sum rounded once, and the sample variance.
INTEGER_RUNS = [
    ((521980824, 1777), (521980825, 630)),
    ((-1234567891, 1937), (-1234567890, 114)),
    ((2147483646, 114), (2147483647, 1937)),
    ((-2147483648, 1937), (-2147483647, 114)),
    ((1000003, 2013), (1000004, 38)),
]
print("// integer runs: the values and their counts; mean, sample variance")
for runs in INTEGER_RUNS:
    xs = [v for v, c in runs for _ in range(c)]
    n = len(xs)
    mean = F(sum(xs), n)
    var = sum((F(x) - mean) ** 2 for x in xs) / (n - 1)
    print("    {{%s}, %s, %s}," % (", ".join("{%d, %d}" % r for r in runs), show(mean), show(var)))

# Vectors of values near the largest double: {M, -M, -M, -M, -M} (M = DBL_MAX)
# standardized; the deviation of M from the mean lies beyond the doubles, its
# standardized value not.
from decimal import Decimal, getcontext

getcontext().prec = 50
M = F(1.7976931348623157e308)
xs = [M, -M, -M, -M, -M]
mean = sum(xs) / len(xs)
m2 = sum((x - mean) ** 2 for x in xs)
sd = (Decimal(m2.numerator) / Decimal(m2.denominator) / 4).sqrt()
print("// DBL_MAX, -DBL_MAX x 4: mean, sd, the standardized values")
print("    %s, %s, %s, %s" % (show(mean), repr(float(sd)),
                              repr(float((Decimal((M - mean).numerator) / Decimal((M - mean).denominator)) / sd)),
                              repr(float((Decimal((-M - mean).numerator) / Decimal((-M - mean).denominator)) / sd))))
