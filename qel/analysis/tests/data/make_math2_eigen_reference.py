#!/usr/bin/python3
# Writes math2_eigen_reference.txt: reference values of the covariance,
# eigenvector and rank routines of Qel_math2, computed by numpy and scipy
# (Debian's python3-numpy and python3-scipy).  Run once; the output is
# committed.  Each line is a key followed by numbers; matrices are written as
# "rows columns" and then the elements row by row.
import numpy as np
from scipy import stats

rng = np.random.RandomState(20261230)
out = ["# Written by make_math2_eigen_reference.py (numpy %s)." % np.__version__]


def put(key, values):
    out.append(key + " " + " ".join(repr(float(v)) for v in np.ravel(values)))


def put_matrix(key, m):
    m = np.atleast_2d(m)
    put(key, [m.shape[0], m.shape[1]] + list(m.ravel()))


# Data: 15 observations of 4 variables, column 3 constant.
x = rng.normal(size=(15, 4)) * [1.0, 3.0, 0.0, 0.5] + [0.0, 10.0, 2.5, -1.0]
put_matrix("data", x)
m = x.shape[0]
put_matrix("covar0", x.T @ x / (m - 1))
put_matrix("covar1", np.cov(x, rowvar=False))
with np.errstate(invalid="ignore", divide="ignore"):
    r = np.corrcoef(x, rowvar=False)
r[np.isnan(r)] = 0.0
np.fill_diagonal(r, 1.0)
put_matrix("covar2", r)
r3 = r * r
r3[2, 2] = 0.0
put_matrix("covar3", r3)
put_matrix("covar4", np.array([[((x[:, i] - x[:, j]) ** 2).sum() / (m - 1) for j in range(4)] for i in range(4)]))

# A symmetric 40 x 40 matrix and its eigenvalues (ascending).
a = rng.normal(size=(40, 40))
a = (a + a.T) / 2
put_matrix("sym40", a)
put("sym40_eig", np.linalg.eigh(a)[0])

# Ranks with ties.
v = np.array([3.0, 1.0, 4.0, 1.0, 5.0, 9.0, 2.0, 6.0, 5.0, 3.0, 5.0])
put("rank_data", v)
put("rank_ranks", stats.rankdata(v))

open("math2_eigen_reference.txt", "w").write("\n".join(out) + "\n")
