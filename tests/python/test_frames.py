"""Every frame: the iterator against one-frame reads of the same file (the
library's canvas and its raw frames), info against Pillow, errors."""
import concurrent.futures
import io

import numpy as np
import pytest
from PIL import Image

import ruvgif
from conftest import clean_files, corpus_params, corpus_path, manifest_rows

def animated_files():
    names = []
    for name in clean_files():
        with Image.open(corpus_path(name)) as im:
            if getattr(im, "n_frames", 1) > 1:
                names.append(name)
    return names


@pytest.mark.parametrize("name", corpus_params(animated_files()))
def test_iterated_frames_equal_single_frame_reads(name):
    path = corpus_path(name)
    data = path.read_bytes()
    frames = list(ruvgif.frames(data))
    facts = ruvgif.info(path)
    assert len(frames) == facts["frames"]
    for k in sorted({0, 1, len(frames) // 2, len(frames) - 1}):
        frame = frames[k]
        assert frame.index == k
        np.testing.assert_array_equal(frame.rgba, ruvgif.read_rgba(data, k))
        image = ruvgif.read(data, k)
        np.testing.assert_array_equal(frame.indices, image.indices)
        np.testing.assert_array_equal(frame.palette, image.palette)
        assert frame.transparent == image.transparent
        left, top, width, height = frame.rect
        assert (width, height) == (image.width, image.height)
        listed = facts["frame_list"][k]
        assert (listed["left"], listed["top"], listed["delay"]) == (left, top, frame.delay)
        assert frame.rgba.shape == (facts["screen"][1], facts["screen"][0], 4)


@pytest.mark.parametrize("name", corpus_params(clean_files()))
def test_the_first_canvas_is_the_first_image_in_colour(name):
    path = corpus_path(name)
    image = ruvgif.read(path)
    facts = ruvgif.info(path)
    first = facts["frame_list"][0]
    if [first["left"], first["top"], image.width, image.height] != [0, 0] + facts["screen"]:
        pytest.skip("the first image does not cover the screen")
    want = np.dstack([image.palette[image.indices],
                      np.full(image.indices.shape, 255, np.uint8)])
    if image.transparent is not None:
        want[image.indices == image.transparent] = 0
    rgba = ruvgif.read_rgba(path)
    seen = want[..., 3] == 255
    np.testing.assert_array_equal(rgba[..., 3], want[..., 3])
    np.testing.assert_array_equal(rgba[seen], want[seen])


@pytest.mark.parametrize("name", corpus_params(animated_files()))
def test_info_agrees_with_pillow(name):
    path = corpus_path(name)
    facts = ruvgif.info(path)
    with Image.open(path) as im:
        assert facts["frames"] == im.n_frames
        assert list(im.size) == facts["screen"]
        assert facts["loop"] == im.info.get("loop")
        assert facts["frame_list"][0]["delay"] == im.info.get("duration", 0)


@pytest.mark.parametrize("name", corpus_params([n for n, _ in manifest_rows()]))
def test_every_corpus_file_gives_its_frames_or_raises_error(name):
    path = corpus_path(name)
    try:
        count = ruvgif.info(path)["frames"]
        frames = list(ruvgif.frames(path))
    except ruvgif.Error as error:
        assert error.name is not None
    else:
        assert len(frames) == count


@pytest.fixture(scope="module")
def fire():
    path = corpus_path("giflib/fire.gif")
    if not path.is_file():
        pytest.skip(f"no corpus file {path}")
    return path


def test_frames_give_what_was_asked_for(fire):
    only_rgba = next(ruvgif.frames(fire, indices=False))
    only_indices = next(ruvgif.frames(fire, rgba=False))
    assert only_rgba.indices is None and only_rgba.rgba.dtype == np.uint8
    assert only_indices.rgba is None and only_indices.indices.dtype == np.uint8
    with open(fire, "rb") as f:
        assert len(list(ruvgif.frames(f))) == len(list(ruvgif.frames(io.BytesIO(fire.read_bytes()))))


def test_a_frame_past_the_last_is_an_argument_error(fire):
    count = ruvgif.info(fire)["frames"]
    for read in (ruvgif.read, ruvgif.read_rgba):
        with pytest.raises(ruvgif.ArgumentError) as caught:
            read(fire, count)
        assert caught.value.name == "RUVERR_NO_IMAGE"


def test_the_pixel_limit_covers_the_canvas(fire):
    screen = ruvgif.info(fire)["screen"]
    pixels = screen[0] * screen[1]
    assert ruvgif.read_rgba(fire, max_pixels=pixels).shape[:2] == (screen[1], screen[0])
    for call in (lambda: ruvgif.read_rgba(fire, max_pixels=pixels - 1),
                 lambda: next(ruvgif.frames(fire, max_pixels=pixels - 1))):
        with pytest.raises(ruvgif.Error) as caught:
            call()
        assert caught.value.name == "QKERR_OBJECT_TOOLARGE"
    assert ruvgif.read_rgba(fire, max_pixels=None).shape[2] == 4


def test_threads_iterate_frames_in_parallel(fire):
    def canvases():
        return [f.rgba for f in ruvgif.frames(fire, indices=False)]
    expected = canvases()
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        for result in [pool.submit(canvases) for _ in range(16)]:
            for got, want in zip(result.result(), expected):
                np.testing.assert_array_equal(got, want)
