#!/usr/bin/env python3
"""Writes strff_cases.txt: reference texts of strff computed with exact decimal
arithmetic (ROUND_HALF_UP on the exact binary value).  Run it from this folder;
the test reads the committed output and needs no Python.

Line format (tab-separated): value as a hexadecimal float, Width, Decimals, text.
"""
from decimal import Decimal, getcontext, ROUND_HALF_UP
from fractions import Fraction
import math
import sys

getcontext().prec = 20000


def exact(m, e):
    return Decimal(m) * (Decimal(2) ** e)


def fixed(x, w, d):
    q = x.quantize(Decimal(1).scaleb(-d), rounding=ROUND_HALF_UP)
    s = format(q, 'f')
    if q == 0 and x >= 0:
        s = s.lstrip('-')
    return s.rjust(w)


def long_sci(x, w):
    n = min(max(w - 8, 2), 18)
    if x == 0:
        e, digits = 0, '0' * n
    else:
        ax = abs(x)
        e = ax.adjusted()
        q = ax.scaleb(-e).quantize(Decimal(1).scaleb(-(n - 1)), rounding=ROUND_HALF_UP)
        if q >= 10:
            e += 1
            q = ax.scaleb(-e).quantize(Decimal(1).scaleb(-(n - 1)), rounding=ROUND_HALF_UP)
        digits = str(q).replace('.', '')
    s = ('-' if x < 0 else ' ') + digits[0] + '.' + digits[1:] + 'E' + ('-' if e < 0 else '+') + '%04d' % abs(e)
    return s.rjust(w)


def strff(x, width, dec):
    w = abs(width)
    if dec == -2:
        s = long_sci(x, w + 2)
        p = s.index('E')
        if len(s) - p - 1 == 5:
            if s[p + 2] == '0' and s[p + 3] == '0':
                s = s[:p + 2] + s[p + 4:]
            else:
                s = s[:p + 2] + s[p + 4:]
                s = '*' * len(s)
    elif dec >= 0:
        s = fixed(x, w, dec)
    else:
        s = long_sci(x, w)
    if width < 0:
        i = 0
        while i < len(s) and s[i] == ' ':
            i += 1
        c = list('0' * i + s[i:])
        if i < len(c) and c[i] == '-':
            c[i] = '0'
            c[0] = '-'
        s = ''.join(c)
    return s


def from_float(f):
    if f == 0:
        return (0, 0, math.copysign(1, f) < 0)
    n, d = abs(f).as_integer_ratio()
    e = -(d.bit_length() - 1)
    return (n, e, f < 0)


doubles = [0.125, 2.5, 1.005, 0.5, 1.5, -2.5, 0.375, 0.045, 1.0, 3.14159, -3.5, 42.0, 9.9999999,
           1e100, 1e-100, 9.995, 0.0004567, 123.456, 1e22, 1e23, float(2 ** 70), 5e-324,
           1.7976931348623157e308, 2.2250738585072014e-308, 0.1, 0.7, 999999.5, 0.000123, 24680.7,
           9.8765e8, -0.0004999, 1234567.891, 6.02214076e23, 1.602176634e-19, 0.0, -1.0e-10,
           0.95, 99.5, 1e-5, 1e15, 1e16, 1e17, 123456789012345678.0, 8.5, 0.0625, 2.675, -0.005,
           1e300, 4.35, 0.3]
values = [from_float(f) for f in doubles]
# extended values beyond the double range and with 64 significant bits
values += [
    (1, -16445, False),                      # smallest denormal
    ((1 << 64) - 1, 16384 - 64, False),      # largest finite
    ((1 << 64) - 1, -64, False),             # 1 - 2^-64
    (0xA2F1B3C4D5E6F789, 13220, True),       # about -1e4000
    (3, -2, False),                          # 0.75
    ((1 << 63) + 1, -63, False),             # 1 + 2^-63
    (0x8AC7230489E80000, 0, False),          # 1e19
    (5, -1, True),                           # -2.5
]
formats = [(0, 0), (0, 2), (8, 2), (12, 5), (-8, 2), (0, 3), (6, 1), (-5, 0), (0, 17),
           (10, -1), (16, -1), (25, -1), (30, -1), (-12, -1), (5, -1),
           (12, -2), (10, -2), (5, -2), (-10, -2), (24, -2), (30, -2), (-7, -2)]

out = []
for m, e, neg in values:
    x = exact(m, e)
    if neg:
        x = -x
    hexv = ('-' if neg else '') + '0x%Xp%+d' % (m, e)
    for w, d in formats:
        if d >= 0 and abs(x) >= Decimal(10) ** 30:
            continue  # long fixed texts are tested separately
        if d >= 0 and 0 < abs(x) < Decimal(10) ** -30 and d > 3:
            continue
        out.append('%s\t%d\t%d\t%s' % (hexv, w, d, strff(x, w, d)))
sys.stdout = open('strff_cases.txt', 'w')
print('\n'.join(out))
