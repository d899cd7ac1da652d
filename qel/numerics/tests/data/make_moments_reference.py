#!/usr/bin/env python3
"""Exact central moments of the data sets of test_moments.cpp.

The data are made the way the test makes them (IEEE double arithmetic, which
Python's floats share), and the moments are computed exactly with fractions,
so the committed values are the true moments rounded once.
"""
from fractions import Fraction as F


def data(kind, n):
    xs = []
    for i in range(n):
        k = float((i * 7919) % 1001 - 500)
        v = k + k * k / 1000.0  # skewed, so the odd moments are not 0
        if kind == 0:
            xs.append(v)
        elif kind == 1:
            xs.append(1e8 + v / 500.0)
        elif kind == 2:
            xs.append(6e6 + 0.01 * v / 300.0)
        elif kind == 3:
            xs.append(1.7e9 + 1e-3 * v / 300.0)
    return xs


def moments(xs):
    n = len(xs)
    fx = [F(x) for x in xs]
    mean = sum(fx) / n
    m = [sum((x - mean) ** p for x in fx) for p in (2, 3, 4)]
    return [float(mean)] + [float(v) for v in m]


def comoments(xs, ys):
    n = len(xs)
    fx, fy = [F(x) for x in xs], [F(y) for y in ys]
    mx, my = sum(fx) / n, sum(fy) / n
    sxx = sum((x - mx) ** 2 for x in fx)
    syy = sum((y - my) ** 2 for y in fy)
    sxy = sum((x - mx) * (y - my) for x, y in zip(fx, fy))
    return [float(mx), float(my), float(sxx), float(syy), float(sxy)]


n = 1000
for kind in range(4):
    print("  {%d, {%s}}," % (kind, ", ".join(repr(v) for v in moments(data(kind, n)))))
# pairs: x of kind k, y = x's deviations turned and shifted (a correlation well inside (-1, 1))
for kind in range(4):
    xs = data(kind, n)
    ys = [xs[(i * 31) % n] * 0.5 + xs[i] * 0.25 for i in range(n)]
    print("  {%d, {%s}}," % (kind, ", ".join(repr(v) for v in comoments(xs, ys))))


def diffmoments(xs, ys):
    """The mean and sum of squared deviations of x - y, exactly (an overflow
    of the mean gives inf)."""
    n = len(xs)
    d = [F(x) - F(y) for x, y in zip(xs, ys)]
    mean = sum(d) / n
    m2 = sum((v - mean) ** 2 for v in d)
    try:
        fm = float(mean)
    except OverflowError:
        fm = float('inf') if mean > 0 else float('-inf')
    # M2 2^-e, e = 2048 where it lies beyond the doubles (near DBL_MAX)
    e = 2048 if m2 > F(10) ** 300 else 0
    return [fm, float(m2 / F(2) ** e), e]


# differences: x of kind k against a partner at offset 0 (kind 2, 6e6 beside
# 0) and values near +-DBL_MAX whose differences overflow
for kind in (0, 2):
    xs = data(kind, n)
    us = xs if kind == 0 else [x - 6e6 for x in xs]
    ys = [us[(i * 31) % n] * 0.5 + us[i] * 0.25 for i in range(n)]
    print("  {%d, {%s}}," % (kind, ", ".join(repr(v) for v in diffmoments(xs, ys))))
xs = [(v - 250.0) * 3.4e305 for v in data(0, n)]
ys = [-xs[(i * 31) % n] * 0.5 - xs[i] * 0.25 for i in range(n)]
print("  {8, {%s}}," % ", ".join(repr(v) for v in diffmoments(xs, ys)))
