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

def ibeta_integral(a, b, x, xc):
    """I_x(a, b) for a, b >= 1e4 by the integral, the smaller tail first
    (xc = 1 - x, both to full precision)."""
    big = max(float(a), float(b))
    a = mp.mpf(a); b = mp.mpf(b)
    if x > a / (a + b):
        return 1 - ibeta_integral(b, a, xc, x)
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


SECTIONS = {'gamma': gamma_lines, 'chi2': chi2_lines, 't': t_lines, 'f': f_lines, 'beta': beta_lines,
            'binom': binom_lines}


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
    # may run side by side); without, the check, every section, and the
    # parts joined into the table.
    names = sys.argv[1:]
    if names:
        for name in names:
            write('statis_dist_range_reference.%s.part' % name, SECTIONS[name]())
    else:
        check()
        import os
        with open(HERE + '/statis_dist_range_reference.txt', 'w') as f:
            f.write('# generated by make_statis_dist_range_reference.py; do not edit\n')
            for name, fn in SECTIONS.items():
                part = HERE + '/statis_dist_range_reference.%s.part' % name
                if not os.path.exists(part):
                    write('statis_dist_range_reference.%s.part' % name, fn())
                with open(part) as p:
                    f.writelines(l for l in p if not l.startswith('#'))
                os.remove(part)
