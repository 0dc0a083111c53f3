"""Exact, fast GIF reading and writing with NumPy arrays.

    import ruvgif
    image = ruvgif.read("in.gif")            # .indices (h, w) uint8, .palette (n, 3) uint8
    rgba = ruvgif.read_rgba("anim.gif", 5)    # the screen after frame 5, (h, w, 4) uint8
    for frame in ruvgif.frames("anim.gif"):   # every frame once, in order
        print(frame.index, frame.rect, frame.delay)
    ruvgif.write("out.gif", image.indices, image.palette, transparent=image.transparent)
    data = ruvgif.encode(image.indices, image.palette, interlace=True)

Sources are paths, bytes-like objects or binary file objects; destinations
paths or binary file objects. Decoding and encoding release the GIL, so
threads decode in parallel. Failures raise ruvgif.Error (an OSError) with
.code and .name; refused arguments raise ruvgif.ArgumentError, which is
also a ValueError.
"""

import os
import stat

import numpy as np

from ._ruvgif import (
    DEFAULT_MAX_PIXELS,
    LIBRARY_VERSION,
    ArgumentError,
    Error,
    Frame,
    FrameIterator,
    Image,
    argument_error as _refuse,
    encode_frames as _encode_frames,
    encode_still as _encode_still,
    frames,
    info,
    read,
    read_rgba,
)

__all__ = [
    "DEFAULT_MAX_PIXELS",
    "LIBRARY_VERSION",
    "ArgumentError",
    "Error",
    "Frame",
    "FrameIterator",
    "Image",
    "encode",
    "encode_animation",
    "frames",
    "info",
    "read",
    "read_rgba",
    "write",
    "write_animation",
]

__version__ = LIBRARY_VERSION

_VERSIONS = {"87a": False, "89a": True, "gif87a": False, "gif89a": True, 87: False, 89: True}


def _index_array(indices, what="indices"):
    """indices as a 2-D uint8 array: other integer arrays are converted when
    every value fits, anything else is refused."""
    array = np.asarray(indices)
    if array.ndim != 2:
        raise _refuse(f"{what} must be 2-D (height, width), not of shape {array.shape}")
    if array.dtype == np.uint8:
        return array
    if array.dtype.kind not in "iub":
        raise _refuse(f"{what} must hold integers, not {array.dtype}")
    if array.size and (array.min() < 0 or array.max() > 255):
        raise _refuse(f"{what} must lie in 0 to 255")
    return array.astype(np.uint8)


def _palette_array(palette):
    """A colour table as an (n, 3) uint8 array; a flat sequence of 3n values
    is taken as Pillow gives it."""
    array = np.asarray(palette)
    if array.ndim == 1 and array.size % 3 == 0:
        array = array.reshape(-1, 3)
    if array.ndim != 2 or array.shape[1] != 3:
        raise _refuse(f"palette must be of shape (n, 3), not {array.shape}")
    if not 1 <= array.shape[0] <= 256:
        raise _refuse(f"palette holds {array.shape[0]} colours; a GIF table holds 1 to 256")
    if array.dtype != np.uint8:
        if array.dtype.kind not in "iub" or array.min() < 0 or array.max() > 255:
            raise _refuse("palette values must be integers in 0 to 255")
        array = array.astype(np.uint8)
    return np.ascontiguousarray(array)


def _gif89a(version, transparent):
    if version is None:
        return transparent is not None
    key = version.lower() if isinstance(version, str) else version
    if key not in _VERSIONS:
        raise _refuse(f"version must be 'GIF87a' or 'GIF89a', not {version!r}")
    if transparent is not None and not _VERSIONS[key]:
        raise _refuse("a transparent index needs GIF89a")
    return _VERSIONS[key]


def _transparent_index(transparent):
    if transparent is None:
        return None
    if isinstance(transparent, bool) or not isinstance(transparent, (int, np.integer)):
        raise _refuse(f"transparent must be an index or None, not {transparent!r}")
    if not 0 <= transparent <= 255:
        raise _refuse(f"transparent index {transparent} is outside 0 to 255")
    return int(transparent)


