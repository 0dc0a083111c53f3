"""Reading: every clean corpus file as Pillow reads its first frame, every
kind of source, the errors and their codes, the pixel limit, threads."""
import concurrent.futures
import io
import os

import numpy as np
import pytest
from PIL import Image

import ruvgif
from conftest import clean_files, corpus_params, corpus_path, manifest_rows

TREES = "giflib/treescap.gif"


def pillow_first_frame(path):
    """Pillow's first frame, cropped to the image's own rectangle (Pillow
    gives the whole screen), and its palette as (n, 3)."""
    with Image.open(path) as im:
        left, top, right, bottom = im.tile[0][1]
        im.load()
        pixels = np.asarray(im)[top:bottom, left:right]
        palette = np.array(im.getpalette() or [], dtype=np.uint8).reshape(-1, 3)
        return im.mode, pixels, palette


@pytest.mark.parametrize("name", corpus_params(clean_files()))
def test_clean_corpus_reads_as_pillow_first_frame(name):
    path = corpus_path(name)
    image = ruvgif.read(path)
    mode, pixels, palette = pillow_first_frame(path)
    assert image.indices.shape == (image.height, image.width) == pixels.shape
    used = np.unique(image.indices)
    if mode == "P":
        np.testing.assert_array_equal(image.indices, pixels)
        np.testing.assert_array_equal(image.palette[used], palette[used])
    else:  # Pillow opens a grey table as L: the pixels are the grey levels
        np.testing.assert_array_equal(image.palette[image.indices][..., 0], pixels)
    assert image.version == path.read_bytes()[:6].decode()


@pytest.mark.parametrize("name", corpus_params([n for n, mark in manifest_rows() if mark]))
def test_odd_corpus_files_read_or_raise_error(name):
    try:
        image = ruvgif.read(corpus_path(name))
    except ruvgif.Error as error:
        assert error.name is not None
    else:
        assert image.indices.shape == (image.height, image.width)


@pytest.fixture(scope="module")
def trees():
    path = corpus_path(TREES)
    if not path.is_file():
        pytest.skip(f"no corpus file {path}")
    return path


def test_every_source_kind_reads_the_same(trees):
    data = trees.read_bytes()
    expected = ruvgif.read(str(trees))
    sources = [trees, os.fsencode(trees).decode(), data, bytearray(data), memoryview(data),
               np.frombuffer(data, np.uint8), io.BytesIO(data), open(trees, "rb")]
    for source in sources:
        image = ruvgif.read(source)
        np.testing.assert_array_equal(image.indices, expected.indices)
        np.testing.assert_array_equal(image.palette, expected.palette)
    sources[-1].close()


def test_8_bit_indices_are_a_flipped_view_of_the_padded_rows():
    path = corpus_path("giflib/fire.gif")  # 30 pixels wide: rows padded to 32 bytes
    if not path.is_file():
        pytest.skip(f"no corpus file {path}")
    image = ruvgif.read(path)
    assert image.indices.strides == (-32, 1)  # the decoder's own rows, not a copy
    assert image.indices.base.shape == (60, 32)
    with Image.open(path) as im:
        np.testing.assert_array_equal(image.indices, np.asarray(im))
    image.indices[0, 0] = 7  # a plain, writable array
    assert image.indices[0, 0] == 7


@pytest.mark.parametrize("source, name, cls", [
    (b"not a gif at all", "RUVERR_NOT_GIF", ruvgif.Error),
    (b"", "RUVERR_NOT_GIF", ruvgif.Error),
    (b"GIF89a", None, ruvgif.Error),
])
def test_bad_data_raise_error_with_code(source, name, cls):
    with pytest.raises(cls) as caught:
        ruvgif.read(source)
    error = caught.value
    assert isinstance(error, OSError)
    assert isinstance(error.code, int) and error.code != 0
    if name is not None:
        assert error.name == name
    assert error.name in str(error)


def test_errors_of_the_file_system_are_the_usual_oserrors(tmp_path):
    with pytest.raises(FileNotFoundError):
        ruvgif.read(tmp_path / "missing.gif")
    with pytest.raises(IsADirectoryError):
        ruvgif.read(tmp_path)


def test_a_fifo_is_refused_without_blocking(tmp_path):
    fifo = tmp_path / "pipe.gif"
    os.mkfifo(fifo)
    with pytest.raises(ValueError) as caught:
        ruvgif.read(fifo)
    assert isinstance(caught.value, ruvgif.ArgumentError)
    assert "regular file" in str(caught.value)


def test_wrong_source_types(trees):
    with pytest.raises(TypeError):
        ruvgif.read(42)
    with open(trees, "r", encoding="latin-1") as text:
        with pytest.raises(TypeError):
            ruvgif.read(text)


def test_pixel_limit(trees):
    image = ruvgif.read(trees)
    pixels = image.width * image.height
    assert ruvgif.read(trees, max_pixels=pixels).width == image.width
    with pytest.raises(ruvgif.Error) as caught:
        ruvgif.read(trees, max_pixels=pixels - 1)
    assert caught.value.name == "QKERR_OBJECT_TOOLARGE"
    assert "max_pixels" in str(caught.value)


def test_a_huge_screen_is_refused_before_allocating():
    # A 65535 x 65535 image descriptor in a 40-byte file.
    data = (b"GIF89a\xff\xff\xff\xff\x00\x00\x00" b",\x00\x00\x00\x00\xff\xff\xff\xff\x00"
            b"\x08\x02\x4c\x01\x00;")
    with pytest.raises(ruvgif.Error) as caught:
        ruvgif.read(data)
    assert caught.value.name == "QKERR_OBJECT_TOOLARGE"


def test_threads_decode_in_parallel_with_the_same_results():
    names = [n for n in clean_files() if corpus_path(n).stat().st_size > 10000][:16]
    if not names:
        pytest.skip("no corpus")
    expected = {n: ruvgif.read(corpus_path(n)).indices for n in names}
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        jobs = [(n, pool.submit(ruvgif.read, corpus_path(n))) for n in names * 4]
        for name, job in jobs:
            np.testing.assert_array_equal(job.result().indices, expected[name])


def test_arrays_keep_their_pixels_while_freed_buffers_are_reused():
    rng = np.random.default_rng(3)
    palette = rng.integers(0, 256, size=(256, 3), dtype=np.uint8)
    first, second = (rng.integers(0, 256, size=(1100, 1030), dtype=np.uint8) for _ in range(2))
    kept = ruvgif.read(ruvgif.encode(first, palette))
    data = ruvgif.encode(second, palette)
    for _ in range(4):  # each result dropped at once: its buffer is given out again
        np.testing.assert_array_equal(ruvgif.read(data).indices, second)
    np.testing.assert_array_equal(kept.indices, first)


def test_a_cut_file_reads_what_it_holds_and_says_truncated():
    rng = np.random.default_rng(5)
    indices = rng.integers(0, 256, size=(50, 60), dtype=np.uint8)
    data = ruvgif.encode(indices, rng.integers(0, 256, size=(256, 3), dtype=np.uint8))
    assert not ruvgif.read(data).truncated
    cut = ruvgif.read(data[:len(data) // 2])
    assert cut.truncated
    rows = np.flatnonzero((cut.indices == indices).all(axis=1))
    assert len(rows) > 10 and rows[0] == 0  # the top rows arrived whole
    assert ruvgif.info(data[:len(data) // 2])["truncated"]
    assert [f.truncated for f in ruvgif.frames(data[:len(data) // 2])] == [True]
