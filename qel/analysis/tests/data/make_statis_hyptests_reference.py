#!/usr/bin/python3
# Writes statis_hyptests_reference.txt: reference values of the hypothesis
# tests of Qel_statis by scipy (Debian's python3-scipy) and, for the
# Durbin-Watson and Lilliefors statistics, by direct numpy computation.
# Run once; the output is committed.  Each line is a key and its numbers.
import numpy as np
from scipy import stats

rng = np.random.RandomState(20261210)
out = ["# Written by make_statis_hyptests_reference.py (scipy %s)." % __import__("scipy").__version__]


def put(key, values):
    out.append(key + " " + " ".join(repr(float(v)) for v in np.ravel(values)))


# Contingency table 4 columns x 3 rows, given as [column][row].
tab = np.array([[12, 5, 9], [7, 14, 3], [20, 11, 8], [4, 9, 15]])
put("ct_table", tab.ravel())
chi2, p, _, _ = stats.chi2_contingency(tab.T, correction=False)
put("ct_chi2_p", [chi2, p])
# 2 x 2 with Yates ([column][row]).
t2 = np.array([[31, 12], [9, 28]])
put("yates_table", t2.ravel())
chi2, p, _, _ = stats.chi2_contingency(t2.T, correction=True)
put("yates_chi2_p", [chi2, p])

# Median test.
d1 = np.round(rng.normal(10, 2, 17), 2)
d2 = np.round(rng.normal(11.5, 2, 14), 2)
put("median_d1", d1)
put("median_d2", d2)
med = np.median(np.concatenate([d1, d2]))
tm = np.array([[np.sum(d1 > med), np.sum(d1 <= med)], [np.sum(d2 > med), np.sum(d2 <= med)]])
c, pc, _, _ = stats.chi2_contingency(tm.T, correction=False)
cy, py, _, _ = stats.chi2_contingency(tm.T, correction=True)
pl = stats.fisher_exact(tm.T, alternative="less")[1]
pg = stats.fisher_exact(tm.T, alternative="greater")[1]
put("median_result", [c, pc, cy, py, min(pl, pg)])

# Friedman: 7 blocks (rows) x 4 treatments (columns), with ties.
fr = np.array([[1, 2, 3, 4], [2, 2, 5, 1], [3, 4, 4, 4], [1, 3, 2, 6], [5, 6, 7, 2], [2, 3, 3, 8], [1, 5, 4, 3]],
              float)
put("friedman_data", fr.ravel())
put("friedman_chi2_p", stats.friedmanchisquare(*fr.T))

# KS against the standard normal, Lilliefors statistic, Durbin-Watson.
x = rng.normal(0.3, 1.2, 40)
put("ks_data", x)
put("ks_d", [stats.kstest(x, "norm").statistic])
z = (x - x.mean()) / x.std(ddof=1)
put("lillie_d", [stats.kstest(z, "norm").statistic])
e = rng.normal(size=30)
put("dw_data", e)
put("dw", [np.sum(np.diff(e) ** 2) / np.sum(e ** 2)])

open("statis_hyptests_reference.txt", "w").write("\n".join(out) + "\n")
