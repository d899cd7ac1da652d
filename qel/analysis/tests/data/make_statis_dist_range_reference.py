#!/usr/bin/python3
"""Reference values of the distribution routines of Qel_statis over their
parameters across the whole double range (test_statis_dist.cpp,
StatisDist.WholeDoubleRange).

Run once with Debian's python3-mpmath and python3-scipy:
    /usr/bin/python3 make_statis_dist_range_reference.py
It writes statis_dist_range_reference.txt, lines as the sibling table's:
name, arguments, '=', the value rounded to a double (inf and 0 where it lies
beyond the doubles).

Where the shapes are large the sibling script's series and continued
fractions need about sqrt(shape) terms, so the incomplete gamma and beta
functions come from their integrals there, taken by mpmath's tanh-sinh
quadrature around the integrand's peak at the working precision their
cancellation needs (up to 350 digits for shapes near 1e300), and where one
shape exceeds the other 1e30 times the incomplete beta function is the
incomplete gamma function's limit P(a, b x) (error O(a x + a / b)):
  Q(a, x) = a^a e^-a / Gamma(a) int_s^inf exp(a (log1p(t) - t)) / (1 + t) dt,
            s = x / a - 1 (P the same integral from -1 to s),
  I_x(a, b) = x^a (1 - x)^(b - 1) / B(a, b) int_0^inf exp(-a u + (b - 1)
            log1p(x (1 - e^-u) / (1 - x))) du  (with t = x e^-u),
each the smaller tail, the other one minus it.  Those are cross-checked
against the series where both converge (shapes 1e4 to 1e6).
"""
import math
import sys

import mpmath as mp

from make_statis_dist_reference import betainc as betainc_cf, gamma_p as gamma_p_series, quantile, HERE

DBL_MAX = sys.float_info.max


def rnd(v):
    v = mp.mpf(v)
    if abs(v) > DBL_MAX * (1 + 2.0 ** -54):
        return math.inf if v > 0 else -math.inf
    return float(v)


# ---------------------------------------------------------------- incomplete gamma

def log1pmx(t):
    """log(1 + t) - t without cancellation."""
    if t == 0:
        return mp.mpf(0)
    if abs(t) < mp.mpf('0.01'):
        s, p, k = mp.mpf(0), t * t, 2  # sum of (-1)^(k+1) t^k / k from k = 2
        while True:
            term = p / k if k % 2 else -p / k
            s += term
            if abs(term) <= abs(s) * mp.mpf(10) ** (-mp.mp.dps - 5):
                break
            p *= t
            k += 1
        return s
    return mp.log1p(t) - t


def gamma_pq_integral(a, x):
    """(P, Q) for a >= 1e4 by the integral around the peak."""
    with mp.workdps(60 + int(math.log10(float(a)) if a > 1 else 0)):
        a = mp.mpf(a); x = mp.mpf(x)
        s = x / a - 1
        if abs(s) > 0.5:  # the smaller tail below exp(-a / 11), beyond the doubles
            return (mp.mpf(1), mp.mpf(0)) if s > 0 else (mp.mpf(0), mp.mpf(1))
        # a^a e^-a / Gamma(a) = sqrt(a / (2 pi)) exp(-Stirling remainder)
        r = 1 / a
        rem = r * (mp.mpf(1) / 12 - r * r * (mp.mpf(1) / 360 - r * r * (mp.mpf(1) / 1260 - r * r / 1680)))
        pre = mp.sqrt(a / (2 * mp.pi)) * mp.exp(-rem)
        ls = log1pmx(s)
        f = lambda t: mp.exp(a * (log1pmx(t) - ls)) / (1 + t)
        slope = abs(a * (1 / (1 + s) - 1))
        w = 1 / max(slope, mp.sqrt(a / (1 + s) ** 2))
        if s >= 0:
            pts = [s + w * k for k in (0, 1, 2, 4, 8, 16, 32, 64, 128)] + [mp.inf]
            tail = pre * mp.exp(a * ls) * mp.quad(f, pts)
            return 1 - tail, tail
        pts = [s - w * k for k in (0, 1, 2, 4, 8, 16, 32, 64, 128)]
        pts = [p for p in pts if p > -1] + [-1]
        tail = pre * mp.exp(a * ls) * mp.quad(f, pts[::-1])
        return tail, 1 - tail


def gamma_pq(a, x):
    a = mp.mpf(a); x = mp.mpf(x)
    if a >= 1e4:
        return gamma_pq_integral(a, x)
    if x > a:
        q = mp.gammainc(a, x, mp.inf, regularized=True)
        return 1 - q, q
    p = gamma_p_series(a, x)
    if p > 0.5:  # Q directly, not as 1 - P
        q = mp.gammainc(a, x, mp.inf, regularized=True)
        return 1 - q, q
    return p, 1 - p


# ---------------------------------------------------------------- incomplete beta

def ibeta_integral(a, b, x, xc, mirrored=False):
    """I_x(a, b) for a, b >= 1e4 by the integral, the smaller tail first
    (xc = 1 - x, both to full precision; at the mean, where rounding may
    put both x and xc above their means, it mirrors once)."""
    big = max(float(a), float(b))
    a = mp.mpf(a); b = mp.mpf(b)
    if x > a / (a + b) and not mirrored:
        return 1 - ibeta_integral(b, a, xc, x, True)
    with mp.workdps(50 + int(math.log10(big))):
        lnpre = a * mp.log(x) + (b - 1) * mp.log(xc) - (mp.loggamma(a) + mp.loggamma(b) - mp.loggamma(a + b))
    with mp.workdps(50 + int(math.log10(big) / 2)):
        c = x / xc
        # log1p(y) = y + log1pmx(y): mpmath's log1p keeps too few digits of
        # arguments near 1e-95, which b near 1e100 multiplies
        def g(u):
            y = -c * mp.expm1(-u)
            return -a * u + (b - 1) * (y + log1pmx(y))
        d1 = -a + (b - 1) * c
        d2 = (b - 1) * c * (1 + c)
        w = 1 / max(abs(d1), mp.sqrt(d2))
        pts = [w * k for k in (0, 1, 2, 4, 8, 16, 32, 64, 128, 256)] + [mp.inf]
        v = mp.quad(lambda u: mp.exp(g(u)), pts)
    with mp.workdps(50 + int(math.log10(big))):
        return mp.exp(lnpre) * v


def ibeta(a, b, x, xc=None):
    """I_x(a, b); xc = 1 - x where x lies so near 1 that a double cannot
    tell (both are kept to full precision)."""
    with mp.workdps(700):
        x = mp.mpf(x)
        xc = 1 - x if xc is None else mp.mpf(xc)
    if x <= 0:
        return mp.mpf(0)
    if xc <= 0:
        return mp.mpf(1)
    a = mp.mpf(a); b = mp.mpf(b)
    if max(a, b) > 1e30 * min(a, b):
        # the gamma limit, I_x(a, b) = P(a, b x) to O(a x + a / b) (and mirrored)
        if a < b:
            return gamma_pq(a, b * x)[0]
        return gamma_pq(b, a * xc)[1]
    if min(a, b) >= 1e4:
        return ibeta_integral(a, b, x, xc)
    # ln B(a, b) of a large parameter, and 1 - x near 1, need their digits
    extra = max(0, int(math.log10(float(max(a, b))))) + max(0, -int(mp.log10(min(x, xc))))
    with mp.workdps(40 + extra):
        if x <= a / (a + b):
            return betainc_cf(a, b, x)
        return 1 - betainc_cf(b, a, xc)


