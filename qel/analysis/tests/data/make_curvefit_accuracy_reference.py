#!/usr/bin/python3
"""Reference values of test_curvefit_accuracy.cpp: TCurveFit's statistics of
two samples and its fits, computed exactly with fractions (square roots with
mpmath at 200 bits) and rounded once.

Run once with Debian's python3 and python3-mpmath:
    /usr/bin/python3 make_curvefit_accuracy_reference.py > curvefit_accuracy_reference.inc
The pairs are written as hexadecimal doubles, so the test reads the very
values the references were made from.
"""
import math
from fractions import Fraction as F

import mpmath

mpmath.mp.prec = 200


def to_double(q):
    """q rounded once to a double (an infinity beyond the range)."""
    try:
        return float(q)
    except OverflowError:
        return math.inf if q > 0 else -math.inf


def mp(q):
    return mpmath.mpf(q.numerator) / q.denominator


def mp_double(v):
    """An mpmath number (200 bits) rounded to a double."""
    man, exp = abs(v).man_exp
    return to_double((-1 if v < 0 else 1) * F(man) * F(2) ** exp)


def sqrt_double(q):
    return mp_double(mpmath.sqrt(mp(q)))


def literal(v):
    if math.isinf(v):
        return "kInf" if v > 0 else "-kInf"
    return v.hex()


# ---- the data classes of two samples ----

def near_max():
    # Values near +-DBL_MAX: differences (and sums) beyond the double range.
    return ([1.5e308, 1.6e308, 1.4e308, 1.55e308], [-1.5e308, -1.3e308, -1.6e308, -1.45e308])


def offsets_1e300():
    # Two samples at offsets +1e300 and -1e300 whose deviations are 1e-9 of them.
    a = [3, -1, 4, -1, 5, -9, 2]
    b = [2, 7, -1, 8, -2, 8, 1]
    return ([1e300 + k * 1e291 for k in a], [-1e300 + k * 1e291 for k in b])


def different_offsets():
    # A sample near 6e6 and one near 0, both with a spread of 0.01.
    return ([6e6 + d for d in [.011, -.004, .007, -.013, .002]], [.003, -.009, .012, .001, -.006])


def paired_close():
    # Paired samples near 1.7e9 whose differences are 1e-3 of their spread.
    x = [1.7e9 + ((i * 7919) % 101 - 50) * 1e-3 for i in range(50)]
    return (x, [v + ((i * 31) % 7 - 3) * 1e-6 for i, v in enumerate(x)])


def paired_rounded():
    # Paired samples 10.5 apart whose differences round in double: x - y
    # spreads by x's rounding (1e-16), each sample by 0.3.
    t = [((i * 7919) % 1001) / 1001 for i in range(40)]
    return ([10.5 + v for v in t], t)


def across_range():
    # Values from -DBL_MAX to DBL_MAX: the ranges overflow, the differences do not.
    return ([1.7e308, -1.7e308, 1.2e308, -0.9e308, 0.5e308], [1.6e308, -1.75e308, 1.1e308, -1.0e308, 0.45e308])


CLASSES = [("near +-DBL_MAX", near_max), ("offsets +-1e300", offsets_1e300),
           ("samples at 6e6 and 0", different_offsets), ("paired near 1.7e9", paired_close),
           ("paired, differences rounded", paired_rounded), ("across the range", across_range)]


def statistics(xs, ys):
    n = len(xs)
    x = [F(v) for v in xs]
    y = [F(v) for v in ys]
    d = [a - b for a, b in zip(x, y)]
    mx, my, md = sum(x) / n, sum(y) / n, sum(d) / n
    sxx = sum((a - mx) ** 2 for a in x)
    syy = sum((b - my) ** 2 for b in y)
    sxy = sum((a - mx) * (b - my) for a, b in zip(x, y))
    sdd = sum((e - md) ** 2 for e in d)
    out = [("MeanX", to_double(mx)), ("MeanY", to_double(my)), ("MeanDiff", to_double(md)),
           ("StdDevX", sqrt_double(sxx / (n - 1))), ("StdDevY", sqrt_double(syy / (n - 1))),
           ("StdDevDiff", sqrt_double(sdd / (n - 1))), ("CorrCoeff", mp_double(mp(sxy) / mpmath.sqrt(mp(sxx) * mp(syy))))]
    k = sxy / sxx
    out += [("LinFit.k", to_double(k)), ("LinFit.d", to_double(my - k * mx)),
            ("LinFit.FitQual", to_double(sxy * sxy / (sxx * syy)))]
    # The regression analysis of variance, x observed and y estimated, one
    # variable and a constant: sums of squares about the mean of x.
    sse = sum(e * e for e in d)
    ssr = sum((b - mx) ** 2 for b in y)
    sst = sum((a - mx) ** 2 for a in x)
    dfres = n - 2
    out += [("AnovaReg.SSE", to_double(sse)), ("AnovaReg.SSR", to_double(ssr)), ("AnovaReg.SST", to_double(sst)),
            ("AnovaReg.MSE", to_double(sse / dfres)), ("AnovaReg.MSR", to_double(ssr)),
            ("AnovaReg.F", to_double(ssr / (sse / dfres)))]
    return out


