"""Compares pictures pixel by pixel, as RGB, with Pillow.

Usage: compare_images.py LIST
LIST holds one pair per line, "A<TAB>B". A GIF stands for its first image only:
the area of the logical screen that the image covers. Prints one line per pair
that differs; the exit status is 0 when all pairs are equal.
"""
import sys

from PIL import Image


def load(path):
    im = Image.open(path)
    if im.format == "GIF":
        im.seek(0)
        box = im.dispose_extent
        return im.convert("RGB").crop(box)
    return im.convert("RGB")


def differ(a, b):
    ia, ib = load(a), load(b)
    if ia.size != ib.size:
        return "sizes %s and %s" % (ia.size, ib.size)
    if ia.tobytes() == ib.tobytes():
        return None
    pa, pb = ia.load(), ib.load()
    for y in range(ia.size[1]):
        for x in range(ia.size[0]):
            if pa[x, y] != pb[x, y]:
                return "pixel (%d, %d): %s and %s" % (x, y, pa[x, y], pb[x, y])
    return None


def main():
    failed = 0
    with open(sys.argv[1]) as pairs:
        for line in pairs:
            a, b = line.rstrip("\n").split("\t")
            try:
                why = differ(a, b)
            except Exception as e:  # a file Pillow cannot read is a difference too
                why = "unreadable: %s" % e
            if why:
                failed += 1
                print("%s and %s differ: %s" % (a, b, why))
    sys.exit(1 if failed else 0)


main()
