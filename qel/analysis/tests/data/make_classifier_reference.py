#!/usr/bin/python3
# Writes classifier_reference.txt: random dichotomous true values with
# untied scores, and per case the confusion matrix, Matthews correlation and
# F1 score at a threshold and the area under the ROC curve, computed by
# scikit-learn.  Run once with Debian's python3-sklearn; the output is
# committed.
#
# Records, one per case:
#   case n neg pos threshold
#   true v1 .. vn
#   score s1 .. sn
#   expect tp fp tn fn mcc f1 auc
import numpy as np
from sklearn.metrics import confusion_matrix, f1_score, matthews_corrcoef, roc_auc_score

rng = np.random.RandomState(35)
out = []
for k in range(30):
    n = int(rng.randint(5, 400))
    neg, pos = [(0.0, 1.0), (-1.0, 3.0), (2.0, 7.0)][k % 3]
    y = rng.rand(n) < rng.uniform(0.1, 0.9)
    y[0], y[1] = True, False  # both classes present
    # Scores related to the class, without ties.
    s = rng.normal(0, 1, n) + y * rng.uniform(0, 3)
    s = np.round(s, 9)
    while len(set(s)) < n:
        s = s + rng.normal(0, 1e-6, n)
    t = float(np.quantile(s, rng.uniform(0.2, 0.8)))
    truth = np.where(y, pos, neg)
    pred = np.where(s - t >= 0, pos, neg)
    tn, fp, fn, tp = confusion_matrix(truth, pred, labels=[neg, pos]).ravel()
    mcc = matthews_corrcoef(truth, pred)
    f1 = f1_score(truth, pred, pos_label=pos)
    auc = roc_auc_score(y, s)
    out.append("case %d %r %r %r" % (n, neg, pos, t))
    out.append("true " + " ".join(repr(float(v)) for v in truth))
    out.append("score " + " ".join(repr(float(v)) for v in s))
    out.append("expect %d %d %d %d %r %r %r" % (tp, fp, tn, fn, float(mcc), float(f1), float(auc)))
with open("classifier_reference.txt", "w") as f:
    f.write("\n".join(out) + "\n")