# ---- fits of data times 2^k ----

def parabola_points():
    # 20 points near a parabola (the test makes them with the same operations).
    xs = [float(i) for i in range(1, 21)]
    ys = [3 + 2 * x - 0.5 * x * x + ((int(x) * 7) % 5 - 2) * 0.01 for x in xs]
    return xs, ys


def least_squares(x, y, order):
    """The exact least-squares polynomial coefficients c0..c_order."""
    m = order + 1
    a = [[sum(v ** (i + j) for v in x) for j in range(m)] for i in range(m)]
    b = [sum(w * v ** i for v, w in zip(x, y)) for i in range(m)]
    for c in range(m):  # Gauss-Jordan, exact
        p = next(r for r in range(c, m) if a[r][c] != 0)
        a[c], a[p] = a[p], a[c]
        b[c], b[p] = b[p], b[c]
        for r in range(m):
            if r != c and a[r][c] != 0:
                f = a[r][c] / a[c][c]
                a[r] = [u - f * v for u, v in zip(a[r], a[c])]
                b[r] -= f * b[c]
    return [b[i] / a[i][i] for i in range(m)]


def fits():
    xs, ys = parabola_points()
    x = [F(v) for v in xs]
    y = [F(v) for v in ys]
    c = least_squares(x, y, 2)
    m = sum(x) / len(x)
    # The same polynomial in powers of x - m.
    centred = [c[0] + c[1] * m + c[2] * m * m, c[1] + 2 * c[2] * m, c[2]]
    my = sum(y) / len(y)
    sse = sum((w - (c[0] + c[1] * v + c[2] * v * v)) ** 2 for v, w in zip(x, y))
    sst = sum((w - my) ** 2 for w in y)
    out = [("Poly.c%d" % j, to_double(v)) for j, v in enumerate(c)]
    out += [("Centred.c%d" % j, to_double(v)) for j, v in enumerate(centred)]
    out += [("Centred.XShift", to_double(m)), ("FitQual", to_double(1 - sse / sst))]
    return out


# ---- raw-power fits at an offset ----

def offset_fits():
    """(name, x, y, order): data whose raw powers are nearly collinear."""
    out = []
    for off in (1.7e9, 1e8, 1e10, 1e12):
        out.append(("two points at %g" % off, [off - 0.0123, off + 0.0456], [1.0, 3.0], 1))
    xs = [1e8 + k * 0.01 for k in range(-3, 4)]
    out.append(("parabola at 1e8", xs, [((i * 7) % 5) * 0.25 + i * i * 0.125 for i in range(7)], 2))
    xs = [0.5 + k * 0.125 for k in range(9)]
    out.append(("cubic near 1", xs, [((i * 3) % 4) * 0.5 + i for i in range(9)], 3))
    return out


def main():
    print("// Made by make_curvefit_accuracy_reference.py (exact values, rounded once).")
    print("constexpr double kInf = std::numeric_limits<double>::infinity();")
    print("const TPairsClass PairsClasses[] = {")
    for name, make in CLASSES:
        xs, ys = make()
        print('    {"%s",' % name)
        print("     {%s}," % ", ".join(literal(v) for v in xs))
        print("     {%s}," % ", ".join(literal(v) for v in ys))
        print("     {%s}}," % ", ".join('{"%s", %s}' % (s, literal(v)) for s, v in statistics(xs, ys)))
    print("};")
    print("const TOffsetFit OffsetFits[] = {")
    for name, xs, ys, order in offset_fits():
        c = least_squares([F(v) for v in xs], [F(v) for v in ys], order)
        print('    {"%s", %d,' % (name, order))
        print("     {%s}," % ", ".join(literal(v) for v in xs))
        print("     {%s}," % ", ".join(literal(v) for v in ys))
        print("     {%s}}," % ", ".join(literal(to_double(v)) for v in c))
    print("};")
    print("const TNamedValue ParabolaFits[] = {")
    for s, v in fits():
        print('    {"%s", %s},' % (s, literal(v)))
    print("};")


main()
