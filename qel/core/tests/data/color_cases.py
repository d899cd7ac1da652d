#!/usr/bin/env python3
"""Prints the reference rows of test_colors.cpp: hue, saturation and lightness
or value of some colours, and the channels (times 255, unrounded) of some HSL
and HSV triples, all computed by Python's colorsys.  Run it with the
interpreter that has colorsys (any Python 3) and paste the output."""
import colorsys
import random

random.seed(11)
rgbs = [(255, 0, 0), (0, 0, 255), (12, 200, 90), (250, 250, 1), (3, 2, 1), (128, 64, 200)]
rgbs += [tuple(random.randrange(256) for _ in range(3)) for _ in range(10)]
print("// R, G, B -> H, S(HSL), L, S(HSV), V")
for r, g, b in rgbs:
    h, l, s = colorsys.rgb_to_hls(r / 255, g / 255, b / 255)
    _, sv, v = colorsys.rgb_to_hsv(r / 255, g / 255, b / 255)
    print("    {%d, %d, %d, %.17g, %.17g, %.17g, %.17g, %.17g}," % (r, g, b, h * 360, s, l, sv, v))

triples = [(0, 1, 0.5), (120, 1, 0.25), (240, 0.5, 0.75), (30, 0.2, 0.9), (300, 0.8, 0.1)]
triples += [(random.uniform(0, 360), random.random(), random.random()) for _ in range(10)]
print("// H, S, L or V -> R, G, B (HLS) and R, G, B (HSV), times 255")
for h, s, x in triples:
    hls = [c * 255 for c in colorsys.hls_to_rgb(h / 360, x, s)]
    hsv = [c * 255 for c in colorsys.hsv_to_rgb(h / 360, s, x)]
    print("    {%.17g, %.17g, %.17g, {%.17g, %.17g, %.17g}, {%.17g, %.17g, %.17g}}," % ((h, s, x) + tuple(hls) + tuple(hsv)))