def encode(indices, palette, transparent=None, interlace=False, version=None):
    """The bytes of a GIF file of one image.

    indices: (height, width) colour indices, top row first (uint8, or any
    integer array whose values fit); palette: (n, 3) colours, 1 <= n <= 256,
    or a flat sequence of 3n values. Every index must be below n (or be the
    transparent index). The file holds the smallest colour table and code
    size (2, 16 or 256 entries) the palette needs. transparent: an index or
    None; interlace: store the rows in the four interlace passes; version:
    'GIF87a' or 'GIF89a' (default GIF87a, or GIF89a with a transparent index).
    """
    transparent = _transparent_index(transparent)
    gif89a = _gif89a(version, transparent)
    return _encode_still(_index_array(indices), _palette_array(palette), transparent,
                         bool(interlace), gif89a)


def _write_path(path, data):
    """Writes data to a regular file at path, created if missing: never
    through a symbolic link, never blocking on a FIFO or device. A failed
    write removes the file."""
    flags = os.O_WRONLY | os.O_CREAT | os.O_CLOEXEC | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY
    try:
        fd = os.open(path, flags, 0o666)
    except OSError as error:
        if error.errno == getattr(os, "ELOOP", 40) and os.path.islink(path):
            raise _refuse(f"{os.fsdecode(path)}: a symbolic link; ruvgif writes no file "
                          "through a link (pass the link's target)") from None
        raise
    try:
        st = os.fstat(fd)
        if not stat.S_ISREG(st.st_mode):
            raise _refuse(f"{os.fsdecode(path)}: not a regular file; pass an open binary file "
                          "object to write a pipe or device")
        try:
            os.ftruncate(fd, 0)
            view = memoryview(data)
            while view:
                view = view[os.write(fd, view):]
        except OSError:
            os.unlink(path)
            raise
    finally:
        os.close(fd)


def _write_to(dest, data):
    if isinstance(dest, (str, os.PathLike)):
        _write_path(dest, data)
    elif hasattr(dest, "write"):
        dest.write(data)
    else:
        raise TypeError("dest must be a path or a binary file object")


def write(dest, indices, palette, transparent=None, interlace=False, version=None):
    """Write one image as a GIF file to dest: a path or a binary file object.

    The arguments are those of encode(). The whole file is encoded before
    dest is touched, so a refused argument leaves dest as it was.
    """
    _write_to(dest, encode(indices, palette, transparent, interlace, version))


# Alpha below this makes a pixel of an RGBA frame transparent.
_ALPHA_THRESHOLD = 128
_MAX_DELAY_MS = 655350


def _from_colours(frame):
    """An RGB or RGBA frame with at most 256 colours as indices, palette and
    transparent index, converted exactly. Colour reduction is left to the
    caller (for example Pillow's quantize), as the library links no
    quantizer."""
    height, width, channels = frame.shape
    if channels == 4:
        opaque = frame[..., 3] >= _ALPHA_THRESHOLD
    else:
        opaque = np.ones((height, width), bool)
    rgb = frame[..., :3].astype(np.uint32)
    packed = rgb[..., 0] << 16 | rgb[..., 1] << 8 | rgb[..., 2]
    colours, inverse = np.unique(packed[opaque], return_inverse=True)
    transparent = len(colours) if not opaque.all() else None
    if len(colours) + (transparent is not None) > 256:
        also = " and transparency" if transparent is not None else ""
        raise _refuse(f"a frame holds {len(colours)} colours{also}; a GIF frame holds 256: "
                      "reduce them first (for example with Pillow's Image.quantize)")
    indices = np.full((height, width), transparent or 0, np.uint8)
    indices[opaque] = inverse
    palette = np.stack([colours >> 16, colours >> 8 & 255, colours & 255], axis=1)
    if transparent is not None:
        palette = np.vstack([palette, np.zeros((1, 3), palette.dtype)])
    if len(palette) == 0:
        palette = np.zeros((1, 3), np.uint8)
    return indices, palette.astype(np.uint8), transparent


