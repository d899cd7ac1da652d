#!/usr/bin/python3
"""Reference values of test_statistics_accuracy.cpp: every statistic of the
analysis package over the same data at seven scales and offsets.

Run once with Debian's python3-scipy and python3-mpmath (for the sibling
script's Shapiro-Wilk transcription):
    /usr/bin/python3 make_statistics_accuracy_reference.py > statistics_accuracy_reference.inc
The data are made the way the test makes them (IEEE double arithmetic, which
Python's floats share; logarithms and exponentials from the same C library).
Moments, fits, sums of squares and test statistics are computed exactly with
fractions and rounded once; p-values are scipy's distributions at those
statistics; rank statistics are scipy's.  "fail" marks a case where the
routine must report a failure (a value that is not a number among the data).
"""
import math
import sys
from fractions import Fraction as F

from scipy import stats

from make_statis_dist_reference import swilk  # Royston's AS R94 in double precision

N = 1000
KINDS = ['plain', 'offset 1e8', 'offset 6e6 sd 0.01', 'offset 1.7e9 sd 1e-3', 'near-constant', 'times 2^600',
         'times 2^-600', 'a NaN', 'near +-DBL_MAX', 'two samples at different offsets']
# The last two kinds only for the routines that take differences of two
# samples and ranges: values near +-DBL_MAX whose differences and ranges
# overflow, and a partner sample at offset 0 beside x at 6e6.
TWO_SAMPLE_KINDS = (8, 9)
NAN_AT = 7
NAN = float('nan')


def base(i):
    k = float((i * 7919) % 1001 - 500)
    return k + k * k / 1000.0  # skewed, mean and spread near 100 and 300


def value(kind, v, i):
    if kind == 1:
        return 1e8 + v / 500.0
    if kind == 2:
        return 6e6 + 0.01 * v / 300.0
    if kind == 3:
        return 1.7e9 + 1e-3 * v / 300.0
    if kind == 4:
        return 1.0 / 3.0 + ((i * 7919) % 5 - 2) * 2.0 ** -54
    if kind == 5:
        return math.ldexp(v, 600)
    if kind == 6:
        return math.ldexp(v, -600)
    if kind == 7 and i == NAN_AT:
        return NAN
    if kind == 8:
        return (v - 250.0) * 3.4e305
    if kind == 9:
        return 6e6 + 0.01 * v / 300.0
    return v


def xs(kind, n=N, shift=0.0):
    return [value(kind, base(i) + shift, i) for i in range(n)]


def partner(x):
    n = len(x)
    return [x[(i * 31) % n] * 0.5 + x[i] * 0.25 for i in range(n)]


def partner_of(kind, x):
    # Kind 9: the partner of the same values without x's offset (x - 6e6 is
    # exact there).
    return partner([a - 6e6 for a in x]) if kind == 9 else partner(x)


def third(x):
    n = len(x)
    return [x[(i * 17) % n] * 0.75 - x[(i * 7) % n] * 0.125 for i in range(n)]


def grouped(kind, n):
    return [value(kind, base(i) + 10.0 * (i % 3), i) for i in range(n)]


def gauss_y(n=N):
    # A bell in the plain values, the same for every kind of x.
    t = [base(i) / 200.0 for i in range(n)]
    return [math.exp(-(t[i] * t[i]) / 2) * (1 + ((i * 7919) % 7 - 3) * 1e-3) for i in range(n)]


def finite(v):
    return not (math.isnan(v) or math.isinf(v))


def rnd(q):
    """A fraction rounded to a double (an infinity beyond the range)."""
    try:
        return float(q)
    except OverflowError:
        return math.inf if q > 0 else -math.inf


def fexp(v):
    try:
        return math.exp(v)
    except OverflowError:
        return math.inf


def fsqrt(q):
    """The square root of a non-negative fraction, to a double."""
    if q == 0:
        return 0.0
    e = q.numerator.bit_length() - q.denominator.bit_length()
    m = e // 2
    return math.ldexp(math.sqrt(float(q / F(2) ** (2 * m))), m)


