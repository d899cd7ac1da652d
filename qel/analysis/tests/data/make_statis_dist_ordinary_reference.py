#!/usr/bin/python3
"""Reference values of the distribution routines of Qel_statis at random
points of their ordinary ranges, where the double-precision paths serve
(test_statis_dist.cpp, StatisDist.OrdinaryRanges): degrees of freedom and
shapes log-uniform (every other one an integer), arguments spread over the
body and the tails, and points on both sides of each place where a path
hands over to another.

Run once with Debian's python3-mpmath:
    /usr/bin/python3 make_statis_dist_ordinary_reference.py
It writes statis_dist_ordinary_reference.txt, lines as the sibling tables'
(name, arguments, '=', the value rounded to a double).  The values come from
the range table's functions (make_statis_dist_range_reference.py): the
incomplete gamma and beta functions by their series, continued fractions or
integrals at the precision their size needs, quantiles solved on them to 30
digits.  The points come from a fixed seed, so the table is the same on
every run.
"""
import math
import multiprocessing
import random
import sys

import mpmath as mp

from make_statis_dist_range_reference import (HERE, binom_cdf_any, chi2_pdf_hp, cont_quantile, f_pdf_hp, gamma_pq,
                                              ibeta, near_step, newton_quantile, rnd, t_pdf_hp)

TINY = mp.mpf('1e-300')


def gamma_pq_safe(a, x):
    """gamma_pq, with the smaller tail 0 where even its factor
    x^a e^-x / Gamma(a) lies far below the doubles (mpmath's series give up
    there)."""
    if a < 1e4:
        with mp.workdps(60):
            lp = a * mp.log(x) - x - mp.loggamma(a)
        if lp < -800:
            return (mp.mpf(1), mp.mpf(0)) if x > a else (mp.mpf(0), mp.mpf(1))
    return gamma_pq(a, x)


def logu(r, lo, hi):
    return math.exp(math.log(lo) + r.random() * (math.log(hi) - math.log(lo)))


def dof(r, lo, hi, i):
    """Log-uniform, every other one rounded to an integer."""
    v = logu(r, lo, hi)
    return float(max(1, round(v))) if i % 2 and v >= 1 else v


def keep(out, name, args, v):
    if abs(v) > TINY or v == 0:
        out.append((name, args, v))


# ---------------------------------------------------------------- sections

def gamma_section():
    r = random.Random(1)
    out = []
    for i in range(360):
        a = logu(r, 0.1, 1e4) if i % 4 else logu(r, 1e-3, 1e7)
        x = a * r.uniform(0.2, 3) if i % 3 else a + r.uniform(-12, 12) * math.sqrt(a)
        if x <= 0:
            x = a * r.uniform(0.01, 1)
        p, q = gamma_pq_safe(a, x)
        keep(out, 'IncompleteGamma', [x, a], p)
    # the hand-overs: Temme's region (a >= 20, x / a in [0.4, 1.95]), the
    # series for a < 1 below x = 1.1, Stirling's form from a = 8, the
    # double-precision path's end at a = 1e7
    for a in [0.999, 1.001, 7.999, 8.001, 19.99, 20.0, 20.01, 100.0, 9.99e6, 1e7, 1.001e7]:
        for x in [a * 0.3999, a * 0.4001, a * 1.9499, a * 1.9501, 1.0999, 1.1001, a - math.sqrt(a), a]:
            if x <= 0:
                continue
            p, q = gamma_pq_safe(a, x)
            keep(out, 'IncompleteGamma', [x, a], p)
            keep(out, 'chi2DistriUpperTail', [2 * x, 2 * a], q)
    sys.stderr.write('gamma\n')
    return out


