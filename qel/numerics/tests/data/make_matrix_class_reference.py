# Reference values of the integer, 3-D and 4-D matrix tests, computed with
# zlib and numpy (run with /usr/bin/python3); the tests hold the printed values.
import struct
import zlib

import numpy as np


def lanes(values, fmt, width):
    """The checksum text: register i takes byte i of every value."""
    raw = [struct.pack(fmt, v) for v in values]
    return "".join("%08X" % zlib.crc32(bytes(r[i] for r in raw)) for i in range(width))


# Integer matrix [[1, 300], [-2, 70000]] (rows), cells in column order.
print("int", lanes([1, -2, 300, 70000], "<i", 4))

# 3-D matrix 2 x 2 x 2 with element (x, y, z) = x + 10 y + 100 z + 0.5,
# visited by column, row, layer.
v3 = [x + 10 * y + 100 * z + 0.5 for x in (1, 2) for y in (1, 2) for z in (1, 2)]
print("3d", lanes(v3, "<d", 8))

# 4-D matrix 2 x 1 x 4 x 2 with element (x, y, z, t) = x + 10 z + 100 t,
# layers 2 and 4 only (sample 2), visited by column, row, layer, time slot.
v4 = [x + 10 * z + 100 * t for x in (1, 2) for y in (1,) for z in (2, 4) for t in (1, 2)]
print("4d", lanes(v4, "<d", 8))

# Integer moments of [[3, -7, 12], [0, 5, 5]]: mean and variance (n - 1).
a = np.array([3, -7, 12, 0, 5, 5], dtype=np.float64)
print("meanvar", repr(a.mean()), repr(a.var(ddof=1)))