def mean(v):
    return sum(v, F(0)) / len(v)


def ss(u, v=None):
    v = u if v is None else v
    mu, mv = mean(u), mean(v)
    return sum(((a - mu) * (b - mv) for a, b in zip(u, v)), F(0))


def corr(u, v):
    suv, suu, svv = ss(u, v), ss(u), ss(v)
    r2 = suv * suv / (suu * svv)
    return fsqrt(r2) if suv >= 0 else -fsqrt(r2)


def solve(a, b):
    """Gaussian elimination in fractions."""
    n = len(b)
    a = [row[:] + [b[i]] for i, row in enumerate(a)]
    for c in range(n):
        p = next(r for r in range(c, n) if a[r][c] != 0)
        a[c], a[p] = a[p], a[c]
        for r in range(n):
            if r != c and a[r][c] != 0:
                f = a[r][c] / a[c][c]
                a[r] = [x - f * y for x, y in zip(a[r], a[c])]
    return [a[i][n] / a[i][i] for i in range(n)]


def lsq(cols, y):
    """Exact least squares of y on the columns; coefficients and R^2."""
    a = [[sum((p * q for p, q in zip(ci, cj)), F(0)) for cj in cols] for ci in cols]
    b = [sum((p * q for p, q in zip(ci, y)), F(0)) for ci in cols]
    c = solve(a, b)
    sse = sum(((yi - sum(cj[i] * cj_ for cj, cj_ in zip(cols, c))) ** 2 for i, yi in enumerate(y)), F(0))
    syy = ss(y)
    return c, 1 - sse / syy if syy else F(1)


out = []


def emit(name, kind, v):
    if isinstance(v, F):
        v = rnd(v)
    out.append((name, kind, v))


def fractions(v):
    return [F(a) for a in v]


def pairs_without_nan(x, y):
    keep = [(a, b) for a, b in zip(x, y) if finite(a) and finite(b)]
    return [a for a, _ in keep], [b for _, b in keep]


# ---- TCurveFit and LinearFit -------------------------------------------------------------

def curvefit(kind):
    x = xs(kind)
    y = partner(x)
    x, y = pairs_without_nan(x, y)  # the curve fit refuses pairs that are not numbers
    fx, fy = fractions(x), fractions(y)
    n = len(fx)
    d = [a - b for a, b in zip(fx, fy)]
    emit('MeanX', kind, mean(fx))
    emit('MeanY', kind, mean(fy))
    emit('MeanDiff', kind, mean(d))
    emit('StdDevX', kind, fsqrt(ss(fx) / (n - 1)))
    emit('StdDevY', kind, fsqrt(ss(fy) / (n - 1)))
    emit('StdDevDiff', kind, fsqrt(ss(d) / (n - 1)))
    emit('CorrCoeff', kind, corr(fx, fy))
    k = ss(fx, fy) / ss(fx)
    for fit in ('LinFit', 'LinearFit'):
        emit(fit + '.k', kind, k)
        emit(fit + '.d', kind, mean(fy) - k * mean(fx))
        emit(fit + '.FitQual', kind, ss(fx, fy) ** 2 / (ss(fx) * ss(fy)))
    ones = [F(1)] * n
    c, r2 = lsq([ones, fx, [a * a for a in fx]], fy)
    emit('ParabolFit.k0', kind, c[0])
    emit('ParabolFit.k1', kind, c[1])
    emit('ParabolFit.k2', kind, c[2])
    emit('ParabolFit.FitQual', kind, r2)
    # The centred polynomial's FitQual is the raw one's (the same fit).
    c3, r3 = lsq([ones, fx, [a ** 2 for a in fx], [a ** 3 for a in fx]], fy)
    emit('PolyFit2.FitQual', kind, r2)
    emit('PolyFit3.FitQual', kind, r3)
    mx = mean(fx)
    sse, ssr, sst = sum((a * a for a in d), F(0)), sum(((b - mx) ** 2 for b in fy), F(0)), ss(fx)
    emit('AnovaReg.SSE', kind, sse)
    emit('AnovaReg.SSR', kind, ssr)
    emit('AnovaReg.SST', kind, sst)
    emit('AnovaReg.F', kind, ssr / (sse / (n - 2)))
    emit('KendallTau', kind, stats.kendalltau(x, y).correlation)
    emit('SpearmanRho', kind, stats.spearmanr(x, y).correlation)


