"""Writes pictures of every kind the command reads, with Pillow.

Usage: make_inputs.py DIR
Each has at most 256 colours, so that the command converts it exactly.
"""
import sys

from PIL import Image


def pattern(mode, size, colours):
    im = Image.new("RGBA", size)
    px = im.load()
    for y in range(size[1]):
        for x in range(size[0]):
            k = (x * 7 + y * 3) % colours
            px[x, y] = (k * 37 % 256, k * 91 % 256, k * 53 % 256, 255)
    return im


def main():
    d = sys.argv[1] + "/"
    rgba = pattern("RGBA", (37, 19), 200)
    rgba.convert("RGB").save(d + "pil-rgb24.bmp")
    rgba.convert("RGB").save(d + "pil-rgb.png")
    rgba.convert("P").save(d + "pil-p8.bmp")
    rgba.convert("1").save(d + "pil-1bit.bmp")
    rgba.convert("1").save(d + "pil-1bit.png")
    rgba.convert("L").save(d + "pil-grey.png")
    rgba.convert("P").save(d + "pil-p8.png")
    four = pattern("RGBA", (21, 9), 16).convert("P", palette=Image.ADAPTIVE, colors=16)
    four.save(d + "pil-p4.png", bits=4)
    holes = rgba.copy()
    px = holes.load()
    for x in range(0, 37, 3):
        px[x, 5] = (0, 0, 0, 0)
        px[x, 6] = (200, 10, 10, 40)  # below the threshold: transparent too
    holes.save(d + "pil-rgba.png")
    tp = rgba.convert("P")
    tp.info["transparency"] = 3
    tp.save(d + "pil-p8-trns.png", transparency=3)
    grey16 = Image.new("I;16", (17, 5))
    grey16.putdata([(x * 4099 + 7) % 65536 & 0xFF00 for x in range(17 * 5)])
    grey16.save(d + "pil-grey16.png")


main()