# ---------------------------------------------------------------- lines

def gamma_lines():
    mp.mp.dps = 40
    out = []
    # Shapes of the incomplete gamma function and chi-square (df = 2a).
    shapes = [1e-300, 1e-100, 1e-10, 0.01, 0.5, 1, 7.5, 50, 1e3, 1e5, 1e7, 1e9, 3e10, 1e12, 1e14, 1e16, 1e20,
              1e50, 1e100, 1e200, 1e300]
    for a in shapes:
        xs = set()
        for c in [-37, -10, -3, -1, -1e-3, 0, 1e-3, 1, 3, 10, 37]:
            x = a + c * math.sqrt(a)
            if x > 0 and x != a or c == 0:
                xs.add(x)
        for f in [1e-300, 1e-10, 0.5, 2, 1e10]:
            x = a * f
            if 0 < x < DBL_MAX:
                xs.add(x)
        for x in sorted(xs):
            p, q = gamma_pq(a, x)
            out.append(('IncompleteGamma', [x, a], p))
            if 2 * a <= DBL_MAX and 2 * x <= DBL_MAX:
                out.append(('chi2DistriIntegral', [2 * x, 2 * a], p))
                out.append(('chi2DistriUpperTail', [2 * x, 2 * a], q))
        sys.stderr.write('gamma %g\n' % a)
    return out


def chi2_lines():
    mp.mp.dps = 40
    out = []
    # chi-square quantiles and densities at a few shapes: Newton's method on
    # the logarithm of the smaller tail (derivative density / tail) from the
    # Wilson-Hilferty value, or from the power law x^a far down the lower tail.
    def chi2_quantile(p, df):
        a = mp.mpf(df) / 2
        p = mp.mpf(p)
        lower = p <= 0.5
        target = mp.log(p) if lower else mp.log(1 - p)
        z = float(mp.sqrt(2) * mp.erfinv(2 * p - 1))
        h = 2 / (9 * df)
        x = mp.mpf(df * max(1 - h + z * math.sqrt(h), 1e-3) ** 3)
        if df < 10 and lower:
            lg = (float(target) + float(mp.loggamma(a + 1)) + float(a) * math.log(2)) / float(a)
            if lg < -700:
                return None
            x = mp.mpf(math.exp(lg))
        with mp.workdps(60 + int(math.log10(df) if df > 1 else 0)):
            for _ in range(60):
                pq = gamma_pq(a, x / 2)
                tail = pq[0] if lower else pq[1]
                if tail == 0:  # beyond the integral's reach: towards the mean
                    x = (x + df) / 2
                    continue
                dens = mp.exp((a - 1) * mp.log(x) - x / 2 - a * mp.log(2) - mp.loggamma(a))
                step = (mp.log(tail) - target) / (dens / tail) * (1 if lower else -1)
                # keep x positive: at most halve it
                x = x - step if step < x / 2 else x / 2
                if abs(step) < x * mp.mpf(10) ** -30:
                    return x
        return None
    for df in [1e-10, 0.5, 3, 100, 1e5, 1e9, 1e12, 1e14, 1e20]:
        a = mp.mpf(df) / 2
        for p in [1e-300, 1e-100, 1e-10, 0.01, 0.3, 0.5, 0.7, 0.99, 1 - 1e-10, 1 - 1e-16]:
            v = chi2_quantile(p, df)
            if v is not None and 0 < v < DBL_MAX:
                out.append(('chi2DistriQuantile', [p, df], v))
        for f in [1e-3, 0.5, 1, 2]:
            x = df * f if df > 1 else f
            with mp.workdps(60 + int(math.log10(df) if df > 1 else 0)):
                x_ = mp.mpf(x)
                d = mp.exp((a - 1) * mp.log(x_) - x_ / 2 - a * mp.log(2) - mp.loggamma(a))
            out.append(('Chi2DistriDensity', [x, df], d))
        sys.stderr.write('chi2 %g\n' % df)
    return out


def t_lines():
    mp.mp.dps = 40
    out = []
    # t: the upper tail from I_z(1/2, df/2) / 2, z = t^2 / (df + t^2), near 0,
    # and from I_w(df/2, 1/2) / 2, w = df / (df + t^2), beyond.
    def t_sf(t, df):
        with mp.workdps(40 + max(0, int(math.log10(float(df))))):
            return t_sf_at(t, df)

    def t_sf_at(t, df):
        t = mp.mpf(t); df = mp.mpf(df)
        t2 = t * t
        if df > 2 * t2:
            h = betainc_cf(mp.mpf(1) / 2, df / 2, t2 / (df + t2)) / 2
            return 1 / mp.mpf(2) - h if t > 0 else 1 / mp.mpf(2) + h
        q = betainc_cf(df / 2, mp.mpf(1) / 2, df / (df + t2)) / 2
        return q if t > 0 else 1 - q
    for df in [1e-300, 1e-100, 1e-10, 0.01, 0.5, 1, 3, 30, 1e4, 1e8, 1e12, 1e16, 1e20, 1e50, 1e100, 1e300]:
        for t in [1e-300, 1e-12, 1e-8, 0.1, 1, 3, 10, 37, 1e10, 1e100, 1e300]:
            if df >= 1e4 and t > 37:
                continue  # below 1e-300
            for s in (t, -t):
                v = t_sf(s, df)
                if v > mp.mpf('1e-300'):
                    out.append(('tDistriUpperTail', [s, df], v))
                c = t_sf(-s, df)  # not 1 - v: a small one keeps its digits
                if c > mp.mpf('1e-300'):
                    out.append(('tDistriIntegral', [s, df], c))
        for p in [1e-300, 1e-10, 0.01, 0.3, 0.5 - 1e-12, 0.7, 0.99, 1 - 1e-10]:
            start = float(mp.sqrt(2) * mp.erfinv(2 * mp.mpf(p) - 1))
            if df < 1:
                continue
            v = quantile(lambda x: t_sf(-mp.mpf(x), df), lambda x: t_sf(x, df), p, start, False)
            if v is not None and abs(v) < DBL_MAX:
                out.append(('tDistriQuantile', [p, df], v))
        sys.stderr.write('t %g\n' % df)
    return out


def f_lines():
    mp.mp.dps = 40
    out = []
    # F: P(F <= x) = I_z(d1/2, d2/2), z = d1 x / (d1 x + d2).
    def f_cdf_sf(x, d1, d2):
        x = mp.mpf(x); d1 = mp.mpf(d1); d2 = mp.mpf(d2)
        big = max(float(d1), float(d2), 1)
        with mp.workdps(50 + int(math.log10(big))):
            z = d1 * x / (d1 * x + d2)
            zc = d2 / (d1 * x + d2)
        if z <= mp.mpf(d1) / (d1 + d2):
            c = ibeta(d1 / 2, d2 / 2, z, zc)
            return c, 1 - c
        s = ibeta(d2 / 2, d1 / 2, zc, z)
        return 1 - s, s
    dfs = [1e-10, 0.5, 3, 100, 1e5, 1e9, 1e14, 1e50, 1e300]
    for d1 in dfs:
        for d2 in dfs:
            mean = 1.0
            for c in [-10, -1, 0, 1, 10]:
                sd = math.sqrt(2 / min(d1, d2) + 2 / max(d1, d2)) if min(d1, d2) > 10 else 1.0
                x = mean + c * sd
                if not (x > 0):
                    continue
                cdf, sf = f_cdf_sf(x, d1, d2)
                if cdf > mp.mpf('1e-300'):
                    out.append(('FDistriIntegral', [x, d1, d2], cdf))
                if sf > mp.mpf('1e-300'):
                    out.append(('FDistriUpperTail', [x, d1, d2], sf))
        sys.stderr.write('F %g\n' % d1)
    return out


