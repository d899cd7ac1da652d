# Reference values of the array inversion and hat-matrix tests (numpy).
# Run with /usr/bin/python3; the printed values are pasted into
# test_openarrays_arith.cpp.
import numpy as np

np.set_printoptions(precision=17)
# Rows are objects, columns variables (element [c][r] of the array is X[r, c]).
X = np.array([[1.0, 2.0], [1.0, 3.5], [1.0, -1.0], [1.0, 0.25]])
H = X @ np.linalg.inv(X.T @ X) @ X.T
print("hat", repr(H))
A = np.array([[4.0, -2.0, 1.0], [3.0, 6.0, -4.0], [2.0, 1.0, 8.0]])
print("inv", repr(np.linalg.inv(A)))
print("std", repr(np.std([2.0, 4.0, 4.0, 5.0, 9.0], ddof=1)))
