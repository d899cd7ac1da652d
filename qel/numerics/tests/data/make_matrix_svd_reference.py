#!/usr/bin/python3
# Writes matrix_svd_reference.txt: a few fixed matrices and their singular
# values from numpy.linalg.svd, for the tests of SVDecompose.  Run once with
# Debian's numpy; the output is committed.
import numpy as np

rng = np.random.RandomState(20240611)


def orthogonal(n):
    q, r = np.linalg.qr(rng.standard_normal((n, n)))
    return q * np.sign(np.diag(r))


def graded(n, smallest):
    s = smallest ** (np.arange(n) / (n - 1))
    return orthogonal(n) @ np.diag(s) @ orthogonal(n).T


cases = [
    ("tall", rng.uniform(-1, 1, (7, 4))),
    ("wide", rng.uniform(-1, 1, (4, 7))),
    ("square", rng.standard_normal((20, 20))),
    ("graded", graded(10, 1e-12)),
    ("rankdef", rng.standard_normal((9, 3)) @ rng.standard_normal((3, 6))),
    ("scaled", rng.uniform(-1, 1, (6, 5)) * 1e-200),
]

with open("matrix_svd_reference.txt", "w") as f:
    f.write("# name rows cols, the elements column by column, then the singular values (numpy, descending)\n")
    for name, a in cases:
        m, n = a.shape
        f.write("case %s %d %d\n" % (name, m, n))
        f.write(" ".join(repr(float(x)) for x in a.flatten(order="F")) + "\n")
        s = np.linalg.svd(a, compute_uv=False)
        s = np.concatenate([s, np.zeros(n - len(s))])  # a wide matrix has n - m more zeros
        f.write("sv " + " ".join(repr(float(x)) for x in s) + "\n")