def beta_lines():
    mp.mp.dps = 40
    out = []
    # The incomplete beta function: a, b across the range, x at the mean and
    # a few standard deviations off.
    pars = [1e-300, 1e-10, 0.5, 3, 1e5, 1e10, 1e13, 1e15, 1e20, 1e100, 1e300]
    for a in pars:
        for b in pars:
            A, B = mp.mpf(a), mp.mpf(b)
            m = float(A / (A + B))
            sd = float(mp.sqrt(A * B / ((A + B) ** 2 * (A + B + 1))))
            xs = set()
            for c in [-10, -1, 0, 1, 10]:
                x = m + c * sd
                if 0 < x < 1:
                    xs.add(x)
            for x in sorted(xs):
                v = ibeta(a, b, x)
                if v > mp.mpf('1e-300'):
                    out.append(('IncompleteBeta', [x, a, b], v))
        sys.stderr.write('beta %g\n' % a)
    return out


def binom_lines():
    mp.mp.dps = 40
    out = []
    # Binomial: n up to 2^31 - 1.
    for n in [10, 1000, 10 ** 6, 2 ** 31 - 1]:
        for p in [1e-300, 1e-10, 0.3, 0.5, 1 - 1e-10]:
            mean = n * p
            sd = math.sqrt(n * p * (1 - p))
            for c in [-10, -1, 0, 1, 10]:
                k = int(round(mean + c * sd))
                if not 0 <= k < n:
                    continue
                cdf = ibeta(n - k, k + 1, 1 - mp.mpf(p), p)
                if cdf > mp.mpf('1e-300'):
                    out.append(('BinomDistriIntegral', [n, p, k], cdf))
                with mp.workdps(60):
                    pmf = mp.exp(mp.loggamma(n + 1) - mp.loggamma(k + 1) - mp.loggamma(n - k + 1) +
                                 k * mp.log(p) + (n - k) * mp.log1p(-mp.mpf(p)))
                if pmf > mp.mpf('1e-300'):
                    out.append(('BinomDistriDensity', [n, p, k], pmf))
        sys.stderr.write('binom %g\n' % n)
    return out


# ---------------------------------------------------------------- the other functions

def solve(h, lo, hi, dps):
    """The root of the increasing h on [lo, hi] (h(lo) <= 0 <= h(hi)) by
    the Illinois method, to dps digits."""
    flo, fhi = h(lo), h(hi)
    side = 0
    c = lo
    for _ in range(2000):
        c = (lo * fhi - hi * flo) / (fhi - flo) if fhi != flo else (lo + hi) / 2
        if not lo < c < hi:
            c = (lo + hi) / 2
        fc = h(c)
        if fc == 0 or hi - lo <= mp.mpf(10) ** (-dps) * max(1, abs(c)):
            break
        if fc < 0:
            lo, flo = c, fc
            if side == -1:
                fhi /= 2
            side = -1
        else:
            hi, fhi = c, fc
            if side == 1:
                flo /= 2
            side = 1
    return c


def cont_quantile(cdf, sf, p, positive):
    """x with cdf(x) = p for a continuous distribution, on the logarithm of
    the smaller tail, in z = ln x (positive support) or z = asinh x; +-inf
    where x lies beyond the doubles, 0 where it lies below them."""
    p = mp.mpf(p)
    lower = p <= 0.5
    target = mp.log(p) if lower else mp.log1p(-p)
    fwd = (lambda z: mp.exp(z)) if positive else (lambda z: mp.sinh(z))

    def h(z):  # increasing in z
        x = fwd(z)
        if lower:
            c = cdf(x)
            return mp.mpf(-1e300) if c <= 0 else mp.log(c) - target
        q = sf(x)
        return mp.mpf(1e300) if q <= 0 else -(mp.log(q) - target)
    big = mp.log(mp.mpf(DBL_MAX)) if positive else mp.asinh(mp.mpf(DBL_MAX))
    small = mp.log(mp.mpf(2) ** -1074) if positive else -big
    if h(big) < 0:
        return mp.inf
    if h(small) > 0:
        return mp.mpf(0) if positive else -mp.inf
    return fwd(solve(h, small, big, 30))


def normal_lines():
    mp.mp.dps = 40
    out = []
    for x in [-1e300, -1e10, -40, -38.5, -38.4, -37.5, -30, -10, -1, -1e-10, -1e-300, 0, 1e-300, 1e-8, 0.5, 1, 5,
              8, 8.3, 9, 40, 1e300]:
        v = mp.ncdf(x) if abs(x) < 1e5 else mp.mpf(x > 0)  # mpmath's erfc overflows beyond
        out.append(('nDistriIntegral', [x], v))
    for x in [0, 1e-300, 1e-8, 1, 10, 30, 37.5, 38.5, 38.6, 40, 1e10, 1e300, -2.5]:
        out.append(('nDistriDensity', [x], mp.npdf(x)))
    for p in [5e-324, 1e-320, 1e-310, 2.2250738585072014e-308, 1e-300, 1e-200, 1e-100, 1e-20, 1e-10, 0.02425,
              0.3, 0.5 - 1e-15, 0.5, 0.5 + 2 ** -53, 0.7, 0.97575, 1 - 1e-10, 1 - 1e-15, 1 - 2 ** -53]:
        with mp.workdps(60):
            x0 = -mp.sqrt(-2 * mp.log(p)) if p < 0.3 else mp.mpf(0)
            if p == 0.5:
                v = mp.mpf(0)
            elif p < 0.5:
                v = mp.findroot(lambda x: mp.log(mp.ncdf(x)) - mp.log(p), x0, tol=mp.mpf(10) ** -50)
            else:
                v = -mp.findroot(lambda x: mp.log(mp.ncdf(x)) - mp.log1p(-mp.mpf(p)), -1, tol=mp.mpf(10) ** -50)
        out.append(('nDistriQuantile', [p], v))
    for x in [5e-324, 1e-310, 1e-300, 1e-10, 0.5, 1, 3, 5.9, 6, 27, 1e300, -1e-300, -0.5, -6]:
        out.append(('Erf', [x], mp.erf(x)))
    sys.stderr.write('normal\n')
    return out