def _animation_frame(item, palette, transparent):
    """(indices, palette, transparent, whether it came from colours) of one
    frame as the caller gave it."""
    if hasattr(item, "indices") and hasattr(item, "palette"):
        own = getattr(item, "transparent", None)
        return item.indices, item.palette, transparent if own is None else own, False
    if isinstance(item, tuple) and len(item) == 2:
        return item[0], item[1], transparent, False
    array = np.asarray(item)
    if array.ndim == 3 and array.shape[2] in (3, 4):
        if array.dtype != np.uint8:
            raise _refuse(f"RGB and RGBA frames must be uint8, not {array.dtype}")
        return (*_from_colours(array), True)
    if palette is None:
        raise _refuse("a frame of indices needs a palette: pass palette= or (indices, palette)")
    return array, palette, transparent, False


def _per_frame(value, count, what):
    values = list(value) if isinstance(value, (list, tuple, np.ndarray)) else [value] * count
    if len(values) != count:
        raise _refuse(f"{len(values)} {what} for {count} frames")
    return values


def _delay_units(ms):
    if isinstance(ms, bool) or not isinstance(ms, (int, float, np.integer, np.floating)):
        raise _refuse(f"a delay is a number of milliseconds, not {ms!r}")
    if not 0 <= ms <= _MAX_DELAY_MS:
        raise _refuse(f"a delay of {ms} ms is outside 0 to {_MAX_DELAY_MS}")
    return int(ms / 10 + 0.5)  # the file counts hundredths of a second


def _disposal(value):
    if value not in (0, 1, 2, 3):
        raise _refuse(f"disposal must be 0 to 3, not {value!r}")
    return int(value)


def encode_animation(frames, delays, loop=0, optimize=True, *, palette=None, transparent=None,
                     disposal=None):
    """The bytes of an animated GIF.

    frames: a sequence of frames, each one of
      - an (indices, palette) pair, or an object with .indices and .palette
        (and .transparent), such as what read() and frames() give;
      - a (height, width) index array, with the shared palette= given;
      - a (height, width, 3) RGB or (height, width, 4) RGBA uint8 array with
        at most 256 colours, converted exactly (alpha below 128 becomes the
        transparent index); more colours are refused, not reduced.
    Every frame is placed at the top left of a screen as large as the
    largest frame. delays: milliseconds, one number for every frame or one
    per frame (stored in hundredths of a second). loop: 0 repeats forever,
    n repeats n times, None plays once and writes no loop extension.
    optimize: the smallest colour tables and code sizes, and each frame
    written as the rectangle it changes (the file still shows exactly the
    frames given). transparent: the transparent index of index frames.
    disposal: 0 to 3, one for all frames or one per frame (default 0; 2 for
    RGBA frames with transparent pixels, so that what shows through is the
    background, not the frame before).
    """
    items = list(frames)
    if not items:
        raise _refuse("an animation needs at least one frame")
    if loop is not None and (isinstance(loop, bool) or not 0 <= loop <= 65535):
        raise _refuse(f"loop must be None or 0 to 65535, not {loop!r}")
    delays = _per_frame(delays, len(items), "delays")
    transparent = _transparent_index(transparent)
    if palette is not None:
        palette = _palette_array(palette)
    parsed = [_animation_frame(item, palette, transparent) for item in items]
    if disposal is None:
        see_through = any(rgba and index is not None for _, _, index, rgba in parsed)
        disposal = 2 if see_through else 0
    disposals = _per_frame(disposal, len(items), "disposal methods")
    prepared = []
    for (indices, colours, index, _), delay, method in zip(parsed, delays, disposals):
        prepared.append((_index_array(indices), _palette_array(colours),
                         _transparent_index(index), 0, 0, _delay_units(delay),
                         _disposal(method)))
    return _encode_frames(prepared, loop, bool(optimize))


def write_animation(dest, frames, delays, loop=0, optimize=True, *, palette=None,
                    transparent=None, disposal=None):
    """Write an animated GIF to dest (a path or a binary file object); the
    arguments are those of encode_animation()."""
    _write_to(dest, encode_animation(frames, delays, loop, optimize, palette=palette,
                                     transparent=transparent, disposal=disposal))
