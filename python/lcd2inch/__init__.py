"""lcd2inch: pictures, text and shapes on a 2-inch 240 x 320 ST7789 panel from Python.

    import lcd2inch
    with lcd2inch.Display(rotation=270) as display:      # kernel backend on a Pi, else emulated
        canvas = display.canvas()
        canvas.draw_text(10, 10, "Hello, panel", font=lcd2inch.FONT24, colour=lcd2inch.BLUE)
        display.show(canvas)                            # or a PIL image, a numpy array, bytes

Colours are 0xRRGGBB numbers, (r, g, b) tuples or the named colours below (the paint
library's own, so they come out exactly as in a C program).
"""

from ._paint import (
    FONT8,
    FONT12,
    FONT12CN,
    FONT16,
    FONT20,
    FONT24,
    FONT24CN,
    LINE_DOTTED,
    LINE_SOLID,
    MIRROR_HORIZONTAL,
    MIRROR_NONE,
    MIRROR_ORIGIN,
    MIRROR_VERTICAL,
    POINT_CENTERED,
    POINT_CORNER,
    HAS_MEDIA,
    Font,
    rgb565,
    set_verbose,
)
from ._canvas import Canvas

if HAS_MEDIA:
    from ._paint import TrueTypeFont
from ._display import BACKENDS, Display, board_model, default_backend, on_a_pi
from ._errors import Error

# The paint library's colours as 0xRRGGBB: each turns back into its RGB565 value exactly.
WHITE = 0xFFFFFF
BLACK = 0x000000
RED = 0xFF0000
GREEN = 0x00FF00
BLUE = 0x0000FF
YELLOW = 0xFFFF00
MAGENTA = 0xFF00FF
CYAN = 0x7BFFFF  # the library's cyan is 0x7FFF in RGB565

WIDTH = 240
HEIGHT = 320

__version__ = "0.1"

__all__ = [
    "BACKENDS", "BLACK", "BLUE", "CYAN", "Canvas", "Display", "Error", "FONT12", "FONT12CN", "FONT16",
    "FONT20", "FONT24", "FONT24CN", "FONT8", "Font", "HAS_MEDIA", "GREEN", "HEIGHT", "LINE_DOTTED", "LINE_SOLID",
    "MAGENTA", "MIRROR_HORIZONTAL", "MIRROR_NONE", "MIRROR_ORIGIN", "MIRROR_VERTICAL", "POINT_CENTERED",
    "POINT_CORNER", "RED", "WHITE", "WIDTH", "YELLOW", "board_model", "default_backend", "on_a_pi",
    "rgb565", "set_verbose",
]
