#!/usr/bin/python3
# Reference values for test_math2_curvefit.cpp and test_math2_lsq.cpp, made
# once with Debian's numpy 1.24 and scipy 1.10:
#   /usr/bin/python3 curvefit_ref.py > curvefit_ref.inc
# The data sets are formulas that the tests compute the same way.
import math
import numpy as np
from scipy import stats, interpolate

def arr(name, v):
    v = np.atleast_1d(np.asarray(v, dtype=float)).ravel()
    print("constexpr double %s[] = {%s};" % (name, ", ".join(repr(float(t)) for t in v)))

def val(name, v):
    print("constexpr double %s = %r;" % (name, float(v)))

# Data set 1: smooth, well conditioned.
i = np.arange(1, 41)
x1 = i * 0.37 + 0.5 * np.sin(i)
y1 = 2 + 1.5 * x1 - 0.3 * x1**2 + 0.05 * np.cos(3 * i)
lr = stats.linregress(x1, y1)
val("kLinSlope", lr.slope); val("kLinIntercept", lr.intercept); val("kLinR2", lr.rvalue**2)
arr("kParabola", np.polyfit(x1, y1, 2)[::-1])
arr("kPoly3", np.polyfit(x1, y1, 3)[::-1])
arr("kPoly5", np.polyfit(x1, y1, 5)[::-1])
val("kSpearman1", stats.spearmanr(x1, y1).correlation)
val("kKendall1", stats.kendalltau(x1, y1).correlation)
val("kSkewX1", stats.skew(x1, bias=False)); val("kKurtX1", stats.kurtosis(x1, bias=False))
val("kSkewY1", stats.skew(y1, bias=False)); val("kKurtY1", stats.kurtosis(y1, bias=False))
val("kPearson1", np.corrcoef(x1, y1)[0, 1])
# Centred polynomial of order 4 about the mean of x.
xm = x1.mean()
arr("kCentPoly4", np.polyfit(x1 - xm, y1, 4)[::-1])

# Data set 2: many ties.
i2 = np.arange(1, 61)
x2 = np.floor(i2 / 3.0)
y2 = np.floor(np.sin(i2) * 4)
val("kKendallTies", stats.kendalltau(x2, y2).correlation)
val("kSpearmanTies", stats.spearmanr(x2, y2).correlation)

# Angles in degrees.
a = (np.arange(1, 26) * 37.0) % 360 * 0.3 + 300
val("kCircMean", stats.circmean(a, high=360, low=0))

# Least squares: 30 x 6 with column 6 = column 1 + column 2 (rank 5).
m, n = 30, 6
A = np.array([[math.sin(1 + r * 0.7 + c * 1.3) + (1.0 if r == c else 0.0) for c in range(n)] for r in range(m)])
A[:, 5] = A[:, 0] + A[:, 1]
b = np.cos(np.arange(m) * 0.3)
arr("kLstsqRankDef", np.linalg.lstsq(A, b, rcond=None)[0])
# The same without the dependent column (full rank) and multiple regression
# with a constant column.
B = A[:, :5].copy(); B[:, 4] = 1.0
arr("kMultiLin", np.linalg.lstsq(B, b, rcond=None)[0])
# Ridge without intercept, lambda 0.7, and on standardised columns.
X = A[:, :3]
lam = 0.7
arr("kRidge", np.linalg.solve(X.T @ X + lam * np.eye(3), X.T @ b))
mu = X.mean(axis=0); sd = X.std(axis=0, ddof=1)
Z = (X - mu) / sd
bz = np.linalg.solve(Z.T @ Z + lam * np.eye(3), Z.T @ (b - b.mean()))
arr("kRidgeStd", bz / sd)
val("kRidgeStd0", b.mean() - np.sum(bz / sd * mu))

# Splines through data set 3.
i3 = np.arange(0, 20)
x3 = i3 * 0.25 + 0.1 * np.sin(i3)
y3 = np.sin(x3) + 0.1 * np.cos(7 * i3)
at = np.array([-0.3, 0.05, 1.13, 2.5, 4.71, 5.2])
arr("kSplineAt", at)
arr("kNaturalSpline", interpolate.CubicSpline(x3, y3, bc_type='natural')(at))
arr("kClampedSpline", interpolate.CubicSpline(x3, y3, bc_type=((1, 0.5), (1, -1.0)))(at))
at_in = at[(at >= x3[0]) & (at <= x3[-1])]
arr("kSmoothAt", at_in)
for p in (0.5, 0.9):
    sp = interpolate.make_smoothing_spline(x3, y3, lam=(1 - p) / p)
    arr("kSmooth%02d" % int(p * 10), sp(at_in))

# SIMPLS with all components equals least squares on the centred data.
Xc = A[:, :5] - A[:, :5].mean(axis=0)
arr("kSimplsFull", np.linalg.lstsq(Xc, b - b.mean(), rcond=None)[0])