def chi2_quantile(p, df):
    """Newton's method on the logarithm of the smaller tail (the range
    table's way), from the Wilson-Hilferty value."""
    a = mp.mpf(df) / 2
    p = mp.mpf(p)
    lower = p <= 0.5
    target = mp.log(p) if lower else mp.log1p(-p)
    z = float(mp.sqrt(2) * mp.erfinv(2 * p - 1))
    h = 2 / (9 * df)
    x = mp.mpf(df * max(1 - h + z * math.sqrt(h), 1e-3) ** 3)
    if df < 10 and lower:
        lg = (float(target) + float(mp.loggamma(a + 1)) + float(a) * math.log(2)) / float(a)
        x = mp.mpf(math.exp(max(lg, -700)))
    with mp.workdps(60 + int(math.log10(df) if df > 1 else 0)):
        for _ in range(100):
            pq = gamma_pq_safe(a, x / 2)
            tail = pq[0] if lower else pq[1]
            if tail == 0:
                x = (x + df) / 2
                continue
            dens = mp.exp((a - 1) * mp.log(x) - x / 2 - a * mp.log(2) - mp.loggamma(a))
            step = (mp.log(tail) - target) / (dens / tail) * (1 if lower else -1)
            x = x - step if step < x / 2 else x / 2
            if abs(step) < x * mp.mpf(10) ** -30:
                return x
    return None


def prob(r, i):
    """Mostly 0.001 .. 0.999, every fifth one far in a tail."""
    if i % 5:
        return r.uniform(0.001, 0.999)
    t = logu(r, 1e-300, 1e-3)
    return t if i % 10 else 1 - max(t, 1e-16)


def chi2_section():
    r = random.Random(2)
    out = []
    for i in range(240):
        df = dof(r, 0.5, 1e4, i)
        x = df * r.uniform(0.2, 3)
        p, q = gamma_pq_safe(mp.mpf(df) / 2, mp.mpf(x) / 2)
        keep(out, 'chi2DistriIntegral', [x, df], p)
        keep(out, 'chi2DistriUpperTail', [x, df], q)
        keep(out, 'Chi2DistriDensity', [x, df], chi2_pdf_hp(x, df))
    for i in range(160):
        df = dof(r, 0.5, 1e4, i)
        p = prob(r, i)
        v = chi2_quantile(p, df)
        if v is not None:
            keep(out, 'chi2DistriQuantile', [p, df], v)
    sys.stderr.write('chi2\n')
    return out


def t_sf(t, df):
    """P(T > t) from the tail P(T > |t|) = I_w(df/2, 1/2) / 2,
    w = df / (df + t^2), with w and 1 - w to full precision: a tail far below
    1/2 is never formed as 1/2 minus the probability of (0, |t|)."""
    if t == 0:
        return mp.mpf(1) / 2
    with mp.workdps(60 + max(0, int(math.log10(float(df))))):
        t2 = mp.mpf(t) ** 2
        w, wc = df / (df + t2), t2 / (df + t2)
    q = ibeta(mp.mpf(df) / 2, mp.mpf(1) / 2, w, wc) / 2
    return q if t > 0 else 1 - q


def t_section():
    r = random.Random(3)
    out = []
    for i in range(300):
        df = dof(r, 1, 1e3, i) if i % 6 else dof(r, 1e-2, 2e8, i)
        t = r.uniform(-10, 10) if i % 4 else r.uniform(-40, 40)
        keep(out, 'tDistriUpperTail', [t, df], t_sf(t, df))
        keep(out, 'tDistriIntegral', [t, df], t_sf(-t, df))
        keep(out, 'tDistriDensity', [t, df], t_pdf_hp(t, df))
    # the hand-overs: df = 1e8, |t| = 1e-9 sqrt(df)
    for df in [3.0, 99999999.0, 1e8, 100000001.0]:
        for t in [1e-9 * math.sqrt(df) * 0.999, 1e-9 * math.sqrt(df) * 1.001, 0.3, -5.0]:
            keep(out, 'tDistriUpperTail', [t, df], t_sf(t, df))
    for i in range(160):
        df = dof(r, 1, 1e3, i)
        p = prob(r, i)
        v = cont_quantile(lambda x: t_sf(-x, df), lambda x: t_sf(x, df), p, False)
        keep(out, 'tDistriQuantile', [p, df], v)
    sys.stderr.write('t\n')
    return out


def f_cdf_sf(x, d1, d2):
    x = mp.mpf(x); d1 = mp.mpf(d1); d2 = mp.mpf(d2)
    with mp.workdps(50 + int(math.log10(max(float(d1), float(d2), 1)))):
        z = d1 * x / (d1 * x + d2)
        zc = d2 / (d1 * x + d2)
    if z <= d1 / (d1 + d2):
        c = ibeta(d1 / 2, d2 / 2, z, zc)
        return c, 1 - c
    s = ibeta(d2 / 2, d1 / 2, zc, z)
    return 1 - s, s


