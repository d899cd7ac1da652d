#!/usr/bin/env python3
"""Means of the integer matrices of test_matrix_int.cpp (MeanIsTheExactSumRoundedOnce).

Each case is `na` cells holding `a`, `nb` cells holding `b` and `zeros` cells
holding 0.  The mean is the exact sum over the count (fractions) rounded once
to a double (Python's float of a Fraction rounds correctly).  The cases were
picked where the sum over the count rounded first to 64 bits (a long double)
and then to 53 misses the mean by one unit in the last place; the script says
so for each.  Prints the rows of the test's table.
"""
from fractions import Fraction as F

CASES = [
    # a, na, b, nb, zeros
    (-521980825, 997, -521980824, 1054, 0),
    (2147483646, 114, 2147483647, 1937, 0),
    (-2147483648, 114, -2147483647, 1937, 0),
    (-2147483648, 776, 2147483647, 1275, 0),
    (2147483647, 19, -2147483648, 3, 2153),
    (1999999999, 20, 2000000001, 3, 2192),
]


def rounded(x, bits):
    """x rounded to `bits` significant bits, ties to even."""
    if x == 0:
        return x
    sign = -1 if x < 0 else 1
    x = abs(x)
    e = x.numerator.bit_length() - x.denominator.bit_length()
    while F(2) ** e > x:
        e -= 1
    while F(2) ** (e + 1) <= x:
        e += 1
    scaled = x * F(2) ** (bits - 1 - e)
    q, r = divmod(scaled.numerator, scaled.denominator)
    if 2 * r > scaled.denominator or (2 * r == scaled.denominator and q % 2):
        q += 1
    return sign * F(q) / F(2) ** (bits - 1 - e)


for a, na, b, nb, zeros in CASES:
    n = na + nb + zeros
    mean = F(a * na + b * nb, n)
    once = float(mean)
    twice = float(rounded(rounded(mean, 64), 53))
    note = "two roundings miss it" if once != twice else "two roundings agree"
    print(f"      {{{a}, {na}, {b}, {nb}, {zeros}, {once!r}}},  // {note}: {twice!r}")
