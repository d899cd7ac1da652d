#!/usr/bin/python3
"""Reference values for the distribution routines of Qel_statis.

Run once with Debian's python3-mpmath and python3-scipy:
    /usr/bin/python3 make_statis_dist_reference.py [dist|ks|tests]
It writes statis_dist_reference.txt (special functions and distributions,
mpmath at 40 digits), statis_ks_reference.txt (exact Kolmogorov-Smirnov
p-values, mpmath at 50 digits) and statis_tests_reference.txt (t-tests,
Mann-Whitney, Fisher's test and the adjusted Rand index from scipy, and
Shapiro-Wilk from a double-precision transcription of AS R94 below).
Each line: name, arguments, expected value; numbers in Python's repr.
"""
import math
import sys
from fractions import Fraction

import mpmath as mp

HERE = __file__.rsplit('/', 1)[0] if '/' in __file__ else '.'


def fl(v):
    return repr(float(v))


# ---------------------------------------------------------------- distributions

def ncdf(x):
    return mp.ncdf(x)


def chi2_cdf(x, df):
    return gamma_p(mp.mpf(df) / 2, mp.mpf(x) / 2)


def chi2_sf(x, df):
    return mp.gammainc(mp.mpf(df) / 2, mp.mpf(x) / 2, mp.inf, regularized=True)


def chi2_pdf(x, df):
    x = mp.mpf(x); k = mp.mpf(df) / 2
    return mp.exp((k - 1) * mp.log(x) - x / 2 - k * mp.log(2) - mp.loggamma(k))


def t_cdf(t, df):
    t = mp.mpf(t); df = mp.mpf(df)
    tail = betainc(df / 2, mp.mpf(1) / 2, df / (df + t * t)) / 2
    return tail if t < 0 else 1 - tail


def t_sf(t, df):
    return t_cdf(-mp.mpf(t), df)


def t_pdf(t, df):
    t = mp.mpf(t); df = mp.mpf(df)
    return mp.exp(mp.loggamma((df + 1) / 2) - mp.loggamma(df / 2) - mp.log(df * mp.pi) / 2 -
                  (df + 1) / 2 * mp.log1p(t * t / df))


def f_cdf(x, d1, d2):
    x = mp.mpf(x); d1 = mp.mpf(d1); d2 = mp.mpf(d2)
    return betainc(d1 / 2, d2 / 2, d1 * x / (d1 * x + d2))


def f_sf(x, d1, d2):
    x = mp.mpf(x); d1 = mp.mpf(d1); d2 = mp.mpf(d2)
    return betainc(d2 / 2, d1 / 2, d2 / (d1 * x + d2))


def f_pdf(x, d1, d2):
    x = mp.mpf(x); d1 = mp.mpf(d1); d2 = mp.mpf(d2)
    lb = mp.loggamma(d1 / 2) + mp.loggamma(d2 / 2) - mp.loggamma((d1 + d2) / 2)
    return mp.exp((d1 / 2) * mp.log(d1 / d2) + (d1 / 2 - 1) * mp.log(x) - (d1 + d2) / 2 * mp.log1p(d1 * x / d2) - lb)


def gamma_p(a, x):
    """Regularised lower incomplete gamma; the series where mpmath's fails."""
    a = mp.mpf(a); x = mp.mpf(x)
    if x > a:
        return 1 - mp.gammainc(a, x, mp.inf, regularized=True)
    term = 1 / a
    s = term
    k = 0
    while True:
        k += 1
        term = term * x / (a + k)
        s += term
        if term < s * mp.mpf(10) ** (-45):
            break
    return s * mp.exp(a * mp.log(x) - x - mp.loggamma(a))


