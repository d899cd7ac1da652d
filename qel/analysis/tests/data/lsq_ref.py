#!/usr/bin/python3
# Reference values for the scale and accuracy tests of test_math2_lsq.cpp,
# made once with Debian's numpy 1.24 and Python's exact fractions:
#   /usr/bin/python3 lsq_ref.py > lsq_ref.inc
# The data are formulas and a 64-bit generator that the tests compute the
# same way, to the bit.
from fractions import Fraction
import numpy as np

def arr(name, v):
    v = np.atleast_1d(np.asarray(v, dtype=float)).ravel()
    print("constexpr double %s[] = {%s};" % (name, ", ".join(repr(float(t)) for t in v)))

MASK = (1 << 64) - 1
class Lcg:
    # x_{k+1} = 6364136223846793005 x_k + 1442695040888963407 (mod 2^64);
    # a value is (x >> 11) 2^-53 - 0.5, exact in double.
    def __init__(self, seed): self.x = seed & MASK
    def next(self):
        self.x = (self.x * 6364136223846793005 + 1442695040888963407) & MASK
        return (self.x >> 11) * 2.0**-53 - 0.5

def lcg_matrix(seed, m, n):
    g = Lcg(seed)
    a = np.empty((m, n))
    for c in range(n):
        for r in range(m):
            a[r, c] = g.next()
    return a

# The straight line through m points: rows [1, t_i], t_i = (i + 0.5) / m,
# b_i = 1 + 2 t_i + ((7919 i) mod 101 - 50) / 500; the exact least-squares
# solution (normal equations in fractions).
for m in (10**4, 3 * 10**5):
    s1 = st = stt = sb = stb = Fraction(0)
    for i in range(m):
        t = (i + 0.5) / m
        b = 1.0 + 2.0 * t + ((7919 * i) % 101 - 50) / 500.0
        ft, fb = Fraction(t), Fraction(b)
        s1 += 1; st += ft; stt += ft * ft; sb += fb; stb += ft * fb
    det = s1 * stt - st * st
    x0 = (stt * sb - st * stb) / det
    x1 = (s1 * stb - st * sb) / det
    arr("kLine%d" % m, [float(x0), float(x1)])

# m x 16 from the generator (seed m), element (1, 1) set to 1e308; b from
# seed m + 1 (m = 40 goes through the QR, 24 not).  The least-squares
# solution from the column-scaled system.
for m in (40, 24):
    a = lcg_matrix(m, m, 16)
    a[0, 0] = 1e308
    g = Lcg(m + 1)
    b = np.array([g.next() for _ in range(m)])
    scale = np.array([2.0 ** -np.frexp(np.max(np.abs(a[:, c])))[1] for c in range(16)])
    y = np.linalg.lstsq(a * scale, b, rcond=None)[0]
    arr("kHuge%dx16" % m, y * scale)

# Columns graded from 1e-8 to 1e8: column c of the generator's 60 x 12
# (seed 60) times 10^(-8 + 16 c / 11); b from seed 61.
a = lcg_matrix(60, 60, 12) * np.array([10.0 ** (-8 + 16 * c / 11) for c in range(12)])
g = Lcg(61)
b = np.array([g.next() for _ in range(60)])
scale = np.array([2.0 ** -np.frexp(np.max(np.abs(a[:, c])))[1] for c in range(12)])
y = np.linalg.lstsq(a * scale, b, rcond=None)[0]
arr("kGraded60x12", y * scale)

# A wide 3 x 7 system (seeds 3 and 4): the solution of least norm.
a = lcg_matrix(3, 3, 7)
g = Lcg(4)
b = np.array([g.next() for _ in range(3)])
arr("kWide3x7", np.linalg.lstsq(a, b, rcond=None)[0])
