#!/usr/bin/python3
"""Makes trim_refs.txt: end points of bonds shortened to the label boxes of
the structure drawing, by a model written from the drawing's rules and
independent of the library.

Each line: "ax ay bx by wA hA wB hB  ax' ay' bx' by' drawn" with the box
half-sizes wA, hA around end A and wB, hB around end B; drawn is 0 when the
shortened bond is empty, points backwards or lies beyond an atom (the label
boxes overlap along the bond; nothing is drawn then).
Run:  python3 make_trim_refs.py
"""
import random


def sign(v):
    return (v > 0) - (v < 0)


def rnd(num, den):
    # num / den rounded to the nearest integer, halves to even; Python's
    # true division of integers is correctly rounded, as one double division is.
    return round(num / den)


def trim(ax, ay, bx, by, wa, ha, wb, hb):
    ax0, ay0 = ax, ay
    dx0, dy0 = bx - ax, by - ay
    if dx0 == 0 and dy0 == 0:
        return ax, ay, bx, by, 0
    if dx0 == 0:  # vertical: each y moves by its half-height
        ay += ha * sign(dy0)
        by -= hb * sign(dy0)
    elif dy0 == 0:  # horizontal: each x moves by its half-width
        ax += wa * sign(dx0)
        bx -= wb * sign(dx0)
    elif wa or ha or wb or hb:
        if abs(dx0) * ha < abs(dy0) * wa:  # A leaves through top or bottom
            m = ha * sign(dy0)
            ay += m
            ax += rnd(m * dx0, dy0)
        else:  # through a side
            m = wa * sign(dx0)
            ax += m
            ay += rnd(m * dy0, dx0)
        dx, dy = bx - ax, by - ay  # B against the moved end A
        if abs(dx) * hb < abs(dy) * wb:
            m = hb * sign(dy)
            by -= m
            bx -= rnd(m * dx, dy)
        elif dx != 0:
            m = wb * sign(dx)
            bx -= m
            by -= rnd(m * dy, dx)
    # Drawn when the shortened ends keep their order along the bond and neither
    # passed the other atom: otherwise the bond lies within the label boxes.
    pa = (ax - ax0) * dx0 + (ay - ay0) * dy0
    pb = (bx - ax0) * dx0 + (by - ay0) * dy0
    drawn = int(pa < pb and pa < dx0 * dx0 + dy0 * dy0 and pb > 0)
    return ax, ay, bx, by, drawn


def cases():
    rng = random.Random(20240611)
    fixed = [
        (0, 0, 0, 0, 6, 6, 6, 6),        # equal ends
        (10, 10, 10, 60, 12, 6, 0, 0),   # vertical, label at A
        (10, 60, 10, 10, 0, 0, 18, 6),   # vertical upwards, label at B
        (0, 0, 40, 0, 12, 6, 12, 6),     # horizontal, both labelled
        (40, 0, 0, 0, 6, 6, 0, 0),       # horizontal leftwards
        (0, 0, 30, 0, 18, 6, 18, 6),     # boxes overlap: nothing drawn
        (0, 0, 24, 0, 12, 6, 12, 6),     # boxes touch: empty
        (0, 0, 30, 40, 0, 0, 0, 0),      # no labels
        (0, 0, 30, 40, 12, 6, 0, 0),
        (0, 0, 40, 30, 12, 6, 12, 6),
        (0, 0, -40, 30, 6, 6, 12, 6),
        (0, 0, 1, 100, 30, 6, 30, 6),    # steep: through top and bottom
        (0, 0, 100, 1, 6, 6, 6, 6),      # flat: through the sides
        (0, 0, 3, 2, 6, 6, 6, 6),        # short and labelled
        (0, 0, 8, 4, 12, 6, 0, 6),       # B with zero width
        (5, 5, 6, 5, 6, 6, 6, 6),
    ]
    for c in fixed:
        yield c
    for _ in range(3000):
        s = rng.randint(4, 11)
        la, lb = rng.choice([0, 0, 1, 2, 3, 4]), rng.choice([0, 0, 1, 2, 3])
        span = rng.choice([3, 20, 60, 200])
        ax, ay = rng.randint(-300, 300), rng.randint(-300, 300)
        bx, by = ax + rng.randint(-span, span), ay + rng.randint(-span, span)
        if rng.random() < 0.1:
            bx = ax
        elif rng.random() < 0.1:
            by = ay
        yield (ax, ay, bx, by, la * s, s if la else 0, lb * s, s if lb else 0)


def main():
    with open("trim_refs.txt", "w") as f:
        for c in cases():
            f.write(" ".join(map(str, c)) + "  " + " ".join(map(str, trim(*c))) + "\n")


if __name__ == "__main__":
    main()
