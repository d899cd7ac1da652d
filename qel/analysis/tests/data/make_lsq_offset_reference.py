#!/usr/bin/python3
"""Reference values of test_lsq_offset.cpp: least-squares fits of data at a
large offset (where raw columns agree with a constant to many digits),
computed with fractions where they are rational and with mpmath at 400 bits
elsewhere, each rounded once to a double.

Run once with Debian's python3 and python3-mpmath:
    /usr/bin/python3 make_lsq_offset_reference.py > lsq_offset_reference.inc
The data are written as hexadecimal doubles, so the test reads the very
values the references were made from.
"""
import math
from fractions import Fraction as F

import mpmath

mpmath.mp.prec = 400


def mp(q):
    if isinstance(q, F):
        return mpmath.mpf(q.numerator) / q.denominator
    return mpmath.mpf(q)


def dbl(v):
    """An exact fraction or an mpmath number rounded once to a double (both
    round to nearest)."""
    return float(v)


def lit(v):
    return v.hex()


def arr(vals):
    return "{" + ", ".join(lit(v) for v in vals) + "}"


def solve(a, b):
    """a x = b by Gauss-Jordan (fractions or mpmath numbers), a square."""
    n = len(a)
    a = [row[:] + [bb] for row, bb in zip(a, b)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(a[r][c]))
        a[c], a[p] = a[p], a[c]
        for r in range(n):
            if r != c and a[r][c] != 0:
                f = a[r][c] / a[c][c]
                a[r] = [u - f * v for u, v in zip(a[r], a[c])]
    return [a[i][n] / a[i][i] for i in range(n)]


def inverse(a):
    n = len(a)
    cols = [solve(a, [F(int(i == j)) if isinstance(a[0][0], F) else mpmath.mpf(int(i == j)) for i in range(n)])
            for j in range(n)]
    return [[cols[j][i] for j in range(n)] for i in range(n)]


def lstsq(cols, y):
    """Least squares of y by the columns (exact normal equations)."""
    n = len(cols)
    g = [[sum(u * v for u, v in zip(cols[i], cols[j])) for j in range(n)] for i in range(n)]
    r = [sum(u * v for u, v in zip(cols[i], y)) for i in range(n)]
    return solve(g, r), g


def pattern(i, mul, mod):
    return (i * mul) % mod - mod // 2


# ---- multiple linear regression with a constant ----

def multilin_cases():
    out = []
    for off in (1e8, 1.7e9, 1e10, 1e12):
        m = 9
        x1 = [off + pattern(i, 7, 11) * 0.0125 for i in range(m)]
        x2 = [-3e5 + pattern(i, 5, 13) * 0.25 + i * 0.5 for i in range(m)]
        y = [2.5e4 + 0.75 * pattern(i, 7, 11) - 0.25 * i + pattern(i, 3, 5) * 0.0625 for i in range(m)]
        out.append(("offset %g" % off, x1, x2, y))
    return out


def multilin(x1, x2, y):
    m = len(y)
    c1, c2, yy = [F(v) for v in x1], [F(v) for v in x2], [F(v) for v in y]
    ones = [F(1)] * m
    b, g = lstsq([c1, c2, ones], yy)
    res = [w - (b[0] * u + b[1] * v + b[2]) for u, v, w in zip(c1, c2, yy)]
    s2 = sum(e * e for e in res) / (m - 3)
    ginv = inverse(g)
    se = [dbl(mpmath.sqrt(mp(s2 * ginv[j][j]))) for j in range(3)]
    fitted = [dbl(b[0] * u + b[1] * v + b[2]) for u, v in zip(c1, c2)]
    return [dbl(v) for v in b], se, fitted


# ---- ridge regressions and SIMPLS at 1.7e9 ----

def ridge_data():
    m = 8
    x1 = [1.7e9 + pattern(i, 7, 11) * 0.0125 for i in range(m)]
    x2 = [2.5e8 + pattern(i, 5, 9) * 0.125 for i in range(m)]
    y = [3 + 0.5 * pattern(i, 7, 11) + 0.125 * pattern(i, 5, 9) + pattern(i, 3, 7) * 0.0625 for i in range(m)]
    return x1, x2, y


def ridge(x1, x2, y, lam):
    """Plain ridge of y by [x1, 1] (the penalty on both coefficients)."""
    c1, yy = [F(v) for v in x1], [F(v) for v in y]
    ones = [F(1)] * len(y)
    cols = [c1, ones]
    g = [[sum(u * v for u, v in zip(cols[i], cols[j])) + (lam if i == j else 0) for j in range(2)] for i in range(2)]
    r = [sum(u * v for u, v in zip(cols[i], yy)) for i in range(2)]
    b = solve(g, r)
    return [dbl(v) for v in b], [dbl(b[0] * u + b[1]) for u in c1]


def centred(v):
    mean = sum(v) / len(v)
    return [u - mean for u in v], mean


