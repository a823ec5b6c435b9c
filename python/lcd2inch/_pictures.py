"""Pictures of every kind the package takes, placed into a canvas."""

from . import _paint


def _numpy_source(array):
    import numpy

    array = numpy.asarray(array)
    if array.ndim == 3 and array.shape[2] == 3 and array.dtype == numpy.uint8:
        kind = _paint.PIXELS_RGB888
    elif array.ndim == 2 and array.dtype.kind == "u" and array.dtype.itemsize == 2:
        # RGB565 values in whatever byte order the array's type says.
        big = array.dtype.byteorder == ">" or (array.dtype.byteorder == "=" and numpy.little_endian is False)
        kind = _paint.PIXELS_RGB565_BIG if big else _paint.PIXELS_RGB565_LITTLE
    else:
        raise ValueError(
            "a numpy picture is H x W x 3 uint8 (RGB) or H x W uint16 (RGB565), not "
            f"{' x '.join(map(str, array.shape))} {array.dtype}"
        )
    array = numpy.ascontiguousarray(array)
    return array, array.shape[1], array.shape[0], kind


def source(picture, width, height):
    """(buffer, width, height, pixel format) of a picture; width and height are the canvas's,
    which a bytes-like RGB565 picture must fill."""
    if isinstance(picture, _paint.Canvas):
        return picture._logical(False), picture.width, picture.height, _paint.PIXELS_RGB565_LITTLE
    if _is_pil(picture):
        # A PIL image of any mode: converted as Pillow converts it to RGB (alpha dropped).
        if picture.mode not in _FOUR_BYTES:
            picture = picture.convert("RGB")
        w, h = picture.size
        return picture.tobytes("raw", "RGBX"), w, h, _paint.PIXELS_RGBX8888
    if hasattr(picture, "__array_interface__") and hasattr(picture, "dtype"):
        return _numpy_source(picture)
    try:
        view = memoryview(picture)
    except TypeError:
        raise TypeError(
            "a picture is a PIL image, a numpy array, a bytes-like RGB565 buffer or a Canvas, not "
            f"{type(picture).__name__}"
        ) from None
    if view.nbytes != width * height * 2:
        raise ValueError(
            f"a bytes-like picture is a whole {width} x {height} frame of RGB565, high byte first: "
            f"{width * height * 2} bytes, not {view.nbytes}"
        )
    return view.cast("B"), width, height, _paint.PIXELS_RGB565_BIG


# Pillow keeps these as four bytes a pixel, red, green and blue first, one row apart from
# another: read where they lie.
_FOUR_BYTES = ("RGB", "RGBA", "RGBX")


def _is_pil(picture):
    return hasattr(picture, "mode") and hasattr(picture, "size") and hasattr(picture, "convert")


def _rows(picture):
    """The address of a Pillow image's row pointers, where this Pillow tells it; else None."""
    try:
        picture.load()
        return dict(picture.im.unsafe_ptrs)["image"]
    except (AttributeError, KeyError, TypeError, ValueError):
        return None


def paste(canvas, picture, x=0, y=0):
    """Place a picture with its top-left corner at (x, y); returns the buffer rectangle it
    covered (x0, y0, x1, y1, ends exclusive), or None when none of it lies on the canvas."""
    if x < 0 or y < 0:
        raise ValueError(f"x and y lie in 0 to 65535, not ({x}, {y})")
    if _is_pil(picture):
        if picture.mode not in _FOUR_BYTES:
            picture = picture.convert("RGB")
        rows = _rows(picture)
        if rows:
            w, h = picture.size
            return canvas._paste_rows(rows, w, h, x, y)
    data, w, h, kind = source(picture, canvas.width, canvas.height)
    return canvas._paste(data, w, h, x, y, kind)
