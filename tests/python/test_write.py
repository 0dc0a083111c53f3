"""Writing: round trips through bytes, files and file objects at every
depth, what Pillow reads of it, refused arguments, and files written only
where they were asked for."""
import io
import os

import numpy as np
import pytest
from PIL import Image

import ruvgif


def picture(height, width, colours, seed=0):
    rng = np.random.default_rng(seed)
    indices = rng.integers(0, colours, size=(height, width), dtype=np.uint8)
    palette = rng.integers(0, 256, size=(colours, 3), dtype=np.uint8)
    return indices, palette


@pytest.mark.parametrize("height, width, colours, interlace, transparent, version", [
    (1, 1, 1, False, None, None),
    (7, 3, 2, False, None, None),         # 1 bit, rows padded
    (9, 33, 3, True, None, "GIF89a"),     # a 4-bit table for 3 colours
    (16, 31, 16, False, 5, None),         # transparency makes GIF89a
    (10, 17, 17, True, None, "GIF87a"),   # 17 colours need 8 bits
    (64, 65, 256, False, 255, "89a"),
    (0, 5, 2, False, None, None),         # no pixels
])
def test_round_trip(height, width, colours, interlace, transparent, version):
    indices, palette = picture(height, width, colours)
    data = ruvgif.encode(indices, palette, transparent=transparent, interlace=interlace,
                         version=version)
    image = ruvgif.read(data)
    np.testing.assert_array_equal(image.indices, indices)
    np.testing.assert_array_equal(image.palette[:colours], palette)
    assert image.transparent == transparent
    assert image.interlaced == (interlace and height > 0)
    gif89a = transparent is not None or (version or "").endswith("89a")
    assert image.version == ("GIF89a" if gif89a else "GIF87a")


@pytest.mark.parametrize("colours", [2, 16, 256])
def test_pillow_reads_what_is_written(colours):
    indices, palette = picture(37, 41, colours, seed=colours)
    with Image.open(io.BytesIO(ruvgif.encode(indices, palette, interlace=True))) as im:
        np.testing.assert_array_equal(np.asarray(im), indices)
        np.testing.assert_array_equal(
            np.array(im.getpalette(), np.uint8).reshape(-1, 3)[:colours], palette)


def test_paths_file_objects_and_bytes_hold_the_same(tmp_path):
    indices, palette = picture(20, 30, 16)
    data = ruvgif.encode(indices, palette)
    ruvgif.write(tmp_path / "a.gif", indices, palette)
    ruvgif.write(str(tmp_path / "b.gif"), indices, palette)
    buffer = io.BytesIO()
    ruvgif.write(buffer, indices, palette)
    assert (tmp_path / "a.gif").read_bytes() == data
    assert (tmp_path / "b.gif").read_bytes() == data
    assert buffer.getvalue() == data


def test_any_layout_of_indices_is_taken():
    indices, palette = picture(12, 20, 200)
    wide = np.zeros((12, 40), np.uint8)
    wide[:, ::2] = indices
    for layout in (indices[::-1][::-1], np.asfortranarray(indices), wide[:, ::2],
                   indices.astype(np.int64), indices.tolist()):
        np.testing.assert_array_equal(ruvgif.read(ruvgif.encode(layout, palette)).indices,
                                      indices)
    flat = palette.reshape(-1).tolist()  # Pillow's flat palette
    np.testing.assert_array_equal(ruvgif.read(ruvgif.encode(indices, flat)).palette[:200],
                                  palette)


def test_a_read_image_writes_back_unchanged(tmp_path):
    indices, palette = picture(25, 29, 256)
    image = ruvgif.read(ruvgif.encode(indices, palette, transparent=3, interlace=True))
    again = ruvgif.encode(image.indices, image.palette, image.transparent, image.interlaced,
                          image.version)
    assert ruvgif.read(again).indices.tobytes() == image.indices.tobytes()


@pytest.mark.parametrize("change", [
    {"indices": np.zeros((2, 2, 2), np.uint8)},
    {"indices": np.zeros((2, 2), np.float32)},
    {"indices": np.full((2, 2), 300)},
    {"indices": np.full((2, 2), -1)},
    {"indices": np.full((2, 2), 4, np.uint8)},   # past the 4 colours
    {"palette": np.zeros((0, 3), np.uint8)},
    {"palette": np.zeros((257, 3), np.uint8)},
    {"palette": np.zeros((4, 4), np.uint8)},
    {"palette": np.full((4, 3), 256)},
    {"transparent": 256},
    {"transparent": -1},
    {"transparent": True},
    {"version": "GIF88a"},
    {"version": "GIF87a", "transparent": 1},
])
def test_refused_arguments(change, tmp_path):
    args = {"indices": np.zeros((2, 2), np.uint8), "palette": np.zeros((4, 3), np.uint8)}
    args.update(change)
    target = tmp_path / "untouched.gif"
    target.write_bytes(b"old")
    with pytest.raises(ValueError) as caught:
        ruvgif.write(target, **args)
    assert isinstance(caught.value, ruvgif.ArgumentError)
    assert caught.value.name == "QKERR_ILLEGAL_PARAMETER"
    assert target.read_bytes() == b"old"


def test_the_transparent_index_may_lie_past_the_palette():
    indices = np.array([[0, 1], [2, 3]], np.uint8)
    image = ruvgif.read(ruvgif.encode(indices, np.zeros((3, 3), np.uint8), transparent=3))
    np.testing.assert_array_equal(image.indices, indices)
    assert image.transparent == 3


def test_a_shorter_file_replaces_a_longer_one(tmp_path):
    target = tmp_path / "out.gif"
    target.write_bytes(b"x" * 100000)
    indices, palette = picture(4, 4, 2)
    ruvgif.write(target, indices, palette)
    assert target.read_bytes() == ruvgif.encode(indices, palette)


def test_no_write_through_a_link_or_into_a_fifo(tmp_path):
    indices, palette = picture(4, 4, 2)
    victim = tmp_path / "victim"
    victim.write_bytes(b"keep")
    link = tmp_path / "link.gif"
    link.symlink_to(victim)
    with pytest.raises(ruvgif.ArgumentError, match="symbolic link"):
        ruvgif.write(link, indices, palette)
    assert victim.read_bytes() == b"keep"
    fifo = tmp_path / "fifo.gif"
    os.mkfifo(fifo)
    with pytest.raises(OSError):  # no reader: refused at once, never blocking
        ruvgif.write(fifo, indices, palette)