def transformed(kind):
    x = xs(kind, shift=600.0)  # positive data
    y = partner(x)
    x, y = pairs_without_nan(x, y)
    rec = lambda v: [1.0 / a for a in v]
    ln = lambda v: [math.log(a) for a in v]

    def line(name, u, v, exp_a=False):
        fu, fv = fractions(u), fractions(v)
        b = ss(fu, fv) / ss(fu)
        a = mean(fv) - b * mean(fu)
        emit(name + '.k0', kind, fexp(rnd(a)) if exp_a else a)
        emit(name + '.k1', kind, b)
        emit(name + '.FitQual', kind, ss(fu, fv) ** 2 / (ss(fu) * ss(fv)))

    line('ReciLinFit', x, rec(y))
    line('HyperbolFit', rec(x), y)
    line('ReciHyperbolFit', rec(x), rec(y))
    line('LogFit', ln(x), y)
    line('ReciLogFit', ln(x), rec(y))
    line('PowerFit', ln(x), ln(y), True)
    line('ExponentialFit', x, ln(y), True)
    # Hoerl: ln y on x and ln x.
    fx, fl, fv = fractions(x), fractions(ln(x)), fractions(ln(y))
    c, r2 = lsq([[F(1)] * len(fx), fx, fl], fv)
    emit('HoerlFit.k0', kind, fexp(rnd(c[0])))
    emit('HoerlFit.k1', kind, fexp(rnd(c[1])))
    emit('HoerlFit.k2', kind, c[2])
    emit('HoerlFit.FitQual', kind, r2)


def gauss(kind):
    x = xs(kind)
    y = gauss_y()
    x, y = pairs_without_nan(x, y)
    fx, fv = fractions(x), fractions([math.log(a) for a in y])
    c, r2 = lsq([[F(1)] * len(fx), fx, [a * a for a in fx]], fv)
    a, b, cc = c
    emit('GaussFit.k1', kind, -b / (2 * cc))
    emit('GaussFit.k2', kind, fsqrt(-1 / (2 * cc)))
    emit('GaussFit.k0', kind, fexp(rnd(a - b * b / (4 * cc))))
    emit('GaussFit.FitQual', kind, r2)


def circle(kind):
    # Points near a circle of radius 200 around (300, -100) in the plain
    # values' units, mapped like the data.
    x, y = circle_points(kind)
    x, y = pairs_without_nan(x, y)
    fx, fy = fractions(x), fractions(y)
    n = len(fx)
    z = [a * a + b * b for a, b in zip(fx, fy)]
    # u^2 + v^2 + D u + E v + F = 0 by least squares; collinear points have none.
    sxx, syy, sxy = ss(fx), ss(fy), ss(fx, fy)
    if sxx * syy - sxy * sxy <= F(1, 10 ** 14) * sxx * syy:
        for name in ('CircleFit.dx', 'CircleFit.dy', 'CircleFit.r'):
            emit(name, kind, 'fail')
        return
    (D, E, Fc), _ = lsq([fx, fy, [F(1)] * n], [-t for t in z])
    emit('CircleFit.dx', kind, -D / 2)
    emit('CircleFit.dy', kind, -E / 2)
    emit('CircleFit.r', kind, fsqrt(D * D / 4 + E * E / 4 - Fc))


def circle_points(kind, n=N):
    px, py = [], []
    for i in range(n):
        t = ((i * 7919) % 1001) / 500.0 - 1.0
        a, b = (1 - t * t) / (1 + t * t), 2 * t / (1 + t * t)
        s = 200.0 + ((i * 13) % 11 - 5) * 0.5
        px.append(value(kind, 300.0 + s * a, i))
        py.append(value(kind, -100.0 + s * b, i if kind != 7 else i + 1))
    return px, py


# ---- tests of Qel_statis ------------------------------------------------------------------

