"""The canvas: the paint library's drawing on a buffer of RGB565 pixels."""

import os

from . import _paint, _pictures
from ._errors import Error


class Canvas(_paint.Canvas):
    """A canvas of width x height RGB565 pixels (the buffer's own sides, high byte first, as
    the panel takes them), drawn on through a rotation and a mirror, as the paint library's
    Paint_NewImage makes one: Canvas(240, 320, rotation=270) is the panel in landscape,
    320 x 240. Every drawing call is the C library's, so the pixels are the C program's.

    The canvas exports its buffer: memoryview(canvas) and numpy.frombuffer(canvas, ">u2")
    are views of its bytes, not copies.
    """

    def paste(self, picture, x=0, y=0):
        """Place a picture (a PIL image of any mode, a numpy H x W x 3 uint8 or H x W uint16
        RGB565 array, a bytes-like RGB565 frame as large as the canvas, or another Canvas)
        with its top-left corner at (x, y); what lies beyond the canvas is left out. Returns
        the rectangle of the buffer it covered, (x0, y0, x1, y1) with exclusive ends, or None."""
        return _pictures.paste(self, picture, x, y)

    def load_bmp(self, path, x=0, y=0):
        """Draw an uncompressed 1-, 4- or 24-bit BMP file with its top-left corner at (x, y),
        through the library's reader for its bit count."""
        path = os.fspath(path)
        with open(path, "rb") as f:  # FileNotFoundError, PermissionError, IsADirectoryError
            header = f.read(30)
        if len(header) < 30:
            raise ValueError(f"{path}: not a BMP file: it ends inside its headers")
        bits = int.from_bytes(header[28:30], "little")
        if bits not in (1, 4, 24):
            raise ValueError(f"{path}: a {bits}-bit BMP file; the readers take 1, 4 or 24 bits a pixel")
        code = self._load_bmp(path, x, y, bits)
        if code != 0:
            reason = _paint.bmp_reason(code)
            if code == 5:
                raise MemoryError(f"{path}: {reason}")
            if code == 1:
                raise Error(f"{path}: {reason}")
            raise ValueError(f"{path}: {reason}")

    def to_pil(self):
        """The canvas as a PIL image (mode RGB, its logical size, each part widened as the
        panel's glass shows it)."""
        from PIL import Image

        return Image.frombytes("RGB", (self.width, self.height), self._logical(True))

    def tobytes(self):
        """A copy of the buffer: RGB565, high byte first, rows of the buffer top first."""
        return bytes(memoryview(self))

    def __repr__(self):
        return (
            f"lcd2inch.Canvas({self.buffer_width}, {self.buffer_height}, rotation={self.rotation}, "
            f"mirror={self.mirror})"
        )
