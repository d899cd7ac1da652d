#!/usr/bin/python3
"""Reference values of the paired t-test in test_statistics_accuracy.cpp:
t of the exact differences (fractions, the square root with mpmath at 200
bits) and its two-sided p-value, each rounded once.

Run once with Debian's python3 and python3-mpmath:
    /usr/bin/python3 make_paired_ttest_reference.py > paired_ttest_reference.inc
The samples are written as hexadecimal doubles, so the test reads the very
values the references were made from.
"""
import math
from fractions import Fraction as F

import mpmath

mpmath.mp.prec = 200


def mp(q):
    return mpmath.mpf(q.numerator) / q.denominator


def to_double(v):
    man, exp = abs(v).man_exp
    return float((-1 if v < 0 else 1) * F(man) * F(2) ** exp)


NEARLY_EQUAL = (
    ["0x1.8p-1008", "0x1.a8p-1001", "0x1.2cp-1020", "0x1.2cp-971", "0x1.ap-990", "0x0.1ep-1022", "-0x1.34p-1015",
     "0x1.3cp-1003", "-0x1.f8p-1017", "0x1.6p-982", "0x1.8p-1020", "0x0.006p-1022", "0x1.68p-978", "-0x0.92p-1022",
     "-0x1.5cp-1004", "-0x1.5p-989", "0x1.7p-988"],
    ["-0x1.8p-1008", "0x1.34p-1000", "0x1.5c004bp-1002", "0x1.2c000000a8p-971", "0x1.a016p-990",
     "-0x1.bffff1p-1005", "-0x1.a809ap-1002", "-0x1.bp-1005", "-0x1.e00fcp-1004", "0x1.5ffff18p-982",
     "-0x1.9fff4p-1003", "-0x1.4ffffffap-1002", "0x1.6800017p-978", "-0x1.4400092p-1002", "0x1.7dp-1002",
     "-0x1.4ff0ap-989", "0x1.6ffeep-988"])


def cases():
    # Values near +-DBL_MAX whose differences overflow.
    yield [1.5e308, 1.6e308, 1.4e308, 1.55e308], [-1.5e308, -1.3e308, -1.6e308, -1.45e308]
    # A sample at 6e6 beside one at 0: the differences round in double.
    yield [6e6 + d for d in [.011, -.004, .007, -.013, .002]], [.003, -.009, .012, .001, -.006]
    # Samples nearly equal element by element (subnormal ones among them),
    # whose differences are exact in double, and the same times 2^1000.
    x, y = [[float.fromhex(v) for v in s] for s in NEARLY_EQUAL]
    yield x, y
    yield [math.ldexp(v, 1000) for v in x], [math.ldexp(v, 1000) for v in y]
    # Paired samples 10.5 apart whose differences round in double and spread
    # by that rounding alone (1e-16 beside 0.3 in each sample).
    t = [((i * 7919) % 1001) / 1001 for i in range(17)]
    yield [10.5 + v for v in t], t


def main():
    print("// Made by make_paired_ttest_reference.py (exact values, rounded once).")
    for xs, ys in cases():
        d = [F(a) - F(b) for a, b in zip(xs, ys)]
        n = len(d)
        m = sum(d) / n
        v = sum((e - m) ** 2 for e in d) / (n - 1)
        t = mp(m) / mpmath.sqrt(mp(v) / n)
        df = n - 1
        p = mpmath.betainc(mpmath.mpf(df) / 2, mpmath.mpf(1) / 2, 0, df / (df + t * t), regularized=True)
        print("    {{%s}," % ", ".join(a.hex() for a in xs))
        print("     {%s}," % ", ".join(b.hex() for b in ys))
        print("     %s, %s}," % (to_double(t).hex(), to_double(p).hex()))


main()