def f_section():
    r = random.Random(4)
    out = []
    for i in range(240):
        d1, d2 = dof(r, 1, 1e3, i), dof(r, 1, 1e3, i + 1)
        sd = math.sqrt(2 / d1 + 2 / d2)
        x = math.exp(r.uniform(-8, 8) * sd) if i % 3 else logu(r, 1e-3, 1e3)
        c, s = f_cdf_sf(x, d1, d2)
        keep(out, 'FDistriIntegral', [x, d1, d2], c)
        keep(out, 'FDistriUpperTail', [x, d1, d2], s)
        keep(out, 'FDistriDensity', [x, d1, d2], f_pdf_hp(x, d1, d2))
    for i in range(160):
        d1, d2 = dof(r, 1, 1e3, i), dof(r, 1, 1e3, i + 1)
        p = prob(r, i)
        cdf = lambda x: f_cdf_sf(x, d1, d2)[0]
        sf = lambda x: f_cdf_sf(x, d1, d2)[1]
        z = float(mp.sqrt(2) * mp.erfinv(2 * mp.mpf(p) - 1)) * math.sqrt(2 / d1 + 2 / d2)
        v = newton_quantile(cdf, sf, lambda x: f_pdf_hp(x, d1, d2), p, mp.exp(z)) if min(d1, d2) >= 20 else None
        if v is None:
            v = cont_quantile(cdf, sf, p, True)
        keep(out, 'FDistriQuantile', [p, d1, d2], v)
    sys.stderr.write('F\n')
    return out


def beta_section():
    r = random.Random(5)
    out = []
    for i in range(400):
        a, b = logu(r, 0.1, 1e4), logu(r, 0.1, 1e4)
        if i % 2:
            x = r.random()
        else:
            m = a / (a + b)
            sd = math.sqrt(a * b / ((a + b) ** 2 * (a + b + 1)))
            x = m + r.uniform(-12, 12) * sd
            if not 0 < x < 1:
                x = r.random()
        keep(out, 'IncompleteBeta', [x, a, b], ibeta(a, b, x))
    sys.stderr.write('beta\n')
    return out


def binom_section():
    r = random.Random(6)
    out = []
    for i in range(240):
        n = int(round(logu(r, 1, 1e6)))
        p = r.random()
        sd = math.sqrt(n * p * (1 - p))
        k = min(n, max(0, int(round(n * p + r.uniform(-8, 8) * sd))))
        keep(out, 'BinomDistriIntegral', [n, p, k], binom_cdf_any(n, p, k))
        with mp.workdps(60):
            pmf = mp.exp(mp.loggamma(n + 1) - mp.loggamma(k + 1) - mp.loggamma(n - k + 1) + k * mp.log(p) +
                         (n - k) * mp.log1p(-mp.mpf(p)))
        keep(out, 'BinomDistriDensity', [n, p, k], pmf)
    for i in range(100):
        n = int(round(logu(r, 1, 1e6)))
        p = r.random()
        pr = prob(r, i)
        lo, hi = 0, n
        while lo < hi:
            mid = (lo + hi) // 2
            if binom_cdf_any(n, p, mid) >= pr:
                hi = mid
            else:
                lo = mid + 1
        if any(near_step(binom_cdf_any(n, p, j), pr) for j in (lo - 1, lo)):
            continue  # no double computation can tell the side
        out.append(('BinomDistriQuantile', [n, p, pr], lo))
    sys.stderr.write('binom\n')
    return out