def ttests(kind):
    x = xs(kind)
    y = partner_of(kind, x)
    if kind == 7:
        for name in ('TTest1.t', 'TTest1.p', 'TTestPaired.t', 'TTestPooled.t', 'TTestWelch.t', 'TTestWelch.df',
                     'TTestWelch.p'):
            emit(name, kind, 'fail')
        return
    mu0 = value(kind, 80.0, 0) if kind != 4 else 1.0 / 3.0
    fx, fy = fractions(x), fractions(y)
    n = len(fx)
    vx, vy = ss(fx) / (n - 1), ss(fy) / (n - 1)

    def tstat(num, var):  # num / sqrt(var) with var a fraction
        return math.copysign(math.inf, num) if var == 0 else rnd(num / F(fsqrt(var)))

    t1 = (mean(fx) - F(mu0)) / F(fsqrt(vx / n)) if vx > 0 else None
    if t1 is None:
        emit('TTest1.t', kind, 'fail')
        emit('TTest1.p', kind, 'fail')
    else:
        emit('TTest1.t', kind, t1)
        emit('TTest1.p', kind, 2 * stats.t.sf(abs(float(t1)), n - 1))
    d = [a - b for a, b in zip(fx, fy)]
    vd = ss(d) / (n - 1)
    emit('TTestPaired.t', kind, mean(d) / F(fsqrt(vd / n)))
    sp2 = ((n - 1) * vx + (n - 1) * vy) / (2 * n - 2)
    emit('TTestPooled.t', kind, (mean(fx) - mean(fy)) / F(fsqrt(sp2 * F(2, n))))
    v1, v2 = vx / n, vy / n
    tw = (mean(fx) - mean(fy)) / F(fsqrt(v1 + v2))
    df = (v1 + v2) ** 2 / (v1 * v1 / (n - 1) + v2 * v2 / (n - 1))
    emit('TTestWelch.t', kind, tw)
    emit('TTestWelch.df', kind, df)
    emit('TTestWelch.p', kind, 2 * stats.t.sf(abs(float(tw)), float(df)))


def anova(kind, n=30000):
    x = grouped(kind, n)
    names = ('Anova.F', 'Anova.ssBetween', 'Anova.ssWithin', 'Anova.ssTotal', 'Anova.p', 'Levene.f', 'Levene.p')
    if kind == 7:
        for name in names:
            emit(name, kind, 'fail')
        return
    fx = fractions(x)
    groups = [[fx[i] for i in range(n) if i % 3 == g] for g in range(3)]
    means = [mean(g) for g in groups]
    m = mean(fx)
    ssb = sum((len(g) * (gm - m) ** 2 for g, gm in zip(groups, means)), F(0))
    ssw = sum((sum(((a - gm) ** 2 for a in g), F(0)) for g, gm in zip(groups, means)), F(0))
    f = (ssb / 2) / (ssw / (n - 3))
    emit('Anova.F', kind, f)
    emit('Anova.ssBetween', kind, ssb)
    emit('Anova.ssWithin', kind, ssw)
    emit('Anova.ssTotal', kind, ssb + ssw)
    emit('Anova.p', kind, stats.f.sf(float(f), 2, n - 3))
    z = [[abs(a - gm) for a in g] for g, gm in zip(groups, means)]
    zm = [mean(g) for g in z]
    zall = mean([a for g in z for a in g])
    zb = sum((len(g) * (gm - zall) ** 2 for g, gm in zip(z, zm)), F(0))
    zw = sum((sum(((a - gm) ** 2 for a in g), F(0)) for g, gm in zip(z, zm)), F(0))
    lf = (zb / 2) / (zw / (n - 3))
    emit('Levene.f', kind, lf)
    emit('Levene.p', kind, stats.f.sf(float(lf), 2, n - 3))


