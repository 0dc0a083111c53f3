"""Side-by-side timings of the ruvgif package against Pillow and imageio, in
one process, reported as ratios (peer time / ruvgif time: above 1 means
ruvgif is faster).

    python3 bench/python_bench.py [BENCH_DIR]     (default /tmp/bench-gifs)

BENCH_DIR is what ../shared/bench/make-bench-corpus.sh makes: still images
in BENCH_DIR/*.gif, two animations in BENCH_DIR/anim/. Every input is read
into memory first, so no disk time is measured. Each figure is the best of
a few runs.
"""
import concurrent.futures
import io
import math
import os
import pathlib
import sys
import time

import imageio
from PIL import Image, ImageSequence

import ruvgif

REPEATS = int(os.environ.get("RUVGIF_BENCH_REPEATS", "3"))
THREADS = 8


def best(fn, repeats=REPEATS):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values))


def pillow_decode(data):
    with Image.open(io.BytesIO(data)) as im:
        im.load()


def pillow_frames(data):
    with Image.open(io.BytesIO(data)) as im:
        for frame in ImageSequence.Iterator(im):
            frame.load()


def ruvgif_frames(data):
    for _ in ruvgif.frames(data, indices=False):
        pass


def pillow_encode(im):
    im.save(io.BytesIO(), "GIF")


def row(name, ours, peers):
    ratios = "  ".join(f"{peer}/ruvgif {t / ours:6.2f}" for peer, t in peers.items())
    print(f"{name:28s} ruvgif {ours * 1000:8.2f} ms  {ratios}")
    return {peer: t / ours for peer, t in peers.items()}


def decode_stills(stills):
    print("== decode, still images (Pillow Image.open().load(), imageio.imread)")
    ratios = {"pillow": [], "imageio": []}
    for path, data in stills:
        ours = best(lambda: ruvgif.read(data))
        peers = {"pillow": best(lambda: pillow_decode(data)),
                 "imageio": best(lambda: imageio.imread(data, format="GIF-PIL"))}
        for peer, r in row(path.name, ours, peers).items():
            ratios[peer].append(r)
    return ratios


def decode_animations(animations):
    print("== decode, every frame as the composited RGBA canvas"
          " (Pillow ImageSequence, imageio.mimread)")
    ratios = {"pillow": [], "imageio": []}
    for path, data in animations:
        ours = best(lambda: ruvgif_frames(data))
        peers = {"pillow": best(lambda: pillow_frames(data)),
                 "imageio": best(lambda: imageio.mimread(data, format="GIF-PIL",
                                                         memtest=False))}
        for peer, r in row(path.name, ours, peers).items():
            ratios[peer].append(r)
    return ratios


def encode_stills(stills):
    print("== encode, still images (Pillow save)")
    ratios = {"pillow": []}
    for path, data in stills:
        image = ruvgif.read(data)
        indices = image.indices.copy()  # the same C-contiguous rows for both
        palette = image.palette
        pil = Image.frombuffer("P", (image.width, image.height), indices, "raw", "P", 0, 1)
        pil.putpalette(palette.tobytes())
        ours = best(lambda: ruvgif.encode(indices, palette))
        peers = {"pillow": best(lambda: pillow_encode(pil))}
        ratios["pillow"].append(row(path.name, ours, peers)["pillow"])
    return ratios


def cpu_seconds():
    t = os.times()
    return t.user + t.system


def threads(stills):
    print(f"== decode, {THREADS} threads on different files against one thread")
    work = [data for _, data in stills] * THREADS

    def sequential():
        for d in work:
            ruvgif.read(d)

    def parallel():
        with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
            for _ in pool.map(ruvgif.read, work):
                pass

    one = best(sequential, repeats=2)
    start = cpu_seconds()
    many = best(parallel, repeats=2)
    cores = (cpu_seconds() - start) / 2 / many  # CPU seconds per wall second: cores in use
    print(f"{len(work)} decodes: one thread {one:.3f} s, {THREADS} threads {many:.3f} s,"
          f" speed-up {one / many:.2f}x, {cores:.1f} cores busy while {THREADS} threads ran")
    return one / many


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "/tmp/bench-gifs")
    stills = [(p, p.read_bytes()) for p in sorted(root.glob("*.gif"))]
    animations = [(p, p.read_bytes()) for p in sorted((root / "anim").glob("*.gif"))]
    if not stills:
        sys.exit(f"no GIFs in {root}: run ../shared/bench/make-bench-corpus.sh {root}")
    print(f"ruvgif {ruvgif.__version__}, Pillow {Image.__version__}, imageio {imageio.__version__},"
          f" {os.cpu_count()} CPUs, load {os.getloadavg()[0]:.2f}")
    summary = {}
    for name, ratios in (("decode", decode_stills(stills)),
                         ("encode", encode_stills(stills))):
        for peer, values in ratios.items():
            summary[f"{name} vs {peer}"] = geomean(values)
    if animations:
        try:
            for peer, values in decode_animations(animations).items():
                summary[f"animation decode vs {peer}"] = geomean(values)
        except ruvgif.Error as error:
            print(f"animations skipped: {error}")
    summary[f"{THREADS} threads vs 1"] = threads(stills)
    print("== geometric means (peer time / ruvgif time)")
    for name, value in summary.items():
        print(f"{name:30s} {value:6.2f}")


if __name__ == "__main__":
    main()
