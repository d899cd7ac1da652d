#!/usr/bin/env python3
"""Means of integers under each rounding mode, for test_vector.cpp
(IntegerMeansRoundTheExactQuotientInEveryMode).

The mean is the exact sum over the count (fractions) rounded once to a
double in the mode: to nearest (Python's float of a Fraction), upward,
downward and toward zero (the neighbour on the right side where the nearest
lies on the wrong one).  Prints the rows of the test's table, as hexadecimal
doubles.
"""
import math
from fractions import Fraction as F

CASES = [
    [-1, 0, 0],
    [1, 0, 0],
    [-1, -1, 0, 0, 0, 0, 0],
    [-10, -10, -10, -1, -1, -1, -1, -1, -1, -1, -1],
    [-2147483647, -2147483647, 4],
    [2147483647, 2147483647, -5, 0, 0, 0, 0],
]


def directed(q, mode):
    x = float(q)
    if mode == "upward" or (mode == "towardzero" and q < 0):
        return x if F(x) >= q else math.nextafter(x, math.inf)
    if mode == "downward" or mode == "towardzero":
        return x if F(x) <= q else math.nextafter(x, -math.inf)
    return x


for values in CASES:
    q = F(sum(values), len(values))
    means = ", ".join(directed(q, m).hex() for m in ("nearest", "upward", "downward", "towardzero"))
    print(f"      {{{{{', '.join(map(str, values))}}}, {{{means}}}}},")