def outliers(kind):
    x = xs(kind)
    names = ('Grubbs.g', 'DurbinWatson', 'ShapiroWilk.W', 'ShapiroWilk.p', 'Dixon.ratio', 'MannWhitney.U',
             'MannWhitney.p', 'Friedman.chi2', 'Friedman.p')
    if kind == 7:
        for name in names:
            emit(name, kind, 'fail')
        return
    fx = fractions(x)
    n = len(fx)
    m, sd = mean(fx), fsqrt(ss(fx) / (n - 1))
    if sd > 0:
        emit('Grubbs.g', kind, max(abs(a - m) for a in fx) / F(sd))
    else:
        emit('Grubbs.g', kind, 0.0)
    num = sum(((fx[i] - fx[i - 1]) ** 2 for i in range(1, n)), F(0))
    emit('DurbinWatson', kind, num / sum((a * a for a in fx), F(0)))
    lo = min(x)
    if kind == 8:  # W does not change with a scale: a - lo would overflow
        w, p = swilk([math.ldexp(a, -1020) - math.ldexp(lo, -1020) for a in x])
    else:
        w, p = swilk([a - lo for a in x])  # W does not change with a shift; a - lo is exact here
    emit('ShapiroWilk.W', kind, w)
    emit('ShapiroWilk.p', kind, p)
    s = sorted(fx[:30])  # Dixon for n = 30: r22 on both ends
    low = (s[2] - s[0]) / (s[27] - s[0]) if s[27] != s[0] else F(0)
    high = (s[29] - s[27]) / (s[29] - s[2]) if s[29] != s[2] else F(0)
    emit('Dixon.ratio', kind, max(low, high))
    y = partner_of(kind, x)
    # U depends on the order alone: near +-DBL_MAX scipy's sums overflow, so
    # the values are brought down by a power of two (exact) first.
    down = (lambda v: [math.ldexp(a, -1020) for a in v]) if kind == 8 else (lambda v: v)
    u = stats.mannwhitneyu(down(x), down(y), use_continuity=True, alternative='two-sided', method='asymptotic')
    emit('MannWhitney.U', kind, u.statistic)
    emit('MannWhitney.p', kind, u.pvalue)
    fr = stats.friedmanchisquare(down(x), down(y), down(third(x)))
    emit('Friedman.chi2', kind, fr.statistic)
    emit('Friedman.p', kind, fr.pvalue)



# ---- the data table, covariances and principal components ---------------------------------

def table(kind):
    x = xs(kind)
    y = partner(x)
    names = ('Table.Mean', 'Table.Variance', 'Table.Covariance', 'Table.Correlation', 'Covar.Covariance',
             'Covar.Correlation', 'PrincComp.Largest', 'PrincComp.Smallest')
    if kind == 7:
        for name in names:
            emit(name, kind, 'fail')
        return
    fx, fy = fractions(x), fractions(y)
    n = len(fx)
    emit('Table.Mean', kind, mean(fx))
    emit('Table.Variance', kind, ss(fx) / (n - 1))
    a, b, c = ss(fx) / (n - 1), ss(fx, fy) / (n - 1), ss(fy) / (n - 1)
    emit('Table.Correlation', kind, corr(fx, fy))
    emit('Covar.Correlation', kind, corr(fx, fy))
    if rnd(a) == math.inf:  # covariances beyond the double range: CalcCovar reports false
        for name in ('Table.Covariance', 'Covar.Covariance', 'PrincComp.Largest', 'PrincComp.Smallest'):
            emit(name, kind, 'fail')
        return
    emit('Table.Covariance', kind, b)
    emit('Covar.Covariance', kind, b)
    # Eigenvalues of [[a, b], [b, c]].
    half = (a + c) / 2
    big = half + F(fsqrt((a - c) ** 2 / 4 + b * b))
    emit('PrincComp.Largest', kind, big)
    emit('PrincComp.Smallest', kind, (a * c - b * b) / big)


# ---- distances -----------------------------------------------------------------------------

