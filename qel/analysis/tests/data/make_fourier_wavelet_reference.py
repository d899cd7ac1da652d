#!/usr/bin/python3
# Writes fourier_reference.txt and wavelet_reference.txt for the tests of the
# Fourier and wavelet components.  Run once with Debian's numpy, scipy and
# PyWavelets; the output is committed.
#
# Fourier: the component's forward transform is exp(+2 pi i jk/N) without
# scaling, i.e. N * numpy.fft.ifft; its windows are scipy's periodic windows
# shifted by one sample (point j gets w[(j + 1) mod N]).
# Wavelets: one wrap-mode step equals pywt.dwt(..., 'periodization') of the
# values shifted circularly by p - 1 places; the zero-padding and symmetric
# modes have no PyWavelets twin and are computed here from their definition.
import numpy as np
import pywt
from scipy.signal import windows

rng = np.random.RandomState(31)


def row(key, values):
    return key + " " + " ".join(repr(float(v)) for v in values)


# ---- Fourier ---------------------------------------------------------------
N = 16
x = np.round(rng.uniform(-2, 2, N), 6) + 1j * np.round(rng.uniform(-2, 2, N), 6)
user = np.round(rng.uniform(0, 1, N), 6)
i = np.arange(1, N + 1)
tri = np.zeros(N)
for b in range(1, N // 2 + 1):
    tri[b - 1] = tri[N - b] = 2 * b / N
wins = {
    "rectangle": np.ones(N),
    "triangle": tri,
    "cos2": windows.hann(N, sym=False),
    "gauss": windows.gaussian(N, N / 6, sym=False),
    "hamming": windows.general_hamming(N, 0.543478261, sym=False),
    "blackman": windows.general_cosine(N, [0.42659, 0.49656, 0.076848], sym=False),
    "blkmharris": windows.blackmanharris(N, sym=False),
    "blkmnuttall": windows.nuttall(N, sym=False),
    "userdef": None,
}
lines = ["# N = 16: input, user weights, then the transform of every window (re, im)",
         row("input_re", x.real), row("input_im", x.imag), row("user", user)]
for name, w in wins.items():
    if w is None:
        weight = user
    elif name == "triangle":
        weight = w
    else:
        weight = np.roll(w, -1)  # point j gets w[(j + 1) mod N]
    X = N * np.fft.ifft(weight * x)
    lines += [row(name + "_re", X.real), row(name + "_im", X.imag)]
# derived spectra of the rectangle transform, lines 0..N/2
X = N * np.fft.ifft(x)
k = np.arange(0, N // 2 + 1)
mir = (N - k) % N
power = (abs(X[k]) ** 2 + abs(X[mir]) ** 2) / N
power[0] = abs(X[0]) ** 2 / N
magni = abs(X[k] + np.conj(X[mir])) / N
magni[0] = abs(X[0]) / N
phase = np.arctan(X.imag[k] / X.real[k])
phase[0] = 0
fcos = (X.real[k] + X.real[mir]) / N
fcos[0] = X.real[0] / N
fsin = (X.imag[k] - X.imag[mir]) / N
fsin[0] = 0
terms = power * N
lines += [row("power", power), row("magnitude", magni), row("phase", phase), row("fourcos", fcos),
          row("foursin", fsin), row("rms_2_5", [np.sqrt(terms[2:6].sum()) / N]),
          row("rms_all", [np.sqrt(terms.sum()) / N]),
          row("powermax", [max(terms[1:N // 2]) / N]), row("magnimax", [max(magni[1:])])]
open("fourier_reference.txt", "w").write("\n".join(lines) + "\n")

# ---- wavelets --------------------------------------------------------------
def step(v, p, mode):
    h = np.array(pywt.Wavelet("db%d" % p).rec_lo)
    K = 2 * p
    g = np.array([(-1) ** j * h[K - 1 - j] for j in range(K)])
    L = len(v)
    if mode == "wrap":
        cA, cD = pywt.dwt(np.roll(v, p - 1), "db%d" % p, mode="periodization")
        return np.concatenate([cA, cD])
    out = np.zeros(L)
    for l in range(L // 2):
        for j in range(K):
            t = 2 * l + j - (K - 2)
            if t < 0:
                if mode == "zero":
                    continue
                t = -t - 1
            t &= L - 1
            out[l] += h[j] * v[t]
            out[L // 2 + l] += g[j] * v[t]
    return out


def transform(v, p, levels, mode):
    v = v.copy()
    L = len(v)
    while levels > 0 and L > 1:
        v[:L] = step(v[:L], p, mode)
        L //= 2
        levels -= 1
    return v


lines = ["# signal of 32 values, then for each order the full-depth and one-level wrap",
         "# transforms, and one level of the zero-padding and symmetric modes"]
s = np.round(rng.normal(0, 3, 32), 6)
lines.append(row("signal", s))
for p in (1, 2, 3):
    lines.append(row("wrap_full_%d" % p, transform(s, p, 5, "wrap")))
    lines.append(row("wrap_one_%d" % p, transform(s, p, 1, "wrap")))
    lines.append(row("zero_one_%d" % p, transform(s, p, 1, "zero")))
    lines.append(row("sym_one_%d" % p, transform(s, p, 1, "sym")))
    lines.append(row("filter_%d" % p, pywt.Wavelet("db%d" % p).rec_lo))
open("wavelet_reference.txt", "w").write("\n".join(lines) + "\n")
