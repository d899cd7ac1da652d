#!/usr/bin/python3
"""Reference z-scores of test_vector.cpp, test_matrix_stats.cpp and
test_datatable_stats.cpp: values at an offset whose mean a double cannot
hold, standardised exactly (fractions; the standard deviation with mpmath at
200 bits, divisor n - 1) and rounded once.

Run once with Debian's python3 and python3-mpmath:
    /usr/bin/python3 make_standardize_reference.py > standardize_reference.inc
"""
import math
from fractions import Fraction as F

import mpmath

mpmath.mp.prec = 200


def to_double(v):
    man, exp = abs(v).man_exp
    return float((-1 if v < 0 else 1) * F(man) * F(2) ** exp)


def ulp(x):
    return math.ulp(x)


CASES = [
    # 1e8 + 1 and one ulp more: the mean lies a third of an ulp above 1e8 + 1.
    [1e8 + 1 + ulp(1e8 + 1), 1e8 + 1, 1e8 + 1],
    # 1.7e9 +- 1e-3 (steps of a few ulps).
    [1.7e9 + 1e-3, 1.7e9 - 1e-3, 1.7e9 + 2e-3, 1.7e9, 1.7e9 - 3e-3, 1.7e9 + 2e-3],
    # 1e12 plus a few ulps.
    [1e12 + k * ulp(1e12) for k in (0, 1, 3, 1, 0, 2, 1)],
    # A spread of 1e200, whose variance lies beyond the doubles.
    [3e200, -1e200, 2e200, 5e200, 0.5e200],
]


def main():
    print("// Made by make_standardize_reference.py (exact values, rounded once).")
    for xs in CASES:
        x = [F(v) for v in xs]
        n = len(x)
        m = sum(x) / n
        sd = mpmath.sqrt(mpmath.mpf((sum((v - m) ** 2 for v in x) / (n - 1)).numerator) /
                         (sum((v - m) ** 2 for v in x) / (n - 1)).denominator)
        z = [to_double((mpmath.mpf((v - m).numerator) / (v - m).denominator) / sd) for v in x]
        c = [float(v - m) for v in x]
        print("    {{%s}," % ", ".join(v.hex() for v in xs))
        print("     {%s}," % ", ".join(v.hex() for v in z))
        print("     {%s}}," % ", ".join(v.hex() for v in c))


main()
