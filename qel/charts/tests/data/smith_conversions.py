#!/usr/bin/python3
# Reference values of the Smith chart conversions, printed as C++ table rows:
# the reflection coefficient g = (z - 1)/(z + 1) of the normalised impedance
# z = r + jx, and back, z = (1 + g)/(1 - g), in complex arithmetic at 800 digits
# (mpmath; enough for a part 1e-400 times the other), so that every value is the
# double nearest to the exact one.  Checked against exact rational arithmetic.
from fractions import Fraction as F
import math
import mpmath

mpmath.mp.dps = 800


def exact_g(r, x):
    r, x = F(r), F(x)
    d = (r + 1) ** 2 + x * x
    return float((r * r + x * x - 1) / d), float(2 * x / d)


def exact_z(u, w):
    u, w = F(u), F(w)
    d = (u - 1) ** 2 + w * w
    return float((1 - u * u - w * w) / d), float(2 * w / d)

impedances = [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.5, -2.0), (2.0, 3.0), (10.0, 0.1),
              (0.01, 50.0), (1e6, 1.0), (3.7, -0.25), (0.0, 1.0), (0.0, -7.5), (-0.5, 0.5),
              (-3.0, 2.0), (1e-9, 1e-9),
              # where the parts cancel: z near 1, z on the unit circle, huge z
              (1.0 + 2**-30, 3e-10), (math.cos(1.0), math.sin(1.0)), (0.6, 0.8),
              (1e200, 3e199), (2e-300, 1e155)]
print("// r, x, Re g, Im g")
for r, x in impedances:
    z = mpmath.mpc(r, x)
    g = (z - 1) / (z + 1)
    assert (float(g.real), float(g.imag)) == exact_g(r, x)
    print("{%r, %r, %r, %r}," % (r, x, float(g.real), float(g.imag)))

reflections = [(0.0, 0.0), (-1.0, 0.0), (0.5, 0.5), (-0.3, 0.8), (0.9, -0.1), (0.999, 0.0),
               (0.0, 1.0), (0.0, -1.0), (0.6, 0.8), (-0.2, -0.3), (2.0, 1.0), (1.0, 1e-3),
               (math.cos(2.0), math.sin(2.0)),
               # g near -1 (z near 0), near 1 (z huge), on the unit circle
               (-1.0 + 2**-40, 1e-12), (1.0 - 2**-40, 1e-13), (math.cos(0.3), -math.sin(0.3))]
print("// Re g, Im g, r, x")
for u, w in reflections:
    g = mpmath.mpc(u, w)
    z = (1 + g) / (1 - g)
    assert (float(z.real), float(z.imag)) == exact_z(u, w)
    print("{%r, %r, %r, %r}," % (u, w, float(z.real), float(z.imag)))