def betainc(a, b, x):
    """Regularised incomplete beta by its continued fraction (Lentz), which
    converges for every parameter size where mpmath's series give up."""
    a = mp.mpf(a); b = mp.mpf(b); x = mp.mpf(x)
    if x <= 0:
        return mp.mpf(0)
    if x >= 1:
        return mp.mpf(1)
    if x > (a + 1) / (a + b + 2):
        return 1 - betainc(b, a, 1 - x)
    lnpre = a * mp.log(x) + b * mp.log1p(-x) - mp.log(a) - (mp.loggamma(a) + mp.loggamma(b) - mp.loggamma(a + b))
    tiny = mp.mpf(10) ** (-300)
    eps = mp.mpf(10) ** (-45)
    f = mp.mpf(1); c = mp.mpf(1); d = 1 - (a + b) * x / (a + 1)
    d = 1 / (d if d != 0 else tiny); f = d
    for m in range(1, 10 ** 6):
        num = m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m))
        d = 1 + num * d; d = 1 / (d if d != 0 else tiny)
        c = 1 + num / c; c = c if c != 0 else tiny
        f *= c * d
        num = -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1))
        d = 1 + num * d; d = 1 / (d if d != 0 else tiny)
        c = 1 + num / c; c = c if c != 0 else tiny
        delta = c * d
        f *= delta
        if abs(delta - 1) < eps:
            break
    return mp.exp(lnpre) * f


def quantile(cdf, sf, p, start, positive=True):
    """x with cdf(x) = p: Illinois iteration on the logarithm of the smaller
    tail, in z = ln x (positive support) or z = asinh x."""
    p = mp.mpf(p)
    if not (math.isfinite(start) and abs(start) > 1e-290):
        return None  # beyond the range of doubles
    fwd = (lambda z: mp.exp(z)) if positive else (lambda z: mp.sinh(z))
    z0 = mp.log(start) if positive else mp.asinh(start)

    def h(z):  # increasing in z
        x = fwd(z)
        if p <= mp.mpf(1) / 2:
            c = cdf(x)
            return mp.mpf('-1e100') if c <= 0 else mp.log(c) - mp.log(p)
        q = sf(x)
        return mp.mpf('1e100') if q <= 0 else -(mp.log(q) - mp.log(1 - p))

    step = mp.mpf('1e-6') * max(1, abs(z0))
    a, b = z0 - step, z0 + step
    fa, fb = h(a), h(b)
    for _ in range(400):
        if fa <= 0 <= fb:
            break
        if fa > 0:
            a -= step; fa = h(a)
        if fb < 0:
            b += step; fb = h(b)
        step *= 2
    else:
        return None
    side = 0
    for _ in range(300):
        c = (a * fb - b * fa) / (fb - fa)
        fc = h(c)
        if fc == 0 or abs(b - a) < mp.mpf(10) ** (-36) * max(1, abs(c)):
            break
        if fc < 0:
            a, fa = c, fc
            if side == -1:
                fb /= 2
            side = -1
        else:
            b, fb = c, fc
            if side == 1:
                fa /= 2
            side = 1
    return fwd(c)


