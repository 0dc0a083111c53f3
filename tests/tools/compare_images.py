"""Compares pictures pixel by pixel, as RGBA, with Pillow.

Usage: compare_images.py LIST [--rgb]
LIST holds one pair per line, "A<TAB>B". A GIF stands for its first image only:
the area of the logical screen that the image covers. A pixel whose alpha is
below 128 counts as transparent, whatever its colour; any other as opaque.
With --rgb the colours alone are compared, transparent or not.
Prints one line per pair that differs; the exit status is 0 when all pairs
are equal.
"""
import sys

from PIL import Image


RGB_ONLY = "--rgb" in sys.argv


def load(path):
    im = Image.open(path)
    if im.format == "GIF":
        im.seek(0)
        box = im.dispose_extent
        im = im.convert("RGBA").crop(box)
    elif im.mode in ("I;16", "I;16B", "I"):
        im = im.point(lambda v: v / 256).convert("L")
    im = im.convert("RGBA")
    return bytes(
        b
        for r, g, b_, a in im.getdata()
        for b in ((r, g, b_, 255) if RGB_ONLY else (0, 0, 0, 0) if a < 128 else (r, g, b_, 255))
    ), im.size


def differ(a, b):
    (da, sa), (db, sb) = load(a), load(b)
    if sa != sb:
        return "sizes %s and %s" % (sa, sb)
    if da == db:
        return None
    for i in range(0, len(da), 4):
        if da[i:i + 4] != db[i:i + 4]:
            x, y = (i // 4) % sa[0], (i // 4) // sa[0]
            return "pixel (%d, %d): %s and %s" % (x, y, tuple(da[i:i + 4]), tuple(db[i:i + 4]))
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
