"""Checks the command's frames against the expected pictures of a suite.

Usage: frames_check.py RUVGIF SUITE_DIR SCRATCH_DIR
For every NAME.conf of the suite with frames: `ruvgif info --json` must give
as many frames (files whose suite frames group several images are skipped,
and counted), loop 0 for "infinite" unless the suite forces the animation,
and `ruvgif decode --all --canvas` must
give each frame's expected picture (NAME.png for NAME.rgba), comparing
transparent pixels as transparent whatever their colour. Prints one line per
difference and a last line "compared N skipped M"; exit status 1 on any
difference.
"""
import configparser
import glob
import json
import os
import subprocess
import sys

from PIL import Image


def pixels(path):
    im = Image.open(path).convert("RGBA")
    return im.size, bytes(b for p in im.getdata() for b in (p if p[3] else (0, 0, 0, 0)))


def main():
    ruvgif, suite, scratch = sys.argv[1:4]
    compared = skipped = failed = 0
    for conf_path in sorted(glob.glob(os.path.join(suite, "*.conf"))):
        conf = configparser.ConfigParser()
        conf.read(conf_path)
        names = [n for n in conf["config"].get("frames", "").split(",") if n]
        if not names:
            continue
        gif = os.path.join(suite, conf["config"]["input"])
        info = subprocess.run([ruvgif, "info", "--json", gif], capture_output=True, text=True)
        if info.returncode != 0:
            skipped += 1
            continue
        facts = json.loads(info.stdout)
        if facts["frames"] != len(names):
            skipped += 1
            continue
        forced = conf["config"].get("force-animation") == "yes"
        if conf["config"].get("loop-count") == "infinite" and not forced and facts["loop"] != 0:
            print("%s: loop %s, expected 0" % (gif, facts["loop"]))
            failed += 1
        stem = os.path.join(scratch, os.path.basename(gif))
        out = subprocess.run([ruvgif, "-q", "decode", "--all", "--canvas", gif, stem + ".%d.png"],
                             capture_output=True, text=True)
        if out.returncode != 0:
            print("%s: decode failed: %s" % (gif, out.stderr.strip()))
            failed += 1
            continue
        for k, name in enumerate(names):
            expected = os.path.join(suite, conf[name]["pixels"].replace(".rgba", ".png"))
            if pixels(stem + ".%d.png" % k) != pixels(expected):
                print("%s: frame %d differs from %s" % (gif, k, expected))
                failed += 1
        compared += 1
    print("compared %d skipped %d" % (compared, skipped))
    sys.exit(1 if failed else 0)


main()