def dist_lines():
    import scipy.stats as st
    import scipy.special as sp
    mp.mp.dps = 40
    out = []
    xs = [-37.5, -37, -30, -20, -10, -5, -2, -1, -0.5, -1e-10, 0, 1e-10, 0.3, 1, 2, 3.5, 5, 8, 8.3]
    for x in xs:
        out.append(('nDistriIntegral', [x], ncdf(x)))
        out.append(('nDistriDensity', [x], mp.npdf(x)))
    for x in [1e-300, 1e-20, 1e-5, 0.1, 0.5, 1, 2, 3, 5, 5.9, -0.7]:
        out.append(('Erf', [x], mp.erf(x)))
    ps = [1e-300, 1e-200, 1e-100, 1e-50, 1e-20, 1e-10, 1e-5, 1e-3, 0.01, 0.02425, 0.1, 0.3, 0.4999, 0.6, 0.9,
          0.975, 0.99, 1 - 1e-5, 1 - 1e-10, 1 - 1e-16]
    for p in ps:
        out.append(('nDistriQuantile', [p], quantile(ncdf, lambda x: ncdf(-x), p, float(st.norm.ppf(p)), False)))
    for x in [1e-300, 1e-10, 0.1, 0.5, 0.999, 1 + 1e-9, 1.5, 2 - 1e-9, 2 + 1e-7, 2.5, 3, 10, 17.3, 100, 1e5, 1e10, 1e300]:
        out.append(('LnGamma', [x], mp.loggamma(x)))
    for a in [1e-3, 0.5, 1, 2.5, 10, 100, 1e4, 1e6]:
        for f in [1e-3, 0.1, 0.5, 0.9, 0.99, 1, 1.1, 2, 5, 20]:
            x = a * f
            v = gamma_p(a, x)
            if v > mp.mpf('1e-300'):
                out.append(('IncompleteGamma', [x, a], v))
    for a in [0.5, 10, 200]:
        for x in [1e-5 * a, a + 30 * math.sqrt(a) + 50]:
            v = gamma_p(a, x)
            if v > mp.mpf('1e-300'):
                out.append(('IncompleteGamma', [x, a], v))
    pars = [0.01, 0.5, 1, 2.5, 10, 100, 1e4, 1e6]
    for a in pars:
        for b in pars:
            out.append(('LnBeta', [a, b], mp.log(mp.beta(a, b))))
    bpars = [0.01, 0.5, 1, 2.5, 10, 100, 3000]
    for a in bpars:
        for b in bpars:
            for x in [1e-10, 0.01, 0.1, 0.3, 0.5, 0.7, 0.9, 0.99, 1 - 1e-10]:
                v = betainc(a, b, x)
                if v > mp.mpf('1e-300'):
                    out.append(('IncompleteBeta', [x, a, b], v))
    for n, k in [(0, 0), (1, 0), (5, 2), (30, 15), (34, 17), (50, 25), (66, 33), (1000, 3), (2000000000, 1),
                 (2000000000, 2)]:
        out.append(('BinomCoeff', [n, k], math.comb(n, k)))
    for n, k in [(5, 2), (66, 33), (67, 33), (100, 50), (1000, 1), (1000, 500), (100000, 7), (1000000, 400000),
                 (2000000000, 100), (2000000000, 1000000000)]:
        out.append(('LnBinomCoeff', [n, k], mp.log(mp.binomial(n, k))))
    for x, b, e in [(0.5, 1.5, 2), (1, 1, 1), (3, 0.5, 2), (10, 3, 2), (1e-5, 0.7, 3), (2, 5, 1)]:
        out.append(('WeibullDensity', [x, b, e], (mp.mpf(b) / e) * (mp.mpf(x) / e) ** (b - 1) * mp.exp(-(mp.mpf(x) / e) ** b)))
    for p, N, n, k in [(0.3, 10, 4, 2), (0.5, 100, 10, 5), (0.05, 1000, 100, 0), (0.5, 100000, 5000, 2500),
                       (0.5, 100000, 5000, 2300), (0.01, 50000, 20000, 150)]:
        K = round(p * N)
        v = Fraction(math.comb(K, k) * math.comb(N - K, n - k), math.comb(N, n))
        out.append(('HyperGeoDistriDensity', [p, N, n, k], mp.mpf(v.numerator) / v.denominator))
    # chi-square
    for df in [1, 2, 3, 10, 100, 10000]:
        for x in [1e-8 * df, 0.01 * df, 0.5 * df, df, 2 * df, 5 * df + 10, 20 * df + 100]:
            c = chi2_cdf(x, df); s = chi2_sf(x, df)
            if c > mp.mpf('1e-300'):
                out.append(('chi2DistriIntegral', [x, df], c))
            if s > mp.mpf('1e-300'):
                out.append(('chi2DistriUpperTail', [x, df], s))
            out.append(('Chi2DistriDensity', [x, df], chi2_pdf(x, df)))
        for p in ps:
            out.append(('chi2DistriQuantile', [p, df],
                        quantile(lambda x: chi2_cdf(x, df), lambda x: chi2_sf(x, df), p, float(st.chi2.ppf(p, df)))))
    # t
    for df in [1, 2, 3, 7, 30, 1000, 10 ** 7]:
        for t in [-1e30, -1e8, -100, -10, -2, -0.5, 0, 0.1, 1, 3, 50, 1e6]:
            c = t_cdf(t, df)
            if c > mp.mpf('1e-300'):
                out.append(('tDistriIntegral', [t, df], c))
            s = t_sf(t, df)
            if s > mp.mpf('1e-300'):
                out.append(('tDistriUpperTail', [t, df], s))
            out.append(('tDistriDensity', [t, df], t_pdf(t, df)))
        for p in ps:
            out.append(('tDistriQuantile', [p, df],
                        quantile(lambda x: t_cdf(x, df), lambda x: t_sf(x, df), p, float(st.t.ppf(p, df)), False)))
    out.append(('tDistriIntegral', [-3.5, 4.5], t_cdf(-3.5, 4.5)))
    out.append(('tDistriQuantile', [0.01, 7.25], quantile(lambda x: t_cdf(x, 7.25), lambda x: t_sf(x, 7.25), 0.01,
                                                          float(st.t.ppf(0.01, 7.25)), False)))
    # F
    for d1, d2 in [(1, 1), (1, 10), (3, 7), (10, 3), (20, 200), (100, 100), (1000, 5)]:
        for x in [1e-10, 0.01, 0.3, 1, 2.5, 10, 1000, 1e8]:
            c = f_cdf(x, d1, d2)
            if c > mp.mpf('1e-300'):
                out.append(('FDistriIntegral', [x, d1, d2], c))
            s = f_sf(x, d1, d2)
            if s > mp.mpf('1e-300'):
                out.append(('FDistriUpperTail', [x, d1, d2], s))
            out.append(('FDistriDensity', [x, d1, d2], f_pdf(x, d1, d2)))
        for p in [1e-300, 1e-163, 1e-50, 1e-10, 1e-3, 0.05, 0.5, 0.95, 0.999, 1 - 1e-10, 1 - 1e-16]:
            start = float(st.f.ppf(p, d1, d2))
            if p < 1e-40 or not (start > 0 and math.isfinite(start)):
                # scipy's own value is not always right this far out: start
                # from the small-x behaviour F(x) ~ x^(d1/2) instead
                lg = 2 * math.log(p) / d1
                if lg < -660:
                    continue
                start = math.exp(lg)
            out.append(('FDistriQuantile', [p, d1, d2],
                        quantile(lambda x: f_cdf(x, d1, d2), lambda x: f_sf(x, d1, d2), p, start)))
    # binomial
    for n, p in [(1, 0.3), (10, 0.5), (20, 0.01), (100, 0.37), (1000, 0.999), (100000, 0.2)]:
        for k in sorted(set([0, 1, n // 3, n // 2, int(n * p), n - 1, n])):
            pmf = mp.binomial(n, k) * mp.mpf(p) ** k * (1 - mp.mpf(p)) ** (n - k)
            if pmf > mp.mpf('1e-300'):
                out.append(('BinomDistriDensity', [n, p, k], pmf))
            if k < n:
                cdf = betainc(n - k, k + 1, 1 - mp.mpf(p))
                if cdf > mp.mpf('1e-300'):
                    out.append(('BinomDistriIntegral', [n, p, k], cdf))
        for q in [1e-10, 0.01, 0.3, 0.5, 0.9, 0.999999]:
            out.append(('BinomDistriQuantile', [n, p, q], max(0.0, float(st.binom.ppf(q, n, p)))))
    # U distribution: exact counts
    for n1, n2 in [(1, 1), (3, 4), (7, 5), (20, 30)]:
        cnt = u_counts(n1, n2)
        tot = sum(cnt)
        for u in sorted(set([0, 1, n1 * n2 // 3, n1 * n2 // 2, n1 * n2 - 1, n1 * n2])):
            if u < 0:
                continue
            out.append(('UDistriDensity', [n1, n2, u], mp.mpf(cnt[u]) / tot))
            out.append(('UDistriIntegral', [n1, n2, u], mp.mpf(sum(cnt[:u + 1])) / tot))
    return out


def u_counts(m, n):
    # frequencies of U by the q-binomial recursion in exact integers
    table = {}
    def f(m, n):
        if (m, n) in table:
            return table[(m, n)]
        if m == 0 or n == 0:
            r = [1]
        else:
            a = f(m - 1, n); b = f(m, n - 1)
            r = [0] * (m * n + 1)
            for i, v in enumerate(b):
                r[i] += v
            for i, v in enumerate(a):
                r[i + n] += v
        table[(m, n)] = r
        return r
    return f(m, n)


# ---------------------------------------------------------------- Kolmogorov-Smirnov

def ks_cdf_mtw(n, d):
    """P(D_n < d) by Marsaglia-Tsang-Wang in mpmath."""
    k = int(n * d) + 1
    m = 2 * k - 1
    h = k - n * mp.mpf(d)
    H = mp.matrix(m, m)
    for i in range(m):
        for j in range(m):
            if i - j + 1 >= 0:
                H[i, j] = 1
    for i in range(m):
        H[i, 0] -= h ** (i + 1)
        H[m - 1, i] -= h ** (m - i)
    if 2 * h - 1 > 0:
        H[m - 1, 0] += (2 * h - 1) ** m
    for i in range(m):
        for j in range(m):
            if i - j + 1 > 0:
                H[i, j] /= mp.factorial(i - j + 1)
    P = H ** n
    s = P[k - 1, k - 1]
    for i in range(1, n + 1):
        s = s * i / n
    return s


def ks_lines():
    mp.mp.dps = 50
    out = []
    cases = [(1, 0.3), (1, 0.9), (2, 0.4), (3, 0.2), (5, 0.1), (5, 0.5), (5, 0.8), (10, 0.05), (10, 0.274),
             (10, 0.41), (10, 0.6), (20, 0.1), (20, 0.294), (20, 0.45), (50, 0.05), (50, 0.2), (50, 0.35),
             (100, 0.03), (100, 0.134), (100, 0.2), (100, 0.3), (200, 0.1), (200, 0.17), (500, 0.03), (500, 0.061),
             (500, 0.09), (1000, 0.02), (1000, 0.043), (1000, 0.06), (1000, 0.08), (30, 0.4), (60, 0.3), (300, 0.13),
             (500, 0.11)]
    for n, d in cases:
        p = 1 - ks_cdf_mtw(n, d)
        out.append(('KSPValue', [n, d], p))
        sys.stderr.write('ks %d %g %s\n' % (n, d, mp.nstr(p, 20)))
    return out


# ---------------------------------------------------------------- tests

def swilk(x):
    """Royston's AS R94 in double precision (complete samples)."""
    from scipy.special import ndtri, ndtr
    x = sorted(x)
    n = len(x)
    nn2 = n // 2
    a = [0.0] * (nn2 + 1)
    small = 1e-19
    g = [-2.273, .459]
    c1 = [0., .221157, -.147981, -2.07119, 4.434685, -2.706056]
    c2 = [0., .042981, -.293762, -1.752461, 5.682633, -3.582633]
    c3 = [.544, -.39978, .025054, -6.714e-4]
    c4 = [1.3822, -.77857, .062767, -.0020322]
    c5 = [-1.5861, -.31082, -.083751, .0038915]
    c6 = [-.4803, -.082676, .0030302]

    def poly(c, x):
        r = c[-1]
        for v in reversed(c[:-1]):
            r = r * x + v
        return r

    an = float(n)
    if n == 3:
        a[1] = math.sqrt(0.5)
    else:
        an25 = an + .25
        summ2 = 0.0
        for i in range(1, nn2 + 1):
            a[i] = float(ndtri((i - .375) / an25))
            summ2 += a[i] * a[i]
        summ2 *= 2.
        ssumm2 = math.sqrt(summ2)
        rsn = 1. / math.sqrt(an)
        a1 = poly(c1, rsn) - a[1] / ssumm2
        if n > 5:
            i1 = 3
            a2 = -a[2] / ssumm2 + poly(c2, rsn)
            fac = math.sqrt((summ2 - 2. * (a[1] * a[1]) - 2. * (a[2] * a[2])) / (1. - 2. * (a1 * a1) - 2. * (a2 * a2)))
            a[2] = a2
        else:
            i1 = 2
            fac = math.sqrt((summ2 - 2. * (a[1] * a[1])) / (1. - 2. * (a1 * a1)))
        a[1] = a1
        for i in range(i1, nn2 + 1):
            a[i] /= -fac
    rng = x[n - 1] - x[0]
    xx = x[0] / rng
    sx = xx
    sa = -a[1]
    i = 1; j = n - 1
    while i < n:
        xi = x[i] / rng
        sx += xi
        i += 1
        if i != j:
            sa += (1 if i - j > 0 else -1) * a[min(i, j)]
        xx = xi
        j -= 1
    sa /= n
    sx /= n
    ssa = ssx = sax = 0.
    j = n - 1
    for i in range(n):
        if i != j:
            asa = (1 if i - j > 0 else -1) * a[1 + min(i, j)] - sa
        else:
            asa = -sa
        xsx = x[i] / rng - sx
        ssa += asa * asa
        ssx += xsx * xsx
        sax += asa * xsx
        j -= 1
    ssassx = math.sqrt(ssa * ssx)
    w1 = (ssassx - sax) * (ssassx + sax) / (ssa * ssx)
    w = 1. - w1
    if n == 3:
        pw = 1.90985931710274 * (math.asin(math.sqrt(w)) - 1.04719755119660)
        return w, max(pw, 0.)
    y = math.log(w1)
    xx = math.log(an)
    if n <= 11:
        gamma = poly(g, an)
        if y >= gamma:
            return w, 1e-99
        y = -math.log(gamma - y)
        m = poly(c3, an)
        s = math.exp(poly(c4, an))
    else:
        m = poly(c5, xx)
        s = math.exp(poly(c6, xx))
    return w, float(ndtr(-(y - m) / s))


def lcg_sample(n, seed, kind):
    # a reproducible sample: uniform, normal-ish or skewed, from a 64-bit LCG
    s = seed
    out = []
    for _ in range(n):
        s = (s * 6364136223846793005 + 1442695040888963407) % 2 ** 64
        u = ((s >> 11) + 0.5) / 2 ** 53
        if kind == 'u':
            out.append(u)
        elif kind == 'n':
            out.append(float(mp.sqrt(2) * mp.erfinv(2 * u - 1)))
        else:
            out.append(-math.log(u))
    return out


def tests_lines():
    import scipy.stats as st
    out = []
    a = [5.1, 4.9, 6.2, 5.7, 6.0, 5.5, 4.8, 5.9]
    b = [4.1, 5.0, 4.6, 5.2, 4.4, 4.9, 5.1, 4.3]
    c = [6.3, 7.1, 5.9, 6.8, 7.4]
    for name, x, y in [('ab', a, b), ('ac', a, c)]:
        for ver, fn in [('pooled', lambda x, y, alt: st.ttest_ind(x, y, equal_var=True, alternative=alt)),
                        ('welch', lambda x, y, alt: st.ttest_ind(x, y, equal_var=False, alternative=alt))]:
            for alt in ['two-sided', 'greater']:
                r = fn(x, y, alt)
                out.append(('ttest_' + ver + '_' + alt + '_' + name, [], r.statistic, r.pvalue))
    for alt in ['two-sided', 'greater']:
        r = st.ttest_rel(a, b, alternative=alt)
        out.append(('ttest_paired_' + alt + '_ab', [], r.statistic, r.pvalue))
        r = st.ttest_1samp(a, 5.2, alternative=alt)
        out.append(('ttest_1samp_' + alt + '_a', [], r.statistic, r.pvalue))
    # Welch degrees of freedom
    va, vc = st.tvar(a), st.tvar(c)
    na, nc = len(a), len(c)
    dfw = (va / na + vc / nc) ** 2 / ((va / na) ** 2 / (na - 1) + (vc / nc) ** 2 / (nc - 1))
    out.append(('welch_df_ac', [], dfw, 0.0))
    # Mann-Whitney
    x = [1.83, 0.50, 1.62, 2.48, 1.68, 1.88, 1.55, 3.06, 1.30]
    y = [0.878, 0.647, 0.598, 2.05, 1.06, 1.29, 1.06, 3.14, 1.29]
    for alt in ['two-sided', 'greater']:
        r = st.mannwhitneyu(x, y, alternative=alt, method='asymptotic', use_continuity=True)
        out.append(('mwu_asym_' + alt, [], r.statistic, r.pvalue))
    x2 = [1.1, 2.2, 3.3, 4.4, 5.5, 6.6, 7.7]
    y2 = [0.5, 2.5, 2.7, 3.9, 8.0, 9.1]
    for alt in ['two-sided', 'greater']:
        r = st.mannwhitneyu(x2, y2, alternative=alt, method='exact')
        out.append(('mwu_exact_' + alt, [], r.statistic, r.pvalue))
    # Fisher's exact test ([column][row]: a = t[0][0], b = t[1][0], c = t[0][1], d = t[1][1])
    for t in [[[3, 1], [1, 3]], [[12, 0], [10, 2]], [[8, 2], [1, 5]], [[0, 5], [7, 0]], [[100, 200], [300, 150]]]:
        aa, cc = t[0]; bb, dd = t[1]
        tab = [[aa, bb], [cc, dd]]
        pl = st.fisher_exact(tab, alternative='less').pvalue
        ph = st.fisher_exact(tab, alternative='greater').pvalue
        p2 = st.fisher_exact(tab, alternative='two-sided').pvalue
        out.append(('fisher', [aa, bb, cc, dd], pl, ph, p2))
    # Shapiro-Wilk
    for n, seed, kind in [(3, 1, 'u'), (4, 2, 'n'), (5, 3, 'e'), (6, 4, 'n'), (11, 5, 'u'), (12, 6, 'n'),
                          (20, 7, 'e'), (50, 8, 'n'), (200, 9, 'u'), (1000, 10, 'n'), (5000, 11, 'e'), (5000, 12, 'n'),
                          (7, 13, 'n'), (8, 14, 'e'), (9, 15, 'u'), (10, 16, 'n'), (13, 17, 'u'), (30, 18, 'n'),
                          (100, 19, 'e'), (500, 20, 'n'), (2000, 21, 'u'), (4999, 22, 'n')]:
        xs = lcg_sample(n, seed, kind)
        w, p = swilk(xs)
        ws, ps = st.shapiro(xs)
        out.append(('swilk', [n, seed, kind], w, p, float(ws), float(ps)))
    return out


def write(name, lines):
    with open(HERE + '/' + name, 'w') as f:
        f.write('# generated by make_statis_dist_reference.py; do not edit\n')
        for ln in lines:
            if any(v is None for v in ln[2:]):
                continue
            f.write(' '.join([ln[0]] + [str(a) if isinstance(a, (int, str)) else repr(float(a)) for a in ln[1]] +
                             ['=' ] + [fl(v) if not isinstance(v, int) else str(v) for v in ln[2:]]) + '\n')


if __name__ == '__main__':
    what = sys.argv[1:] or ['dist', 'ks', 'tests']
    if 'dist' in what:
        write('statis_dist_reference.txt', dist_lines())
    if 'tests' in what:
        write('statis_tests_reference.txt', tests_lines())
    if 'ks' in what:
        write('statis_ks_reference.txt', ks_lines())
