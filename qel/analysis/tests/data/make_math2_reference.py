#!/usr/bin/python3
# Writes math2_reference.txt: reference values for the smoothing, filter,
# convolution and matrix routines of Qel_math2, computed by scipy and numpy
# (Debian's python3-scipy).  Run once; the output is committed.
#
# Each line is a key followed by numbers.  Matrices are written as
# "rows columns" and then the elements row by row.
import math

import numpy as np
from scipy import ndimage, signal
from scipy.spatial import distance

rng = np.random.RandomState(20261215)
out = []


def put(key, values):
    out.append(key + " " + " ".join(repr(float(v)) for v in np.ravel(values)))


def put_matrix(key, m):
    m = np.atleast_2d(m)
    put(key, [m.shape[0], m.shape[1]] + list(m.ravel()))


# ---- Savitzky-Golay coefficients (the sample at distance i at index m + i)
for w in range(5, 26, 2):
    put(f"sg0_{w}", signal.savgol_coeffs(w, 2, use="dot"))
    put(f"sg1_{w}", signal.savgol_coeffs(w, 2, deriv=1, use="dot"))
    put(f"sg2_{w}", signal.savgol_coeffs(w, 2, deriv=2, use="dot"))

# ---- a fixed signal and its smoothed interiors (outputs h .. N - h - 1)
N = 240
t = np.arange(N)
sig = np.round(np.sin(2 * np.pi * t / 37.0) * 3 + rng.normal(0, 1, N) + 0.01 * t, 6)
sig[100] = 25.0  # a spike
put("signal", sig)
for w in (3, 7, 101):
    h = w // 2
    put(f"movavg_{w}", ndimage.uniform_filter1d(sig, w)[h:N - h])
    put(f"median_{w}", ndimage.median_filter(sig, w)[h:N - h])
    tri = np.array([h + 1 - abs(i) for i in range(-h, h + 1)], dtype=float) / (h + 1) ** 2
    put(f"weighted_{w}", ndimage.correlate1d(sig, tri)[h:N - h])
for w in (5, 11, 25):
    h = w // 2
    for d in (0, 1, 2):
        put(f"savgol{d}_{w}", signal.savgol_filter(sig, w, 2, deriv=d)[h:N - h])

# ---- Butterworth and Chebyshev designs: params (poles, cutoff, highpass,
# ripple %), A = numerator, B = -denominator[1:], |H| on a frequency grid.
freqs = np.linspace(0.01, 0.49, 25)
put("freqs", freqs)
designs = [(2, 0.1, 0, 0), (4, 0.1, 0, 0), (6, 0.05, 0, 0), (8, 0.2, 0, 0), (4, 0.3, 1, 0), (6, 0.1, 1, 0),
           (4, 0.1, 0, 0.5), (6, 0.2, 1, 5), (2, 0.05, 0, 1), (8, 0.15, 0, 10)]
for i, (npoles, fc, hp, ripple) in enumerate(designs):
    btype = "high" if hp else "low"
    if ripple == 0:
        b, a = signal.butter(npoles, 2 * fc, btype)
    else:
        # cheby1 puts Wn at the ripple band edge and, for an even order, the
        # gain 1 - r at 0 Hz (Nyquist for the high-pass); the tested design
        # has its -3 dB point at the cut-off and unit gain there.
        eps = math.sqrt((100 / (100 - ripple)) ** 2 - 1)
        c = math.cosh(math.acosh(1 / eps) / npoles)
        tw = math.tan(math.pi * fc)
        edge = 2 * math.atan(tw * c if hp else tw / c)
        b, a = signal.cheby1(npoles, -20 * math.log10(1 - ripple / 100), edge / math.pi, btype)
        b = b / (1 - ripple / 100)
    put(f"design_{i}", [npoles, fc, hp, ripple])
    put(f"A_{i}", b)
    put(f"B_{i}", -a[1:])
    _, H = signal.freqz(b, a, worN=2 * np.pi * freqs)
    put(f"H_{i}", np.abs(H))
    # Zero-phase filtering of the signal: forward over the signal delayed by
    # off samples (elements up to last + off), backward from rest.
    off = npoles + 1
    for last in (N, 150):
        T = last + 2 * off
        x = np.zeros(T)
        x[off:off + min(N, last + off)] = sig[:min(N, last + off)]
        y = signal.lfilter(b, a, x)
        z = signal.lfilter(b, a, y[::-1])[::-1]
        put(f"filt_{i}_{last}", z[off:off + last])
    if i == 1:
        put("filtfilt_1", signal.filtfilt(b, a, sig))

# ---- kernel convolution: Data[x][y] is array element [x, y]
data = rng.randint(-9, 10, size=(13, 11)).astype(float)
put_matrix("convdata", data)
k3 = rng.randint(-4, 5, size=(3, 3)).astype(float)
k5 = rng.randint(-4, 5, size=(5, 5)).astype(float)
put_matrix("k3", k3)
put_matrix("k5", k5)
put_matrix("conv3", ndimage.correlate(data, k3, mode="nearest"))
put_matrix("conv5", ndimage.correlate(data, k5, mode="nearest"))
small = rng.randint(-9, 10, size=(4, 2)).astype(float)  # smaller than the 5 x 5 kernel
put_matrix("convsmall", small)
put_matrix("conv5small", ndimage.correlate(small, k5, mode="nearest"))

# ---- pseudo-inverses (tolerance 1e-9 for the rank-deficient one)
a1 = rng.normal(size=(3, 2))
a2 = rng.normal(size=(2, 3))
u = rng.randint(-3, 4, size=(4, 2)).astype(float)
v = rng.randint(-3, 4, size=(2, 4)).astype(float)
a3 = u @ v  # rank 2
for key, a, rc in (("p1", a1, 1e-15), ("p2", a2, 1e-15), ("p3", a3, 1e-12)):
    put_matrix(key, a)
    put_matrix(key + "inv", np.linalg.pinv(a, rcond=rc))

# ---- Mahalanobis distance
m = rng.normal(size=(4, 4))
cov = m @ m.T + 4 * np.eye(4)
vi = np.linalg.inv(cov)
x = rng.normal(size=4)
y = rng.normal(size=4)
put_matrix("invcov", vi)
put("mx", x)
put("my", y)
put("mahal", [distance.mahalanobis(x, y, vi)])

with open("math2_reference.txt", "w") as f:
    f.write("# Written by make_math2_reference.py (scipy " + __import__("scipy").__version__ + ", numpy "
            + np.__version__ + ").\n")
    f.write("\n".join(out) + "\n")