def ridge_std(x1, x2, y, lam):
    """Ridge on standardised x1, x2 (divisor m - 1) and centred y."""
    m = len(y)
    z, means, sds = [], [], []
    for x in (x1, x2):
        d, mean = centred([F(v) for v in x])
        sd = mpmath.sqrt(mp(sum(u * u for u in d) / (m - 1)))
        z.append([mp(u) / sd for u in d])
        means.append(mean)
        sds.append(sd)
    yc, ym = centred([F(v) for v in y])
    ycm = [mp(u) for u in yc]
    g = [[mpmath.fsum(u * v for u, v in zip(z[i], z[j])) + (lam if i == j else 0) for j in range(2)] for i in range(2)]
    r = [mpmath.fsum(u * v for u, v in zip(z[i], ycm)) for i in range(2)]
    bs = solve(g, r)
    b = [bs[j] / sds[j] for j in range(2)]
    b0 = mp(ym) - b[0] * mp(means[0]) - b[1] * mp(means[1])
    return [dbl(v) for v in b] + [dbl(b0)]


def simpls_full(x1, x2, y):
    """All components of SIMPLS on centred data: the least-squares slopes."""
    d1, _ = centred([F(v) for v in x1])
    d2, _ = centred([F(v) for v in x2])
    yc, _ = centred([F(v) for v in y])
    b, _ = lstsq([d1, d2], yc)
    return [dbl(v) for v in b]


# ---- TCurveFit at 1.7e9 ----

def curve_sets():
    n = 9
    xa = [1.7e9 + pattern(i, 7, 11) * 0.0125 for i in range(n)]
    ya = [2 + 0.25 * pattern(i, 7, 11) + pattern(i, 4, 9) * 0.03125 for i in range(n)]
    xb = [1 + 0.25 * i for i in range(n)]
    yb = [1.7e9 + 0.0625 * pattern(i, 7, 11) + i * 0.125 for i in range(n)]
    return [("x at 1.7e9", xa, ya), ("y at 1.7e9", xb, yb)]


def line(u, v):
    """The least-squares line v = a + b u and its r^2 (mpmath numbers)."""
    n = len(u)
    mu, mv = mpmath.fsum(u) / n, mpmath.fsum(v) / n
    suu = mpmath.fsum((p - mu) ** 2 for p in u)
    svv = mpmath.fsum((q - mv) ** 2 for q in v)
    suv = mpmath.fsum((p - mu) * (q - mv) for p, q in zip(u, v))
    b = suv / suu
    return mv - b * mu, b, suv * suv / (suu * svv)


TRANSFORMS = [  # name, u of x, v of y, (a, b) -> (k0, k1)
    ("CalcReciLinFit", lambda x: x, lambda y: 1 / y, lambda a, b: (a, b)),
    ("CalcHyperbolFit", lambda x: 1 / x, lambda y: y, lambda a, b: (a, b)),
    ("CalcReciHyperbolFit", lambda x: 1 / x, lambda y: 1 / y, lambda a, b: (a, b)),
    ("CalcLogFit", mpmath.log, lambda y: y, lambda a, b: (a, b)),
    ("CalcReciLogFit", mpmath.log, lambda y: 1 / y, lambda a, b: (a, b)),
    ("CalcPowerFit", mpmath.log, mpmath.log, lambda a, b: (mpmath.exp(a), b)),
    ("CalcExponentialFit", lambda x: x, mpmath.log, lambda a, b: (mpmath.exp(a), b)),
]


def curve_fits(xs, ys):
    x, y = [mp(v) for v in xs], [mp(v) for v in ys]
    out = []
    a, b, r2 = line(x, y)
    out.append(("CalcLinFit", [b, a, r2]))
    # The parabola, exactly.
    fx, fy = [F(v) for v in xs], [F(v) for v in ys]
    c, _ = lstsq([[F(1)] * len(fx), fx, [v * v for v in fx]], fy)
    out.append(("CalcParabolFit", [mp(v) for v in c]))
    # The line's fitted values at the data (the smoothing spline of factor 0).
    (d, k), _ = lstsq([[F(1)] * len(fx), fx], fy)
    out.append(("LineAtData", [d + k * v for v in fx]))
    for name, fu, fv, back in TRANSFORMS:
        a, b, r2 = line([fu(p) for p in x], [fv(q) for q in y])
        k0, k1 = back(a, b)
        out.append((name, [k0, k1, r2]))
    return out


def circle_set():
    # Points near a circle of radius 0.25 about (1.7e9 + 0.01, -2.5e8 + 0.02).
    pts = []
    for i in range(8):
        t = 2 * math.pi * i / 8 + 0.1
        r = 0.25 + pattern(i, 3, 5) * 0.001
        pts.append((1.7e9 + 0.01 + r * math.cos(t), -2.5e8 + 0.02 + r * math.sin(t)))
    return [p[0] for p in pts], [p[1] for p in pts]


def kasa(xs, ys):
    """Kasa's circle: least squares of x^2 + y^2 + D x + E y + F = 0, exactly."""
    x, y = [F(v) for v in xs], [F(v) for v in ys]
    # In coordinates about the first point (the same circle; exact).
    u, v = [p - x[0] for p in x], [q - y[0] for q in y]
    z = [-(p * p + q * q) for p, q in zip(u, v)]
    (D, E, G), _ = lstsq([u, v, [F(1)] * len(u)], z)
    cx, cy = -D / 2, -E / 2
    r = mpmath.sqrt(mp(cx * cx + cy * cy - G))
    return [dbl(r), dbl(x[0] + cx), dbl(y[0] + cy)]


