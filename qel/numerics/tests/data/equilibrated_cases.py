#!/usr/bin/env python3
"""Exact inverses and determinants of the matrices of test_matrix_equilibrated.cpp
(Python's fractions), each rounded once to a double (printed as C hex floats)."""
from fractions import Fraction as F
import math

h = float.fromhex
CASES = {
    # [[0, -c], [2^1020, -c]]: the scaling lost the -c of the second row.
    "scaled away": [[0, -h("0x1.3ep-316")], [h("0x1p1020"), -h("0x1.3ep-316")]],
    # symmetric, graded: Crout's pivots swamp the small elements.
    "graded": [[h("0x1p12"), 0, 0, 0],
               [0, h("0x1.0fc9p+18"), h("0x1.6683p+518"), 0],
               [0, h("0x1.6683p+518"), h("0x1.81504p+1020"), -h("0x1.4p+256")],
               [0, 0, -h("0x1.4p+256"), h("0x1.0000000000004p-456")]],
    "graded det": [[h("0x0.065d31p-1022"), 0, h("0x1.874c4p-515"), h("0x1.874c4p-515")],
                   [0, h("0x1.3d8f4p+333"), -h("0x1.9f68p+165"), h("0x1.e3p+110")],
                   [h("0x1.874c4p-515"), -h("0x1.9f68p+165"), h("0x1.35e62p+0"), h("0x1.874c4p-2")],
                   [h("0x1.874c4p-515"), h("0x1.e3p+110"), h("0x1.874c4p-2"), h("0x1.974c4p-2")]],
    "det 4.057e188": [[h("0x1.28p+1021"), -h("0x1.ep+308"), 0, h("0x1.2p+513")],
                      [-h("0x1.ep+308"), h("0x1.e0994p-402"), h("0x1.de1p-200"), -h("0x1.e000012fp-200")],
                      [0, h("0x1.de1p-200"), h("0x1.009p+6"), -h("0x1.4p-20")],
                      [h("0x1.2p+513"), -h("0x1.e000012fp-200"), -h("0x1.4p-20"), h("0x1.2800000000008p+5")]],
    "det beyond": [[h("0x1.e70a8p+4"), h("0x1.5cd8p+510"), -h("0x1.5p+4")],
                   [h("0x1.5cd8p+510"), h("0x1.041p+1020"), 0],
                   [-h("0x1.5p+4"), 0, h("0x1.9p+5")]],
    "tie": [[h("0x1.4p+983"), h("0x1.788p+13")], [h("0x1.788p+13"), h("0x1.0619p-956")]],
}


def inverse(a):
    n = len(a)
    m = [[F(x) for x in row] + [F(int(i == j)) for j in range(n)] for i, row in enumerate(a)]
    det = F(1)
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(m[r][c]))
        if m[p][c] == 0:
            return None, F(0)
        if p != c:
            m[p], m[c] = m[c], m[p]
            det = -det
        d = m[c][c]
        det *= d
        m[c] = [x / d for x in m[c]]
        for r in range(n):
            if r != c and m[r][c]:
                f = m[r][c]
                m[r] = [x - f * y for x, y in zip(m[r], m[c])]
    return [row[n:] for row in m], det


def hexof(x):
    try:
        return float(x).hex()
    except OverflowError:
        return "INFINITY" if x > 0 else "-INFINITY"


for name, a in CASES.items():
    x, det = inverse(a)
    print(f"{name}: det {hexof(det)}")
    for row in x:
        print("  {" + ", ".join(hexof(v) for v in row) + "},")
