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
    "frames",
    "info",
    "read",
    "read_rgba",
    "write",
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
