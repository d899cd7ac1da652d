#!/usr/bin/python3
"""Turns the dot patterns of qel/controls/resources/dotfont7x12.txt into
dotfont7x12.bin beside it: the built-in font table of the dot-matrix display,
224 entries (codes 32..255) of 14 bytes each: the leftmost and the rightmost
column holding a dot (0 and 6 for a glyph without dots), then rows 0..11 with
bit k set for a dot in column k (column 0 leftmost).

Checks that every code appears once with 12 rows of 7 columns, and that the
glyphs the display's documentation fixes are exact.  Lines beginning with
"//" are comments.

Run from the repository root:  /usr/bin/python3 tools/make_dotfont.py
"""
import os
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
FOLDER = os.path.join(ROOT, "qel", "controls", "resources")

# code: (leftmost, rightmost, rows 0..11)
FIXED = {
    0x20: (0, 6, [0] * 12),
    ord("0"): (1, 5, [0, 28, 34, 34, 34, 34, 34, 34, 34, 28, 0, 0]),
    ord("A"): (0, 6, [0, 8, 8, 20, 20, 34, 62, 34, 34, 119, 0, 0]),
    ord("."): (3, 3, [0] * 9 + [8, 0, 0]),
    ord("g"): (0, 6, [0, 0, 0, 0, 126, 33, 33, 33, 62, 32, 32, 30]),
}


def fail(msg):
    sys.exit("dotfont7x12.txt: " + msg)


def read_glyphs(path):
    glyphs = {}
    code = None
    rows = []
    for n, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.rstrip("\n")
        if line.startswith("//"):
            continue
        if line.startswith("0x"):
            if code is not None:
                fail("line %d: glyph 0x%02X has %d rows" % (n, code, len(rows)))
            code = int(line.split()[0], 16)
            if not 32 <= code <= 255 or code in glyphs:
                fail("line %d: code 0x%02X out of range or given twice" % (n, code))
            rows = []
        elif line.strip() == "":
            continue
        else:
            if code is None or len(line) != 7 or set(line) - {".", "#"}:
                fail("line %d: expected 7 of '.' and '#' inside a glyph" % n)
            rows.append(sum(1 << k for k, ch in enumerate(line) if ch == "#"))
            if len(rows) == 12:
                glyphs[code] = rows
                code = None
    if code is not None:
        fail("the last glyph is cut short")
    missing = [c for c in range(32, 256) if c not in glyphs]
    if missing:
        fail("codes missing: " + ", ".join("0x%02X" % c for c in missing))
    return glyphs


def entry(rows):
    ink = 0
    for r in rows:
        ink |= r
    if ink == 0:
        return 0, 6
    cols = [k for k in range(7) if ink >> k & 1]
    return cols[0], cols[-1]


def main():
    glyphs = read_glyphs(os.path.join(FOLDER, "dotfont7x12.txt"))
    out = bytearray()
    for code in range(32, 256):
        left, right = entry(glyphs[code])
        if code in FIXED and FIXED[code] != (left, right, glyphs[code]):
            fail("glyph 0x%02X differs from the fixed one" % code)
        out += bytes([left, right] + glyphs[code])
    with open(os.path.join(FOLDER, "dotfont7x12.bin"), "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
