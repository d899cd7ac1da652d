# Reference values for test_vector.cpp, computed once with numpy and scipy
# (run with the Debian python3: /usr/bin/python3 vector_stats.py).
from fractions import Fraction

import numpy as np
from scipy import stats

A = np.array([2.5, -1.0, 4.0, 7.25, 3.0, -2.5, 0.5, 10.0, 4.0, 1.75])
B = np.array([3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5], dtype=float)
P = np.array([0.5, 2.0, 4.0, 8.0, 1.25, 3.0])
Y = np.array([1.0, 3.5, -2.0, 6.0, 2.25, 0.0, 1.0, 8.5, 3.0, -0.5])


def show(name, x):
    print(f"{name} = {float(x)!r}")


for name, d in (("A", A), ("B", B)):
    n = len(d)
    s = d.std(ddof=1)
    dev = d - d.mean()
    show(name + ".mean", d.mean())
    show(name + ".var", d.var(ddof=1))
    # population form: third and fourth moments over the sample deviation
    show(name + ".skew", (dev**3).sum() / n / s**3)
    show(name + ".kurt", (dev**4).sum() / n / s**4 - 3)
    show(name + ".skew_sample", stats.skew(d, bias=False))
    # exactly (scipy's float sums are a few eps off): G2 from the exact moments
    fx = [Fraction(v) for v in d.tolist()]
    fm = sum(fx) / n
    m2, m4 = (sum((v - fm) ** p for v in fx) for p in (2, 4))
    show(name + ".kurt_sample", (n - 1) * ((n + 1) * (n * m4 / m2**2 - 3) + 6) / ((n - 2) * (n - 3)))
    for p in (0, 10, 25, 37.5, 50, 90, 99, 100):
        show(f"{name}.percentile({p})", np.percentile(d, p, method="linear"))
    for p in (25, 50, 75):
        show(f"{name}.quartile({p})", np.percentile(d, p, method="weibull"))
show("P.gmean", stats.gmean(P))
show("P.hmean", stats.hmean(P))
show("AY.pearson", np.corrcoef(A, Y)[0, 1])
