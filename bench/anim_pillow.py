#!/usr/bin/python3
"""Pillow's side of the animation benchmark: reads the frames of the giflib
file that `RUVGIF_ANIM_BENCH_OUT=DIR ruvgif_bench --benchmark_filter=WriteAnim`
leaves in DIR, times Image.save(save_all=True) of them into memory (best of
a few runs), and prints its time and size beside the sizes of our files.
Usage: bench/anim_pillow.py DIR"""
import io
import os
import sys
import time

from PIL import Image, ImageSequence

directory = sys.argv[1]
source = Image.open(os.path.join(directory, 'giflib.gif'))
frames = [frame.copy() for frame in ImageSequence.Iterator(source)]
best = None
for _ in range(3):
    out = io.BytesIO()
    start = time.perf_counter()
    frames[0].save(out, format='GIF', save_all=True, append_images=frames[1:], duration=40, loop=0)
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
size = len(out.getvalue())
print(f'pillow_save_all_ms={best * 1e3:.1f} pillow_bytes={size}')
for name in ('ruvgif.gif', 'ruvgif-min.gif', 'giflib.gif'):
    ours = os.path.getsize(os.path.join(directory, name))
    print(f'{name}: {ours} bytes, {ours / size:.4f} of Pillow')