def special_lines():
    mp.mp.dps = 40
    out = []
    for x in [5e-324, 1e-310, 1e-300, 1e-100, 1e-10, 0.5, 1 - 1e-15, 1 - 2 ** -53, 1 + 2 ** -52, 1 + 1e-10,
              1.4616321449683622, 2 - 2 ** -52, 2 + 2 ** -51, 2 + 1e-10, 2.5, 10, 1e5, 1e15, 1e100, 1e300, 1e305,
              1.7e308]:
        with mp.workdps(60):
            out.append(('LnGamma', [x], mp.loggamma(x)))
    pars = [1e-300, 1e-10, 0.5, 1, 2, 10, 1e5, 1e10, 1e15, 1e100, 1e300]
    for a in pars:
        for b in pars:
            if b < a:
                continue
            with mp.workdps(700):
                A, B = mp.mpf(a), mp.mpf(b)
                out.append(('LnBeta', [a, b], mp.loggamma(A) + mp.loggamma(B) - mp.loggamma(A + B)))
    for n, k in [(67, 1), (67, 33), (1000, 999), (100000, 50000), (2 ** 31 - 1, 0), (2 ** 31 - 1, 1),
                 (2 ** 31 - 1, 2), (2 ** 31 - 1, 3), (2 ** 31 - 1, 1000), (2 ** 31 - 1, 2 ** 30),
                 (2 ** 31 - 1, 2 ** 31 - 2), (2 ** 31 - 1, 2 ** 31 - 1), (2 ** 31 - 2, 2 ** 30 - 1)]:
        c = math.comb(n, k) if min(k, n - k) <= 70 else 2 ** 63  # beyond 64 bits from C(67, 33) on
        out.append(('BinomCoeff', [n, k], min(c, 2 ** 63 - 1)))
        if k not in (0, n):
            with mp.workdps(60):
                out.append(('LnBinomCoeff', [n, k], mp.log(mp.binomial(n, k))))
    sys.stderr.write('special\n')
    return out


def t_pdf_hp(t, df):
    with mp.workdps(60 + max(0, int(math.log10(float(df))))):
        t = mp.mpf(t); df = mp.mpf(df)
        return mp.exp(mp.loggamma((df + 1) / 2) - mp.loggamma(df / 2) - mp.log(df * mp.pi) / 2 -
                      (df + 1) / 2 * mp.log1p(t * t / df))


def chi2_pdf_hp(x, df):
    with mp.workdps(60 + max(0, int(math.log10(float(df)))) + max(0, int(math.log10(float(x))))):
        x = mp.mpf(x); k = mp.mpf(df) / 2
        return mp.exp((k - 1) * mp.log(x) - x / 2 - k * mp.log(2) - mp.loggamma(k))


def f_pdf_hp(x, d1, d2):
    with mp.workdps(60 + max(0, int(math.log10(max(float(d1), float(d2))))) + max(0, int(math.log10(float(x))))):
        x = mp.mpf(x); d1 = mp.mpf(d1); d2 = mp.mpf(d2)
        lb = mp.loggamma(d1 / 2) + mp.loggamma(d2 / 2) - mp.loggamma((d1 + d2) / 2)
        return mp.exp((d1 / 2) * mp.log(d1 / d2) + (d1 / 2 - 1) * mp.log(x) -
                      (d1 + d2) / 2 * mp.log1p(d1 * x / d2) - lb)


def density_lines():
    mp.mp.dps = 40
    out = []
    dfs = [1e-300, 1e-100, 1e-10, 0.5, 1, 2, 3, 7.5, 100, 1e5, 1e9, 1e14, 1e20, 1e50, 1e100, 1e300]
    for df in dfs:
        xs = set()
        for c in [-37, -10, -3, -1, 0, 1, 3, 10, 37]:
            x = df + c * math.sqrt(2 * df)
            if 0 < x < DBL_MAX:
                xs.add(x)
        for x in [1e-300, 1e-10, 1, 1e10, 1e300]:
            xs.add(x)
        for x in sorted(xs):
            out.append(('Chi2DistriDensity', [x, df], chi2_pdf_hp(x, df)))
        for t in [0, 1e-300, 1e-8, 0.5, 1, 3, 10, 37, 1e10, 1e100, 1e300, -3]:
            out.append(('tDistriDensity', [t, df], t_pdf_hp(t, df)))
        sys.stderr.write('density %g\n' % df)
    fdfs = [1e-300, 1e-10, 0.5, 1, 3, 100, 1e5, 1e9, 1e14, 1e50, 1e300]
    for d1 in fdfs:
        for d2 in fdfs:
            sd = math.sqrt(2 / min(d1, d2) + 2 / max(d1, d2)) if min(d1, d2) > 10 else 1.0
            xs = set([1e-300, 1e-10, 0.5, 1e10, 1e300])
            for c in [-10, -1, 0, 1, 10]:
                x = 1 + c * sd
                if x > 0:
                    xs.add(x)
            for x in sorted(xs):
                out.append(('FDistriDensity', [x, d1, d2], f_pdf_hp(x, d1, d2)))
    for beta in [1e-300, 1e-10, 0.5, 1, 2, 10, 1e5, 1e10, 1e100, 1e300]:
        for eta in [1e-300, 1e-10, 1, 1e10, 1e300]:
            for z in [1e-300, 1e-5, 0.5, 1 - 1 / beta if beta > 2 else 0.9, 1, 1 + 1 / beta if beta > 2 else 1.1,
                      1 + 5 / beta if beta > 10 else 2]:
                x = eta * z
                if not 0 < x < DBL_MAX:
                    continue
                with mp.workdps(700):
                    X, B, E = mp.mpf(x), mp.mpf(beta), mp.mpf(eta)
                    Z = X / E
                    v = mp.exp(mp.log(B / E) + (B - 1) * mp.log(Z) - mp.exp(B * mp.log(Z)))
                out.append(('WeibullDensity', [x, beta, eta], v))
    sys.stderr.write('density F, Weibull\n')
    return out


def hypergeo_lines():
    out = []
    N31 = 2 ** 31 - 1
    for p, N, n in [(0.3, 10, 4), (0.5, 1000, 100), (1e-3, 10 ** 6, 5000), (0.5, 10 ** 6, 10 ** 5),
                    (0.5, 10 ** 8, 10 ** 6), (0.3, N31, 10 ** 9), (0.5, N31, 2 ** 30), (1e-9, N31, 10 ** 6),
                    (0.999, N31, N31 - 7), (0.5, N31, 1), (1.0, N31, 1000)]:
        K = round(p * N)
        mean = n * K / N
        sd = math.sqrt(max(n * (K / N) * (1 - K / N) * (N - n) / max(N - 1, 1), 0))
        ks = set()
        for c in [-30, -5, -1, 0, 1, 5, 30]:
            k = int(round(mean + c * sd))
            if max(0, n + K - N) <= k <= min(K, n):
                ks.add(k)
        for k in (max(0, n + K - N), min(K, n)):
            ks.add(k)
        for k in sorted(ks):
            with mp.workdps(60):
                lc = lambda a, b: mp.loggamma(a + 1) - mp.loggamma(b + 1) - mp.loggamma(a - b + 1)
                v = mp.exp(lc(K, k) + lc(N - K, n - k) - lc(N, n))
            if v > mp.mpf('1e-300'):
                out.append(('HyperGeoDistriDensity', [p, N, n, k], v))
    sys.stderr.write('hypergeo\n')
    return out


