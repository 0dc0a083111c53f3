"""Writing animations: what Pillow and ruvgif read back is exactly the frames
given, with their delays and loop count; refused arguments."""
import io

import numpy as np
import pytest
from PIL import Image, ImageSequence

import ruvgif


def moving_square(count=6, size=(24, 32), colours=5):
    """Index frames of a square moving over a striped background."""
    rng = np.random.default_rng(7)
    palette = rng.integers(0, 256, size=(colours, 3), dtype=np.uint8)
    frames = []
    for k in range(count):
        f = np.zeros(size, np.uint8)
        f[:, ::4] = 1
        f[2 + k:8 + k, 3 + 2 * k:9 + 2 * k] = 2 + k % (colours - 2)
        frames.append(f)
    return frames, palette


def pillow_rgba_frames(data):
    with Image.open(io.BytesIO(data)) as im:
        loop = im.info.get("loop")
        out = [(np.asarray(f.convert("RGBA")).copy(), f.info.get("duration"))
               for f in ImageSequence.Iterator(im)]
    return out, loop


def opaque(frame, palette):
    rgb = palette[frame]
    return np.dstack([rgb, np.full(frame.shape, 255, np.uint8)])


@pytest.mark.parametrize("optimize", [False, True])
@pytest.mark.parametrize("loop", [0, 3, None])
def test_index_frames_read_back_by_pillow(optimize, loop):
    frames, palette = moving_square()
    delays = [40, 50, 60, 70, 80, 90]
    data = ruvgif.encode_animation(frames, delays, loop=loop, optimize=optimize, palette=palette)
    got, got_loop = pillow_rgba_frames(data)
    assert len(got) == len(frames)
    for (rgba, duration), frame, delay in zip(got, frames, delays):
        np.testing.assert_array_equal(rgba, opaque(frame, palette))
        assert duration == delay
    assert got_loop == loop


def test_optimize_makes_a_smaller_file():
    frames, palette = moving_square(count=10)
    whole = ruvgif.encode_animation(frames, 40, optimize=False, palette=palette)
    small = ruvgif.encode_animation(frames, 40, optimize=True, palette=palette)
    assert len(small) < len(whole)


def test_rgba_frames_with_transparency_are_kept_exactly():
    frames, palette = moving_square(count=4)
    rgba = []
    for f in frames:
        pixels = opaque(f, palette)
        pixels[f == 0] = 0  # the background is see-through
        rgba.append(pixels)
    data = ruvgif.encode_animation(rgba, 100)
    got, _ = pillow_rgba_frames(data)
    for (frame, _), want in zip(got, rgba):
        np.testing.assert_array_equal(frame[..., 3], want[..., 3])
        shown = want[..., 3] == 255
        np.testing.assert_array_equal(frame[shown], want[shown])


def test_frames_of_a_read_write_back(tmp_path):
    frames, palette = moving_square(count=3)
    path = tmp_path / "a.gif"
    ruvgif.write_animation(path, [(f, palette) for f in frames], 100)
    images = [ruvgif.read(path)]
    assert ruvgif.encode_animation(images, 100) == ruvgif.encode_animation([frames[0]], 100,
                                                                           palette=palette)


@pytest.mark.parametrize("optimize", [False, True])
def test_ruvgif_reads_back_every_frame(optimize):
    frames, palette = moving_square()
    data = ruvgif.encode_animation(frames, 20, loop=0, optimize=optimize, palette=palette)
    got = list(ruvgif.frames(data))
    assert [f.delay for f in got] == [20] * len(frames)
    for f, want in zip(got, frames):
        np.testing.assert_array_equal(f.rgba, opaque(want, palette))
    assert ruvgif.info(data)["loop"] == 0


@pytest.mark.parametrize("args, kwargs", [
    (([], 10), {}),
    (([np.zeros((2, 2), np.uint8)] * 2, [10]), {"palette": [[0, 0, 0]]}),
    (([np.zeros((2, 2), np.uint8)], 10), {}),                       # no palette
    (([np.zeros((2, 2), np.uint8)], -5), {"palette": [[0, 0, 0]]}),
    (([np.zeros((2, 2), np.uint8)], 10), {"palette": [[0, 0, 0]], "disposal": 4}),
    (([np.zeros((2, 2), np.uint8)], 10), {"palette": [[0, 0, 0]], "loop": -1}),
    (([np.stack([np.arange(300) % 256, np.arange(300) // 256, np.zeros(300)], 1)
       .astype(np.uint8).reshape(1, 300, 3)], 10), {}),           # 300 colours
])
def test_refused_animations(args, kwargs):
    with pytest.raises(ruvgif.ArgumentError):
        ruvgif.encode_animation(*args, **kwargs)
