#!/usr/bin/python3
# Prints the Savitzky-Golay tables GolayPoly and Golay2ndDeriv of
# qel/analysis/Qel_math2_filter.cpp: for the windows 2m + 1 = 5, 7, ..., 25
# the coefficients of the quadratic least-squares fit in lowest terms,
#   smoothing:          c_i / N = 3 (3m^2 + 3m - 1 - 5i^2) / ((2m+3)(2m+1)(2m-1))
#   second derivative:  c_i / N = 30 (3i^2 - m(m+1)) / (m(m+1)(2m+3)(2m+1)(2m-1))
# (Savitzky and Golay, Anal. Chem. 36 (1964) 1627, with the corrections of
# Steinier, Termonia and Deltour, Anal. Chem. 44 (1972) 1906).  N is the
# least common denominator of the row.  The formulas are public mathematics;
# the output carries no licence terms.  Usage: make_savgol_tables.py
from fractions import Fraction
from math import lcm


def row(m, coeff):
    c = [coeff(m, i) for i in range(m + 1)]
    n = lcm(*[x.denominator for x in c])
    return [n] + [int(x * n) for x in c] + [0] * (13 - m - 1)


def smooth(m, i):
    return Fraction(3 * (3 * m * m + 3 * m - 1 - 5 * i * i), (2 * m + 3) * (2 * m + 1) * (2 * m - 1))


def deriv2(m, i):
    return Fraction(30 * (3 * i * i - m * (m + 1)), m * (m + 1) * (2 * m + 3) * (2 * m + 1) * (2 * m - 1))


for name, coeff in (("GolayPoly", smooth), ("Golay2ndDeriv", deriv2)):
    print(f"const TGolayTable {name}{{{{")
    for m in range(2, 13):
        print("    {" + ", ".join(str(v) for v in row(m, coeff)) + f"}},  // window {2 * m + 1}")
    print("}};")