def t_sf_any(t, df):
    with mp.workdps(40 + max(0, int(math.log10(float(df))))):
        t = mp.mpf(t); dfm = mp.mpf(df)
        t2 = t * t
        if dfm > 2 * t2:
            h = betainc_cf(mp.mpf(1) / 2, dfm / 2, t2 / (dfm + t2)) / 2
            return 1 / mp.mpf(2) - h if t > 0 else 1 / mp.mpf(2) + h
        q = betainc_cf(dfm / 2, mp.mpf(1) / 2, dfm / (dfm + t2)) / 2
        return q if t > 0 else 1 - q


def tquantile_lines():
    mp.mp.dps = 40
    out = []
    for df in [1e-300, 1e-10, 0.01, 0.5, 1e20, 1e300]:
        for p in [1e-300, 1e-10, 0.01, 0.3, 0.5 - 1e-12, 0.5, 0.7, 0.99, 1 - 1e-10]:
            if p == 0.5:
                v = mp.mpf(0)
            elif df >= 1e20:
                # the continued fraction needs sqrt(df) terms: the normal
                # quantile z with its first correction (z^3 + z) / (4 df),
                # the next ones below 1e-30 of it
                with mp.workdps(60):
                    z = mp.sqrt(2) * mp.erfinv(2 * mp.mpf(p) - 1) if 1e-5 < p < 1 - 1e-5 else \
                        mp.findroot(lambda x: mp.log(mp.ncdf(x)) - mp.log(min(p, 1 - p)), -mp.sqrt(-2 * mp.log(min(p, 1 - p))))
                    if p > 0.5 and not 1e-5 < p < 1 - 1e-5:
                        z = -mp.findroot(lambda x: mp.log(mp.ncdf(x)) - mp.log1p(-mp.mpf(p)), -mp.sqrt(-2 * mp.log1p(-mp.mpf(p))))
                    v = z + (z ** 3 + z) / (4 * mp.mpf(df))
            else:
                v = cont_quantile(lambda x: t_sf_any(-x, df), lambda x: t_sf_any(x, df), p, False)
            out.append(('tDistriQuantile', [p, df], v))
        sys.stderr.write('tq %g\n' % df)
    return out


def fquantile_lines():
    mp.mp.dps = 40
    out = []
    # the range table's F functions (the incomplete beta by its integral
    # where both shapes are large)
    def cdf_sf(x, d1, d2):
        x = mp.mpf(x); d1 = mp.mpf(d1); d2 = mp.mpf(d2)
        big = max(float(d1), float(d2), 1)
        with mp.workdps(50 + int(math.log10(big))):
            z = d1 * x / (d1 * x + d2)
            zc = d2 / (d1 * x + d2)
        if z <= d1 / (d1 + d2):
            c = ibeta(d1 / 2, d2 / 2, z, zc)
            return c, 1 - c
        s = ibeta(d2 / 2, d1 / 2, zc, z)
        return 1 - s, s
    import scipy.stats as st
    dfs = [1e-10, 0.5, 3, 100, 1e5, 1e9, 1e14, 1e50, 1e300]
    import os
    which = os.environ.get('FQ_PART')
    for i, d1 in enumerate(dfs):
        if which is not None and i % 4 != int(which):
            continue
        for d2 in dfs:
            for p in [1e-300, 1e-10, 0.01, 0.5, 0.99, 1 - 1e-10]:
                cdf = lambda x: cdf_sf(x, d1, d2)[0]
                sf = lambda x: cdf_sf(x, d1, d2)[1]
                v = None
                if min(d1, d2) >= 100:
                    # Newton's method on the logarithm of the smaller tail in
                    # ln x, from ln F's normal approximation
                    z = float(mp.sqrt(2) * mp.erfinv(2 * mp.mpf(p) - 1)) * math.sqrt(2 / d1 + 2 / d2)
                    v = newton_quantile(cdf, sf, lambda x: f_pdf_hp(x, d1, d2), p, mp.exp(z))
                if v is None:
                    v = cont_quantile(cdf, sf, p, True)
                out.append(('FDistriQuantile', [p, d1, d2], v))
            sys.stderr.write('fq %g %g\n' % (d1, d2))
    return out


def newton_quantile(cdf, sf, pdf, p, x):
    """x with cdf(x) = p by Newton's method on the logarithm of the smaller
    tail in ln x; None when it does not settle."""
    p = mp.mpf(p)
    lower = p <= 0.5
    target = mp.log(p) if lower else mp.log1p(-p)
    x = mp.mpf(x)
    for _ in range(60):
        tail = cdf(x) if lower else sf(x)
        if not tail > 0:
            return None
        g = mp.log(tail) - target
        dg = x * pdf(x) / tail * (1 if lower else -1)  # d g / d ln x
        step = g / dg
        if abs(step) > 1:
            return None
        x = x * mp.exp(-step)
        if abs(step) < mp.mpf(10) ** -25:
            return x
    return None


def near_step(c, prob):
    """Whether a distribution function's value c lies within 1e-13 of prob,
    relative to the smaller tail: no double computation can tell the side."""
    with mp.workdps(60):
        c, prob = mp.mpf(c), mp.mpf(prob)
        tail = min(prob, 1 - prob)
        return abs(c - prob) < mp.mpf('1e-13') * tail


def binom_cdf_any(n, p, k):
    if k < 0:
        return mp.mpf(0)
    if k >= n:
        return mp.mpf(1)
    if p == 0:
        return mp.mpf(1)
    if p == 1:
        return mp.mpf(0)
    return ibeta(n - k, k + 1, 1 - mp.mpf(p), p)


