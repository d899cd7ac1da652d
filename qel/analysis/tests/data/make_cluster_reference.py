#!/usr/bin/python3
# Writes cluster_reference.txt: data sets and reference results of
# scikit-learn (NearestNeighbors, KNeighborsRegressor, KMeans, all brute
# force / Lloyd) and scipy.cluster.hierarchy.linkage for the clustering tests.
# Run once with Debian's python3-sklearn and python3-scipy:
#   /usr/bin/python3 make_cluster_reference.py > cluster_reference.txt
import numpy as np
import scipy, sklearn
from scipy.cluster.hierarchy import linkage
from scipy.spatial.distance import pdist, squareform
from sklearn.neighbors import NearestNeighbors, KNeighborsRegressor
from sklearn.cluster import KMeans

rng = np.random.default_rng(20261215)
out = []
def put(key, vals):
    out.append(key + " " + " ".join(repr(float(v)) for v in np.ravel(vals)))

print("# Written by make_cluster_reference.py (scipy %s, scikit-learn %s, numpy %s)."
      % (scipy.__version__, sklearn.__version__, np.__version__))

# Nearest neighbours and the average estimate: 60 rows of 4 columns.
X = rng.normal(size=(60, 4))
y = rng.normal(size=60)
Q = rng.normal(size=(5, 4))
put("knn_X", X)
put("knn_y", y)
put("knn_Q", Q)
k = 7
nn = NearestNeighbors(n_neighbors=k, algorithm="brute").fit(X)
dist, ind = nn.kneighbors(Q)
put("knn_dist", dist)
put("knn_ind", ind + 1)
reg = KNeighborsRegressor(n_neighbors=k, algorithm="brute").fit(X, y)
put("knn_avg", reg.predict(Q))

# k-means: three blobs of different sizes in 3 columns.
centres = np.array([[0, 0, 0], [6, 1, -2], [-3, 7, 4]], float)
sizes = [25, 15, 10]
B = np.vstack([c + rng.normal(size=(s, 3)) for c, s in zip(centres, sizes)])
B = B[rng.permutation(len(B))]
put("km_X", B)
km = KMeans(n_clusters=4, init=B[:4], n_init=1, tol=0, max_iter=1000, algorithm="lloyd").fit(B)
put("km_centres", km.cluster_centers_)
put("km_labels", km.labels_ + 1)
put("km_inertia", [km.inertia_])

# Agglomerative clustering: 24 points in the plane, no ties.
A = rng.uniform(size=(24, 2))
put("ag_X", A)
n = len(A)

def leaf_info(Z):
    """Our dendrogram from scipy's merges: the pair of each step ordered by
    the row that holds each cluster (its highest object), the leaf order
    (last merge as it stands, below it second member first) and positions."""
    hold = list(range(1, n + 1))  # row holding each identifier (1-based ids)
    rows = []
    for s, (p, q, _, _) in enumerate(Z, start=1):
        p, q = int(p) + 1, int(q) + 1
        if hold[p - 1] > hold[q - 1]:
            p, q = q, p
        rows.append((p, q))
        hold.append(max(hold[p - 1], hold[q - 1]))
    pos = [0.0] * (2 * n)
    stack = [rows[-1][1], rows[-1][0]]
    cnt = 0
    while stack:
        e = stack.pop()
        if e <= n:
            cnt += 1
            pos[e] = cnt
        else:
            f, g = rows[e - n - 1]
            stack.append(f)
            stack.append(g)
    for s, (p, q) in enumerate(rows, start=1):
        pos[n + s] = (pos[p] + pos[q]) / 2
    return rows, pos[1:]

def flexible(D, beta):
    """Greedy Lance-Williams flexible strategy, written out directly."""
    D = D.copy()
    active = list(range(n))
    ident = list(range(1, n + 1))
    Z = []
    for s in range(1, n):
        best = None
        for ia, a in enumerate(active):
            for b in active[ia + 1:]:
                if best is None or D[a, b] < best[0]:
                    best = (D[a, b], a, b)
        dab, a, b = best
        for k in active:
            if k not in (a, b):
                D[b, k] = D[k, b] = beta * (D[a, k] + D[b, k]) + (1 - 2 * beta) * dab
        Z.append((ident[a] - 1, ident[b] - 1, dab, 0))
        ident[b] = n + s
        active.remove(a)
    return np.array(Z, float)

d = pdist(A)
cases = [("single", linkage(d, "single"), 1.0),
         ("complete", linkage(d, "complete"), 1.0),
         ("weighted", linkage(d, "weighted"), 1.0),
         ("average", linkage(d, "average"), 1.0),
         ("ward", linkage(d, "ward"), 2.0),
         ("flex", flexible(squareform(d), 0.7), 1.0)]
for name, Z, power in cases:
    rows, pos = leaf_info(Z)
    put("ag_%s_pairs" % name, np.array(rows))
    put("ag_%s_dist" % name, Z[:, 2] ** power)
    put("ag_%s_pos" % name, pos)

# The memory-based learner: 40 rows, 3 independent columns and a target.
M = rng.normal(size=(40, 3))
t = M @ np.array([1.5, -2.0, 0.5]) + 0.3 * rng.normal(size=40)
P = rng.normal(size=(4, 3))
put("mbl_X", M)
put("mbl_y", t)
put("mbl_Q", P)
put("mbl_avg", KNeighborsRegressor(n_neighbors=5, algorithm="brute").fit(M, t).predict(P))
_, nb = NearestNeighbors(n_neighbors=8, algorithm="brute").fit(M).kneighbors(P)
reg = []
for q, rows in zip(P, nb):
    A1 = np.hstack([M[rows], np.ones((8, 1))])
    coef = np.linalg.lstsq(A1, t[rows], rcond=None)[0]
    reg.append(coef[:3] @ q + coef[3])
put("mbl_reg", reg)

print("\n".join(out))