def gauss_set():
    n = 11
    xs = [1.7e9 + (i - 5) * 0.01 for i in range(n)]
    ys = [float(3 * mpmath.exp(-((mp(F(x)) - mp(F(1.7e9)) - mpmath.mpf("0.004")) / mpmath.mpf("0.03")) ** 2 / 2))
          * (1 + pattern(i, 3, 5) * 1e-3) for i, x in enumerate(xs)]
    return xs, ys


def gauss(xs, ys):
    x = [mp(F(v)) for v in xs]
    lny = [mpmath.log(mp(v)) for v in ys]
    x0 = x[5]
    t = [p - x0 for p in x]
    # ln y = a + b t + c t^2, by the normal equations.
    n = len(t)
    cols = [[mpmath.mpf(1)] * n, t, [p * p for p in t]]
    g = [[mpmath.fsum(u * v for u, v in zip(cols[i], cols[j])) for j in range(3)] for i in range(3)]
    r = [mpmath.fsum(u * v for u, v in zip(cols[i], lny)) for i in range(3)]
    a, b, c = solve(g, r)
    k1 = x0 - b / (2 * c)
    k2 = mpmath.sqrt(-1 / (2 * c))
    k0 = mpmath.exp(a - b * b / (4 * c))
    return [dbl(k0), dbl(k1), dbl(k2)]


def natural_spline(xs, ys, at):
    """The natural interpolating cubic spline at the points 'at', exactly."""
    x, y = [F(v) for v in xs], [F(v) for v in ys]
    n = len(x)
    h = [x[i + 1] - x[i] for i in range(n - 1)]
    a = [[F(0)] * n for _ in range(n)]
    r = [F(0)] * n
    a[0][0] = a[n - 1][n - 1] = F(1)
    for i in range(1, n - 1):
        a[i][i - 1], a[i][i], a[i][i + 1] = h[i - 1] / 6, (h[i - 1] + h[i]) / 3, h[i] / 6
        r[i] = (y[i + 1] - y[i]) / h[i] - (y[i] - y[i - 1]) / h[i - 1]
    m2 = solve(a, r)
    out = []
    for t in at:
        t = F(t)
        k = max(i for i in range(n - 1) if x[i] <= t) if t >= x[0] else 0
        hh = x[k + 1] - x[k]
        A, B = (x[k + 1] - t) / hh, (t - x[k]) / hh
        out.append(dbl(A * y[k] + B * y[k + 1] + ((A ** 3 - A) * m2[k] + (B ** 3 - B) * m2[k + 1]) * hh * hh / 6))
    return out


def main():
    print("// Made by make_lsq_offset_reference.py (exact values, rounded once).")
    print("const TMultiLinCase MultiLinCases[] = {")
    for name, x1, x2, y in multilin_cases():
        b, se, fitted = multilin(x1, x2, y)
        print('    {"%s",\n     %s,\n     %s,\n     %s,\n     %s,\n     %s,\n     %s},' %
              (name, arr(x1), arr(x2), arr(y), arr(b), arr(se), arr(fitted)))
    print("};")
    x1, x2, y = ridge_data()
    rb, rf = ridge(x1, x2, y, F(7, 10))
    print("const TRidgeCase RidgeCase = {%s,\n    %s,\n    %s,\n    %s,\n    %s,\n    %s,\n    %s};" %
          (arr(x1), arr(x2), arr(y), arr(rb), arr(rf), arr(ridge_std(x1, x2, y, mpmath.mpf(7) / 10)),
           arr(simpls_full(x1, x2, y))))
    print("const TCurveSet CurveSets[] = {")
    for name, xs, ys in curve_sets():
        fits = curve_fits(xs, ys)
        print('    {"%s", %s,\n     %s,\n     {%s}},' % (name, arr(xs), arr(ys), ", ".join(
            '{"%s", %s}' % (fname, arr([dbl(v) for v in vals])) for fname, vals in fits)))
    print("};")
    cx, cy = circle_set()
    print("const TCircleCase CircleCase = {%s,\n    %s,\n    %s};" % (arr(cx), arr(cy), arr(kasa(cx, cy))))
    gx, gy = gauss_set()
    print("const TCircleCase GaussCase = {%s,\n    %s,\n    %s};" % (arr(gx), arr(gy), arr(gauss(gx, gy))))
    sx = [1.7e9 + pattern(i, 7, 11) * 0.0 + i * 0.0625 for i in range(9)]
    sy = [2 + 0.25 * pattern(i, 7, 11) for i in range(9)]
    at = [1.7e9 + 0.03, 1.7e9 + 0.2, 1.7e9 + 0.47]
    print("const TSplineCase SplineCase = {%s,\n    %s,\n    %s,\n    %s};" %
          (arr(sx), arr(sy), arr(at), arr(natural_spline(sx, sy, at))))


main()
