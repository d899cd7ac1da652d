#!/usr/bin/python3
"""Makes the map-image fixtures of test_geomap_images.cpp with ImageMagick and
writes what ImageMagick reads back from them into map_images_reference.txt.

Run once in this folder (needs imagemagick):
    /usr/bin/python3 make_map_images.py > map_images_reference.txt

Fixtures: a 64 x 48 picture (a vertical gradient from red to blue with a
green rectangle from (8, 8) to (23, 19)) as baseline, progressive, greyscale
and CMYK JPEG and as 24-bit and 4-bit BMP; a uniform JPEG of exactly
3000000 pixels (2000 x 1500) and one of 2000 x 1501.
Each reference row: file x y red green blue, ImageMagick's sRGB values.
"""
import subprocess

PICTURE = ["-size", "64x48", "gradient:red-blue", "-fill", "#00C000", "-draw", "rectangle 8,8 23,19"]


def run(*args):
    subprocess.run(["convert", *args], check=True)


run(*PICTURE, "-quality", "92", "map_rgb.jpg")
run("map_rgb.jpg", "-interlace", "JPEG", "map_prog.jpg")
run("map_rgb.jpg", "-colorspace", "Gray", "map_gray.jpg")
run("map_rgb.jpg", "-colorspace", "CMYK", "map_cmyk.jpg")
run(*PICTURE, "BMP3:map_24.bmp")
run("map_24.bmp", "-colors", "16", "-type", "Palette", "BMP3:map_4.bmp")
run("-size", "2000x1500", "xc:#336699", "-quality", "50", "map_exact.jpg")
run("-size", "2000x1501", "xc:#336699", "-quality", "50", "map_over.jpg")

print("# file x y red green blue as ImageMagick reads them: make_map_images.py")
for f in ["map_rgb.jpg", "map_prog.jpg", "map_gray.jpg", "map_cmyk.jpg", "map_24.bmp", "map_4.bmp"]:
    for x, y in [(15, 13), (40, 2), (40, 45), (0, 0), (63, 47)]:
        out = subprocess.run(["convert", f, "-colorspace", "sRGB", "-depth", "8", "-crop", f"1x1+{x}+{y}", "txt:-"],
                             check=True, capture_output=True, text=True).stdout
        # "0,0: (r,g,b)  #RRGGBB  srgb(...)"
        rgb = out.splitlines()[1].split("(")[1].split(")")[0].split(",")[:3]
        print(f, x, y, *[int(float(v)) for v in rgb])
