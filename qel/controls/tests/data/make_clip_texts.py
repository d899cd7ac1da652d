#!/usr/bin/env python3
"""Reference readings of clipboard texts for the data-table editor's tests.

Writes clip_texts.txt: random texts of numbers (signs, points, exponents)
separated by blanks, TABs and commas, with CR LF, LF or CR line ends, empty
lines, and with or without a final line end.  Each text is read with Python's
re and float the way the editor reads clipboard text: TAB, CR and ',' are
blanks, every line feed after the first number starts the next row.

Format, one case after another:
  T <the text as hex bytes>
  S <most numbers in a row> <line feeds after the first number + 1>
  V <place in the row> <row> <value as float.hex()>   (one line per number)
  E
Run once: python3 make_clip_texts.py > clip_texts.txt
"""
import random
import re

NUMBER = re.compile(r"[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?")


def number(rng):
    sign = rng.choice(["", "", "-", "+"])
    digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 9)))
    form = rng.randint(0, 3)
    if form == 0:
        body = digits
    elif form == 1:
        cut = rng.randint(0, len(digits))
        body = digits[:cut] + "." + digits[cut:]
        if body == ".":
            body = "0."
    else:
        body = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
    if form >= 2:
        body += rng.choice("eE") + rng.choice(["", "-", "+"]) + str(rng.randint(0, 30))
    return sign + body


def text(rng):
    line_end = rng.choice(["\r\n", "\n", "\r"])
    lines = []
    for _ in range(rng.randint(1, 6)):
        if rng.random() < 0.1:
            lines.append(rng.choice(["", " ", "\t"]))
            continue
        parts = []
        for k in range(rng.randint(1, 7)):
            if k:
                parts.append(rng.choice([" ", "\t", ",", ", ", " \t", "  "]))
            parts.append(number(rng))
        lead = rng.choice(["", "", " ", "\t"])
        trail = rng.choice(["", "", " ", "\t", ","])
        lines.append(lead + "".join(parts) + trail)
    t = line_end.join(lines)
    if rng.random() < 0.5:
        t += line_end
    return t


def read(t):
    s = t.replace("\t", " ").replace("\r", " ").replace(",", " ")
    first = re.search(r"[-+.0-9]", s)
    values, ncols, nrows = [], 0, 1
    if not first:
        return values, 1, 1
    rows = s[first.start():].split("\n")
    nrows = len(rows)
    for j, row in enumerate(rows):
        found = NUMBER.findall(row)
        ncols = max(ncols, len(found))
        values += [(i, j, float(x)) for i, x in enumerate(found)]
    return values, max(ncols, 1), nrows


def main():
    rng = random.Random(55)
    for _ in range(400):
        t = text(rng)
        values, ncols, nrows = read(t)
        print("T", t.encode("ascii").hex())
        print("S", ncols, nrows)
        for i, j, x in values:
            print("V", i, j, x.hex())
        print("E")


main()