def other_section():
    r = random.Random(7)
    out = []
    mp.mp.dps = 40
    for i in range(150):
        beta, eta = logu(r, 0.1, 1e3), logu(r, 0.1, 1e3)
        x = 2 * eta * r.random()
        with mp.workdps(700):
            X, B, E = mp.mpf(x), mp.mpf(beta), mp.mpf(eta)
            Z = X / E
            v = mp.exp(mp.log(B / E) + (B - 1) * mp.log(Z) - mp.exp(B * mp.log(Z)))
        keep(out, 'WeibullDensity', [x, beta, eta], v)
    for i in range(120):
        x = r.uniform(-38, 9) if i % 2 else r.uniform(-10, 10)
        with mp.workdps(60):
            keep(out, 'nDistriIntegral', [x], mp.ncdf(x))
            keep(out, 'nDistriDensity', [x], mp.npdf(x))
            keep(out, 'Erf', [x / 6], mp.erf(x / 6))
    for i in range(120):
        x = logu(r, 1e-3, 1e6) if i % 3 else r.uniform(0.5, 3)
        with mp.workdps(60):
            keep(out, 'LnGamma', [x], mp.loggamma(x))
        a, b = logu(r, 0.1, 1e4), logu(r, 0.1, 1e4)
        with mp.workdps(80):
            keep(out, 'LnBeta', [a, b], mp.loggamma(a) + mp.loggamma(b) - mp.loggamma(mp.mpf(a) + b))
    # ln B near 0, where both shapes are small (B(a, b) = 1 along a curve
    # through (1, 1)): b from a such that B(a, b) = e^d, d from 1e-6 to 0.4
    for i in range(30):
        a, d = r.uniform(0.2, 3), math.copysign(logu(r, 1e-6, 0.4), r.random() - 0.5)
        with mp.workdps(60):
            lb = lambda b: mp.loggamma(a) + mp.loggamma(b) - mp.loggamma(a + b) - d
            try:
                b = float(mp.findroot(lb, 1 / a if a > 1 else 2 - a))
            except (ValueError, ZeroDivisionError):
                continue
            if not 0.05 < b < 8:
                continue
            keep(out, 'LnBeta', [a, b], mp.loggamma(a) + mp.loggamma(b) - mp.loggamma(mp.mpf(a) + b))
    for i in range(60):
        p = logu(r, 1e-300, 0.5) if i % 2 else r.uniform(0.001, 0.999)
        with mp.workdps(60):
            q = min(mp.mpf(p), 1 - mp.mpf(p))  # exact: p is a double
            x0 = -mp.sqrt(-2 * mp.log(q)) if q < 0.3 else mp.mpf(0)
            z = mp.findroot(lambda x: mp.log(mp.ncdf(x)) - mp.log(q), x0, tol=mp.mpf(10) ** -50)
        keep(out, 'nDistriQuantile', [p], z if p <= 0.5 else -z)
    sys.stderr.write('other\n')
    return out


SECTIONS = {'gamma': gamma_section, 'chi2': chi2_section, 't': t_section, 'F': f_section, 'beta': beta_section,
            'binom': binom_section, 'other': other_section}


def run(name):
    mp.mp.dps = 40
    return [' '.join([n] + [repr(float(a)) for a in args] + ['='] + [repr(rnd(v))]) + '\n'
            for n, args, v in SECTIONS[name]()]


if __name__ == '__main__':
    # With section names, only those are made again; the other sections'
    # lines are kept from the table as it is, in their place.
    names = sys.argv[1:] or list(SECTIONS)
    path = HERE + '/statis_dist_ordinary_reference.txt'
    blocks = {}  # the table's lines by section: runs of lines in section order
    if sys.argv[1:]:
        order = list(SECTIONS)
        with open(path) as f:
            lines = [l for l in f if not l.startswith('#')]
        # the sections follow one another; a section's first routine name opens it
        firsts = {'IncompleteGamma': 'gamma', 'chi2DistriIntegral': 'chi2', 'tDistriUpperTail': 't',
                  'FDistriIntegral': 'F', 'IncompleteBeta': 'beta', 'BinomDistriIntegral': 'binom',
                  'WeibullDensity': 'other'}
        current = None
        for l in lines:
            name = l.split()[0]
            if name in firsts and (current is None or order.index(firsts[name]) > order.index(current)):
                current = firsts[name]
            blocks.setdefault(current, []).append(l)
    with multiprocessing.Pool(4) as pool:
        blocks.update(zip(names, pool.map(run, names)))
    with open(path, 'w') as f:
        f.write('# generated by make_statis_dist_ordinary_reference.py; do not edit\n')
        for name in SECTIONS:
            f.writelines(blocks.get(name, []))