def distances(kind):
    x = xs(kind)
    y = partner(x)
    # A row holding a NaN is never a neighbour: the search is over the others.
    ok = [finite(a) and finite(b) for a, b in zip(x, y)]
    fx, fy = [F(a) if finite(a) else None for a in x], [F(b) if finite(b) else None for b in y]
    # The neighbours of (x[5], y[17]) among all rows.
    px, py = fx[5], fy[17]
    d2 = sorted((a - px) ** 2 + (b - py) ** 2 for a, b, o in zip(fx, fy, ok) if o)
    emit('Neighbours.d1', kind, fsqrt(d2[0]))
    emit('Neighbours.d3', kind, fsqrt(d2[2]))
    # Row 1's mean distance to its 4 nearest of the first 200 rows (itself included).
    m = 200
    d = sorted((fx[i] - fx[0]) ** 2 + (fy[i] - fy[0]) ** 2 for i in range(m) if ok[i])
    emit('MeanDistanceKNN', kind, sum(fsqrt(v) for v in d[:4]) / 4)
    if kind == 7:
        for name in ('Agglom.Last', 'FourierRMS'):
            emit(name, kind, 'fail')
        emit('GaussKernel', kind, math.exp(-min(20.0, float(((fx[3] - fx[4]) ** 2 + (fy[3] - fy[4]) ** 2) /
                                                               (F(fsqrt((fx[3] - fx[4]) ** 2 + (fy[3] - fy[4]) ** 2)) * F(3, 2)) ** 2))))
        return
    # Single linkage of the first 40 rows: the last merge is the largest
    # edge of the minimum spanning tree.
    k = 40
    inside, dist = {0}, {}
    best = [((fx[i] - fx[0]) ** 2 + (fy[i] - fy[0]) ** 2) for i in range(k)]
    top = F(0)
    while len(inside) < k:
        j = min((i for i in range(k) if i not in inside), key=lambda i: best[i])
        top = max(top, best[j])
        inside.add(j)
        for i in range(k):
            if i not in inside:
                best[i] = min(best[i], (fx[i] - fx[j]) ** 2 + (fy[i] - fy[j]) ** 2)
    emit('Agglom.Last', kind, fsqrt(top))
    # exp(-min(20, |u - v|^2 / w^2)) of rows 3 and 4 with w their distance
    # times 1.5 (a width of the data's own scale).
    s = (fx[3] - fx[4]) ** 2 + (fy[3] - fy[4]) ** 2
    w = F(fsqrt(s)) * F(3, 2)
    emit('GaussKernel', kind, math.exp(-min(20.0, float(s / (w * w)))))
    # RMS of the spectrum of the first 512 values: Parseval, exactly.
    nn = 512
    sq = sum((a * a for a in fx[:nn]), F(0))
    alt = sum((a if i % 2 == 0 else -a for i, a in enumerate(fx[:nn])), F(0))
    emit('FourierRMS', kind, fsqrt(nn * sq + alt * alt) / nn)


def poly_years():
    # A cubic around 1e8 at x = 2020..2030 plus noise: FitQual of orders 2..4.
    x = [float(2020 + i) for i in range(11)]
    y = [1e8 + 3.0 * (a - 2025) ** 3 - 20.0 * (a - 2025) + ((i * 7) % 5 - 2) * 0.75 for i, a in enumerate(x)]
    fx, fy = fractions(x), fractions(y)
    for order in (2, 3, 4):
        _, r2 = lsq([[a ** p for a in fx] for p in range(order + 1)], fy)
        emit('PolyFitYears%d.FitQual' % order, 0, r2)


for kind in range(len(KINDS)):
    if kind in TWO_SAMPLE_KINDS:
        ttests(kind)
        anova(kind)
        outliers(kind)
        continue
    curvefit(kind)
    transformed(kind)
    gauss(kind)
    circle(kind)
    ttests(kind)
    anova(kind)
    outliers(kind)
    table(kind)
    distances(kind)
poly_years()

print('// Made by make_statistics_accuracy_reference.py: {name, kind, value, fail}.')
for name, kind, v in out:
    if isinstance(v, str):
        print('{"%s", %d, 0, true},' % (name, kind))
    elif math.isinf(v):
        print('{"%s", %d, %sHUGE_VAL, false},' % (name, kind, '-' if v < 0 else ''))
    else:
        print('{"%s", %d, %r, false},' % (name, kind, float(v)))