def binomq_lines():
    mp.mp.dps = 40
    out = []
    for n in [1, 10, 1000, 10 ** 6, 2 ** 31 - 1]:
        for p in [0, 1e-300, 1e-10, 0.3, 0.5, 1 - 1e-10, 1]:
            for prob in [0, 1e-300, 1e-10, 0.01, 0.5, 0.99, 1 - 1e-10, 1]:
                lo, hi = 0, n
                if prob == 1:  # P(X <= k) < 1 below n for p > 0, however far below 1e-40
                    lo = hi = n if p > 0 else 0
                while lo < hi:
                    mid = (lo + hi) // 2
                    if binom_cdf_any(n, p, mid) >= prob:
                        hi = mid
                    else:
                        lo = mid + 1
                # a value within 1e-13 of prob on either side of the step
                # cannot be told by a double computation: left out
                if prob not in (0, 1) and any(near_step(binom_cdf_any(n, p, j), prob) for j in (lo - 1, lo)):
                    sys.stderr.write('binomq %d %g %g: near a step, left out\n' % (n, p, prob))
                    continue
                out.append(('BinomDistriQuantile', [n, p, prob], lo))
            for k in sorted(set([0, 1, n // 2, n - 1, n])):
                with mp.workdps(60):
                    if p in (0, 1):
                        pmf = mp.mpf(1) if k == (0 if p == 0 else n) else mp.mpf(0)
                    else:
                        pmf = mp.exp(mp.loggamma(n + 1) - mp.loggamma(k + 1) - mp.loggamma(n - k + 1) +
                                     k * mp.log(p) + (n - k) * mp.log1p(-mp.mpf(p)))
                out.append(('BinomDistriDensity', [n, p, k], pmf))
        sys.stderr.write('binomq %d\n' % n)
    return out


def u_counts_gauss(m, n):
    """Frequencies of U: the coefficients of the Gaussian binomial
    prod_{i=1..m} (1 - q^(n+i)) / (1 - q^i), in exact integers."""
    L = m * n + 1
    c = [0] * L
    c[0] = 1
    for i in range(1, m + 1):
        k = n + i
        for u in range(L - 1, k - 1, -1):  # times (1 - q^k)
            c[u] -= c[u - k]
        for u in range(i, L):  # divided by (1 - q^i)
            c[u] += c[u - i]
    return c


def u_lines():
    from fractions import Fraction
    mp.mp.dps = 40
    out = []
    for n1, n2 in [(1, 1), (1, 10000), (10000, 1), (2, 5000), (7, 1428), (10, 1000), (50, 200), (100, 100)]:
        cnt = u_counts_gauss(min(n1, n2), max(n1, n2))
        tot = sum(cnt)
        top = n1 * n2
        cum = []
        s = 0
        for v in cnt:
            s += v
            cum.append(s)
        us = set([0, 1, 2, top // 10, top // 3, top // 2, top - 2, top - 1, top])
        for u in sorted(us):
            if 0 <= u <= top:
                out.append(('UDistriDensity', [n1, n2, u], mp.mpf(cnt[u]) / tot))
                out.append(('UDistriIntegral', [n1, n2, u], mp.mpf(cum[u]) / tot))
        for prob in [0, 1e-300, 1e-100, 1e-10, 0.01, 0.3, 0.5, 0.7, 0.99, 1 - 1e-10, 1 - 1e-15, 1]:
            fp = Fraction(prob)
            u = next(i for i, c in enumerate(cum) if Fraction(c, tot) >= fp)
            if prob not in (0, 1) and any(near_step(mp.mpf(cum[j]) / tot, prob) for j in (u - 1, u) if j >= 0):
                sys.stderr.write('u %d %d %g: near a step, left out\n' % (n1, n2, prob))
                continue
            out.append(('UDistriQuantile', [n1, n2, prob], u))
        sys.stderr.write('u %d %d\n' % (n1, n2))
    return out


def ks_lines():
    """KSPValue far in the tail of large samples, where it is twice the
    one-sided Birnbaum-Tingey sum (the two excesses' overlap lies below 1e-16
    of it): the n + 1 terms summed at 40 digits (minutes each)."""
    mp.mp.dps = 40
    out = []
    for n, d in [(20000, 0.03), (1000001, 0.005), (3000000, 0.003)]:
        dm = mp.mpf(d)
        nd = n * dm
        s = mp.mpf(0)
        lnC = mp.mpf(0)
        for j in range(0, int(math.floor(n - nd)) + 1):
            if j > 0:
                lnC += mp.log(mp.mpf(n - j + 1) / j)
            b1 = (n - j - nd) / n
            if b1 > 0:
                s += mp.exp(lnC + (n - j) * mp.log(b1) + (j - 1) * mp.log((nd + j) / n))
        out.append(('KSPValue', [n, d], 2 * dm * s))
        sys.stderr.write('ks %d %g\n' % (n, d))
    return out


def f_cdf_sf_any(x, d1, d2):
    """(P(F <= x), P(F > x)), the smaller tail from the incomplete beta."""
    x = mp.mpf(x); d1 = mp.mpf(d1); d2 = mp.mpf(d2)
    big = max(float(d1), float(d2), 1)
    with mp.workdps(50 + int(math.log10(big))):
        z = d1 * x / (d1 * x + d2)
        zc = d2 / (d1 * x + d2)
    if z <= d1 / (d1 + d2):
        c = ibeta(d1 / 2, d2 / 2, z, zc)
        return c, 1 - c
    s = ibeta(d2 / 2, d1 / 2, zc, z)
    return 1 - s, s


def f_quantile_any(p, d1, d2):
    cdf = lambda x: f_cdf_sf_any(x, d1, d2)[0]
    sf = lambda x: f_cdf_sf_any(x, d1, d2)[1]
    v = None
    if min(d1, d2) >= 100:
        z = float(mp.sqrt(2) * mp.erfinv(2 * mp.mpf(p) - 1)) * math.sqrt(2 / d1 + 2 / d2)
        v = newton_quantile(cdf, sf, lambda x: f_pdf_hp(x, d1, d2), p, mp.exp(z))
    if v is None:
        v = cont_quantile(cdf, sf, p, True)
    return v


def switch_jobs():
    """Points on both sides of each place where a routine changes its method
    for large sizes (n and degrees of freedom from 1e5 to 1e9, and the
    smaller switch-overs: 1000 degrees of freedom for the densities, npop
    1e5, the incomplete gamma function's expansion beyond x = 1000), the
    F quantile's switch to its own solver where one degree of freedom
    passes 1e30 (the chi-square limit far beyond, which mpmath's integral
    gives as it stands), and random points with n or a degree of freedom
    from 1e6 to 1e9 (seeded)."""
    import random
    jobs = []
    # binomial: our incomplete beta from n = 10^6 (Loader's density too),
    # the integral from both shapes 10^8 on
    for n in [999999, 1000000, 1000001, 99999999, 100000000, 100000001, 200000001, 2 ** 31 - 1]:
        for p in [1e-9, 3e-7, 0.01, 0.3, 0.5, 0.97, 1 - 1e-9]:
            mean, sd = n * p, math.sqrt(n * p * (1 - p))
            for c in [-10, -3, 0, 1, 5, 30]:
                k = int(round(mean + c * sd))
                if 0 <= k < n:
                    jobs.append(('BinomDistriIntegral', n, p, k))
                    if c in (-3, 1):
                        jobs.append(('BinomDistriDensity', n, p, k))
    for n in [200000001, 2 ** 31 - 1]:
        for k1 in [10 ** 8 - 1, 10 ** 8, 10 ** 8 + 1]:  # the smaller shape k + 1
            for c in [-3, 0, 3]:
                p = (k1 - 1 - c * math.sqrt(k1)) / n
                jobs.append(('BinomDistriIntegral', n, p, k1 - 1))
                jobs.append(('BinomDistriIntegral', n, 1 - p, n - k1))  # the other shape n - k
    for n in [999999, 1000001, 100000001]:
        for p in [3e-7, 0.3]:
            for prob in [1e-10, 0.01, 0.5, 0.99, 1 - 1e-10]:
                jobs.append(('BinomDistriQuantile', n, p, prob))
    # F: ours from both degrees of freedom 1e6 on (2e5 tried first), its own
    # quantile solver from 2e8, the density's method from 1000
    for d1 in [199999, 200001, 199999999, 200000001]:
        for d2 in [d1 + 2, 1e7, 1e12, 1e50]:
            sd = math.sqrt(2 / d1 + 2 / d2)
            for c in [-10, -1, 0, 1, 10]:
                for a, b in ((d1, d2), (d2, d1)):
                    jobs.append(('F', 1 + c * sd, a, b))
            for p in [1e-300, 1e-10, 0.01, 0.5, 0.6, 0.99, 1 - 1e-10]:
                jobs.append(('FDistriQuantile', p, d1, d2))
    for d1 in [999, 999.9, 1000, 1000.1, 1001]:
        for d2 in [3, 1000, 1e6]:
            for x in [0.3, 1, 3]:
                jobs.append(('FDistriDensity', x, d1, d2))
                jobs.append(('FDistriDensity', x, d2, d1))
            jobs.append(('Chi2DistriDensity', d1 * x, d1))
    # the F quantile beyond 1e30 (Boost's inversion never returned there)
    for p, d1, d2 in [(0.6, 1e5, 1e50), (0.99, 1e7, 1e45), (0.3, 1e300, 1e5), (0.01, 1e50, 1.9e8),
                      (0.8396749670715307, 1e5, 4.79307032742767e268)]:
        jobs.append(('FDistriQuantile', p, d1, d2))
    for big in [9.99e29, 1.001e30]:
        for small in [0.5, 3, 1e5, 1e7, 1.9e8]:
            for p in [1e-10, 0.3, 0.6, 0.99]:
                jobs.append(('FDistriQuantile', p, small, big))
                jobs.append(('FDistriQuantile', p, big, small))
    # chi-square: Temme's expansion of P(a, x) from x = 1000 (a > 20) and
    # within 0.4 a of a; the quantile's check from df 40
    for df in [39.9, 40.1, 2000, 1e4, 1e6, 1e8, 1e9]:
        xs = [df + c * math.sqrt(2 * df) for c in (-10, -1, 0, 1, 10)]
        if df == 2000:
            xs += [1999.99, 2000.01, 2005]
        if df == 1e4:
            xs += [5999.5, 6000.5, 13999.5, 14000.5]
        for x in xs:
            if x > 0:
                jobs.append(('chi2', x, df))
        for p in [1e-300, 1e-10, 0.01, 0.5, 0.99, 1 - 1e-10]:
            jobs.append(('chi2DistriQuantile', p, df))
    for a in [19.99, 20.01]:
        for x in [999.99, 1000.01]:
            jobs.append(('IncompleteGamma', x, a))
    # t: the incomplete beta near 0 while df > 2 t^2 and df < 1e19
    for df in [50, 1e6, 1e7, 1e8, 2e8, 1e9, 9.99e18, 1.001e19]:
        for t in ([4.999, 5.001] if df == 50 else [1e-8, 0.5, 3, 10, 37]):
            for s in (t, -t):
                jobs.append(('t', s, df))
        if df <= 1e9:
            for p in [1e-10, 0.3, 0.99]:
                jobs.append(('tDistriQuantile', p, df))
    # incomplete beta: the integral from both shapes 1e8, the gamma limit
    # where one shape passes 1e30 times the other (which is at most 1e5)
    for a in [99999999, 100000001]:
        for b in [100000001, 1e9]:
            m = a / (a + b)
            sd = math.sqrt(a * b / ((a + b) ** 2 * (a + b + 1)))
            for c in [-10, -1, 0, 1, 10]:
                jobs.append(('IncompleteBeta', m + c * sd, a, b))
    for a in [3, 99999, 100001]:
        for r in [0.999e30, 1.001e30]:
            b = a * r
            for c in [0.3, 1, 3]:
                jobs.append(('IncompleteBeta', c * a / b, a, b))
    # hypergeometric: Loader's form beyond npop = 1e5
    for N in [99999, 100000, 100001]:
        for p, n in [(0.3, 5000), (0.5, 40000)]:
            K = round(p * N)
            mean = n * K / N
            sd = math.sqrt(n * (K / N) * (1 - K / N) * (N - n) / (N - 1))
            for c in [-10, -1, 0, 3]:
                jobs.append(('HyperGeoDistriDensity', p, N, n, int(round(mean + c * sd))))
    # the reported misses, and random points from 1e6 to 1e9
    jobs += [('BinomDistriIntegral', 2000000000, 1e-8, 10), ('BinomDistriIntegral', 2147483647, 0.01, 21470000),
             ('BinomDistriIntegral', 230002427, 2.4971365924625663e-07, 36),
             ('F', 0.9998, 199999999, 2000000000), ('F', 1.0001925537977716, 199999617.59465405, 9695173385.241398),
             ('F', 0.998969031018187, 1297388866672.2573, 76711186.1706841)]
    rnd = random.Random(20240611)
    for _ in range(60):
        n = min(int(10 ** rnd.uniform(6, 9.34)), 2 ** 31 - 1)
        p = 10 ** rnd.uniform(-11, -0.3)
        if rnd.random() < 0.3:
            p = 1 - p
        mean, sd = n * p, math.sqrt(n * p * (1 - p))
        k = int(round(mean + rnd.uniform(-12, 12) * sd))
        if 0 <= k < n:
            jobs.append(('BinomDistriIntegral', n, p, k))
        d1, d2 = 10 ** rnd.uniform(6, 9), 10 ** rnd.uniform(-1, 13)
        if rnd.random() < 0.5:
            d1, d2 = d2, d1
        sd = math.sqrt(2 / min(d1, d2) + 2 / max(d1, d2)) if min(d1, d2) > 10 else 1.0
        x = 1 + rnd.uniform(-12, 12) * sd
        if x > 0:
            jobs.append(('F', x, d1, d2))
    # F with a small degree of freedom beside one from 1e6 on: our
    # incomplete beta up to 200 (Boost's lost 1e-12 at whole shapes up to
    # 30 beside 1e8), the quantile on our solver from 1e6 on
    for small in [8, 30, 60, 199, 201]:
        for big in [999999, 1000001, 1e8, 1e20]:
            sd = math.sqrt(2 / small)
            for c in [-3, -1, 0.5, 2, 6]:
                x = 1 + c * sd
                if x > 0:
                    jobs.append(('F', x, small, big))
                    jobs.append(('F', x, big, small))
            for p in [1e-10, 0.3, 0.6, 0.99]:
                jobs.append(('FDistriQuantile', p, small, big))
                jobs.append(('FDistriQuantile', p, big, small))
    # and from 100 on (Boost's lost 9e-13 at F(499, 20) in its lower tail)
    for small in [6, 20, 30, 199, 201]:
        for big in [99, 101, 199, 499, 1999]:
            sd = math.sqrt(2 / small + 2 / big)
            for c in [-2.2, -1, 1, 3, 5]:
                x = 1 + c * sd
                if x > 0:
                    jobs.append(('F', x, small, big))
                    jobs.append(('F', x, big, small))
            for p in [1e-10, 0.0107, 0.6, 0.99999]:
                jobs.append(('FDistriQuantile', p, small, big))
                jobs.append(('FDistriQuantile', p, big, small))
    for d1 in [999999, 1000001]:
        for d2 in [d1 + 2, 1e7, 1e12]:
            sd = math.sqrt(2 / d1 + 2 / d2)
            for c in [-10, -1, 0, 1, 10]:
                for a, b in ((d1, d2), (d2, d1)):
                    jobs.append(('F', 1 + c * sd, a, b))
            for p in [1e-300, 0.01, 0.6, 1 - 1e-10]:
                jobs.append(('FDistriQuantile', p, d1, d2))
    for _ in range(30):
        d1, d2 = 10 ** rnd.uniform(6, 9), 10 ** rnd.uniform(-1, 13)
        if rnd.random() < 0.5:
            d1, d2 = d2, d1
        p = rnd.choice([1e-100, 1e-10, 0.01]) if rnd.random() < 0.3 else rnd.random()
        jobs.append(('FDistriQuantile', p, d1, d2))
    return jobs


def switch_job(j):
    mp.mp.dps = 40
    name, args = j[0], list(j[1:])
    if name == 'BinomDistriIntegral':
        n, p, k = args
        return [(name, args, binom_cdf_any(n, p, k))]
    if name == 'BinomDistriDensity':
        n, p, k = args
        with mp.workdps(60):
            v = mp.exp(mp.loggamma(n + 1) - mp.loggamma(k + 1) - mp.loggamma(n - k + 1) +
                       k * mp.log(p) + (n - k) * mp.log1p(-mp.mpf(p)))
        return [(name, args, v)]
    if name == 'BinomDistriQuantile':
        n, p, prob = args
        lo, hi = 0, n
        while lo < hi:
            mid = (lo + hi) // 2
            if binom_cdf_any(n, p, mid) >= prob:
                hi = mid
            else:
                lo = mid + 1
        if any(near_step(binom_cdf_any(n, p, j), prob) for j in (lo - 1, lo)):
            return []
        return [(name, args, lo)]
    if name == 'F':
        x, d1, d2 = args
        c, s = f_cdf_sf_any(x, d1, d2)
        return [(n_, args, v) for n_, v in (('FDistriIntegral', c), ('FDistriUpperTail', s)) if v > mp.mpf('1e-300')]
    if name == 'FDistriQuantile':
        return [(name, args, f_quantile_any(*args))]
    if name == 'FDistriDensity':
        return [(name, args, f_pdf_hp(*args))]
    if name == 'Chi2DistriDensity':
        return [(name, args, chi2_pdf_hp(*args))]
    if name == 'chi2':
        x, df = args
        P, Q = gamma_pq(mp.mpf(df) / 2, mp.mpf(x) / 2)
        return [(n_, args, v) for n_, v in (('chi2DistriIntegral', P), ('chi2DistriUpperTail', Q)) if v > mp.mpf('1e-300')]
    if name == 'chi2DistriQuantile':
        p, df = args
        a = mp.mpf(df) / 2
        cdf = lambda x: gamma_pq(a, mp.mpf(x) / 2)[0]
        sf = lambda x: gamma_pq(a, mp.mpf(x) / 2)[1]
        return [(name, args, cont_quantile(cdf, sf, p, True))]
    if name == 'IncompleteGamma':
        x, a = args
        return [(name, args, gamma_pq(a, x)[0])]
    if name == 't':
        t, df = args
        out = []
        for n_, v in (('tDistriUpperTail', t_sf_any(t, df)), ('tDistriIntegral', t_sf_any(-t, df))):
            if v > mp.mpf('1e-300'):
                out.append((n_, args, v))
        return out
    if name == 'tDistriQuantile':
        p, df = args
        return [(name, args, cont_quantile(lambda x: t_sf_any(-x, df), lambda x: t_sf_any(x, df), p, False))]
    if name == 'IncompleteBeta':
        x, a, b = args
        v = ibeta(a, b, x)
        return [(name, args, v)] if v > mp.mpf('1e-300') else []
    if name == 'HyperGeoDistriDensity':
        p, N, n, k = args
        K = round(p * N)
        with mp.workdps(60):
            lc = lambda a, b: mp.loggamma(a + 1) - mp.loggamma(b + 1) - mp.loggamma(a - b + 1)
            v = mp.exp(lc(K, k) + lc(N - K, n - k) - lc(N, n))
        return [(name, args, v)]
    raise ValueError(name)


def switch_lines():
    import multiprocessing
    import os
    out, seen = [], set()
    with multiprocessing.Pool(int(os.environ.get('SWITCH_PROCS', '3'))) as pool:
        for i, rows in enumerate(pool.imap(switch_job, switch_jobs())):
            for r in rows:  # a point some lists share once
                key = (r[0], tuple(float(v) for v in r[1]))
                if key not in seen:
                    seen.add(key)
                    out.append(r)
            if i % 50 == 0:
                sys.stderr.write('switch %d\n' % i)
    return out


SECTIONS = {'gamma': gamma_lines, 'chi2': chi2_lines, 't': t_lines, 'f': f_lines, 'beta': beta_lines,
            'binom': binom_lines, 'normal': normal_lines, 'special': special_lines, 'density': density_lines,
            'hypergeo': hypergeo_lines, 'tquantile': tquantile_lines, 'fquantile': fquantile_lines,
            'binomq': binomq_lines, 'u': u_lines, 'ks': ks_lines, 'switch': switch_lines}


def write(name, rows):
    with open(HERE + '/' + name, 'w') as f:
        f.write('# generated by make_statis_dist_range_reference.py; do not edit\n')
        for r in rows:
            f.write(' '.join([r[0]] + [repr(float(a)) for a in r[1]] + ['='] + [repr(rnd(r[2]))]) + '\n')


def check():
    """The integrals against the series where both converge."""
    mp.mp.dps = 40
    for a in [1e4, 1e5, 1e6]:
        for c in [-10, -1, 0, 1, 10]:
            x = a + c * math.sqrt(a)
            p1, q1 = gamma_pq_integral(a, x)
            t1, t2 = (p1, gamma_p_series(a, x)) if x <= a else (q1, mp.gammainc(a, x, mp.inf, regularized=True))
            assert abs(t1 - t2) <= mp.mpf(10) ** -25 * t2, (a, x, t1, t2)
    for a, b in [(1e4, 1e4), (1e4, 3e5), (2e5, 5e4)]:
        m = a / (a + b)
        sd = math.sqrt(a * b / ((a + b) ** 2 * (a + b + 1)))
        for c in [-10, -1, 0, 1, 10]:
            x = m + c * sd
            v1, v2 = ibeta_integral(a, b, x, 1 - mp.mpf(x)), betainc_cf(a, b, x)
            if x > m:
                v1, v2 = 1 - v1, 1 - v2  # the smaller tail
            assert abs(v1 - v2) <= mp.mpf(10) ** -25 * v2, (a, b, x, v1, v2)
    sys.stderr.write('integrals agree with the series\n')


if __name__ == '__main__':
    # With section names, each is written to a part file of its own (they
    # may run side by side; FQ_PART=0..3 splits the F quantiles into four,
    # written to fquantile0.part ... fquantile3.part); without, the check,
    # every section whose parts are not there yet, and the parts joined into
    # the table.
    import glob
    import os
    names = sys.argv[1:]
    if names:
        for name in names:
            write('statis_dist_range_reference.%s%s.part' % (name, os.environ.get('FQ_PART', '')), SECTIONS[name]())
    else:
        check()
        with open(HERE + '/statis_dist_range_reference.txt', 'w') as f:
            f.write('# generated by make_statis_dist_range_reference.py; do not edit\n')
            for name, fn in SECTIONS.items():
                parts = sorted(glob.glob(HERE + '/statis_dist_range_reference.%s.part' % name) +
                               glob.glob(HERE + '/statis_dist_range_reference.%s[0-9].part' % name))
                if not parts:
                    write('statis_dist_range_reference.%s.part' % name, fn())
                    parts = [HERE + '/statis_dist_range_reference.%s.part' % name]
                for part in parts:
                    with open(part) as p:
                        f.writelines(l for l in p if not l.startswith('#'))
                    os.remove(part)
