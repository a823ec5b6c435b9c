"""The canvas: each drawing call against the C paint library's, pixel for pixel, and each
call's refusal."""

import datetime

import pytest

import lcd2inch
from conftest import reference

C = lcd2inch.rgb565

# (what Python draws, the same call of the C library), on one canvas after another.
CASES = [
    ("clear", lambda c: c.clear(lcd2inch.CYAN), [f"clear {0x7FFF}"]),
    ("clear_window", lambda c: c.clear_window(10, 20, 200, 60, colour=(255, 0, 0)), [f"window 10 20 200 60 {0xF800}"]),
    ("set_pixel", lambda c: c.set_pixel(5, 7, 0x123456), [f"pixel 5 7 {C(0x123456)}"]),
    ("point", lambda c: c.draw_point(50, 60, colour=lcd2inch.RED, size=4), ["point 50 60 0xF800 4 1"]),
    ("point_corner", lambda c: c.draw_point(50, 60, size=3, style=lcd2inch.POINT_CORNER), ["point 50 60 0 3 2"]),
    ("line", lambda c: c.draw_line(3, 4, 200, 150, colour=lcd2inch.BLUE, width=3), ["line 3 4 200 150 0x1F 0 3"]),
    ("dotted", lambda c: c.draw_line(0, 230, 239, 10, style=lcd2inch.LINE_DOTTED), ["line 0 230 239 10 0 1 1"]),
    ("rectangle", lambda c: c.draw_rectangle(20, 30, 120, 90, colour=lcd2inch.GREEN, width=2), ["rect 20 30 120 90 0x7E0 0 2"]),
    ("filled", lambda c: c.draw_rectangle(20, 30, 120, 90, fill=True), ["rect 20 30 120 90 0 1 1"]),
    ("circle", lambda c: c.draw_circle(120, 160, 70, colour=lcd2inch.MAGENTA, width=2), ["circle 120 160 70 0xF81F 0 2"]),
    ("disc", lambda c: c.draw_circle(120, 160, 70, fill=True), ["circle 120 160 70 0 1 1"]),
    ("char", lambda c: c.draw_char(30, 40, "A", font=lcd2inch.FONT24, background=lcd2inch.YELLOW), ["char 30 40 65 24 0xFFE0 0"]),
    ("text", lambda c: c.draw_text(5, 5, "Hello, panel é", font=lcd2inch.FONT20, colour=lcd2inch.RED),
     ["text 5 5 20 0xFFFF 0xF800 " + b"Hello, panel \x7f".hex()]),
    ("text_wraps", lambda c: c.draw_text(100, 200, "wrapping text " * 4, font=lcd2inch.FONT16, background=0),
     ["text 100 200 16 0 0 " + ("wrapping text " * 4).encode().hex()]),
    ("text_cn", lambda c: c.draw_text(10, 100, "你好abc", font=lcd2inch.FONT24CN, colour=lcd2inch.BLUE),
     ["text 10 100 124 0xFFFF 0x1F " + "你好abc".encode("gb2312").hex()]),
    ("number", lambda c: c.draw_number(0, 200, -1234567, font=lcd2inch.FONT12), ["number 0 200 -1234567 12 0xFFFF 0"]),
    ("time", lambda c: c.draw_time(10, 200, datetime.time(9, 5, 59), font=lcd2inch.FONT24, background=0),
     ["time 10 200 9 5 59 24 0 0"]),
    ("time_tuple", lambda c: c.draw_time(10, 200, (23, 59, 120)), ["time 10 200 23 59 120 16 0xFFFF 0"]),
]


@pytest.mark.parametrize("rotation", [0, 90, 180, 270])
@pytest.mark.parametrize("name,draw,calls", CASES, ids=[case[0] for case in CASES])
def test_drawing_is_the_c_librarys(name, draw, calls, rotation):
    canvas = lcd2inch.Canvas(240, 320, rotation=rotation)
    draw(canvas)
    assert bytes(canvas) == reference(calls, rotation=rotation)


@pytest.mark.parametrize("mirror", [1, 2, 3])
def test_mirrors_are_the_c_librarys(mirror):
    canvas = lcd2inch.Canvas(100, 60, rotation=90, mirror=mirror)
    canvas.draw_text(2, 2, "Mirror", font=lcd2inch.FONT16)
    canvas.draw_line(0, 0, 59, 99, colour=lcd2inch.RED)
    assert canvas.mirror == mirror
    assert bytes(canvas) == reference(["text 2 2 16 0xFFFF 0 " + b"Mirror".hex(), "line 0 0 59 99 0xF800 0 1"],
                                      width=100, height=60, rotation=90, mirror=mirror)


def test_draw_image_takes_raw_pixels_as_the_library_does(tmp_path):
    raw = bytes((i * 7) & 0xFF for i in range(30 * 20 * 2))
    (tmp_path / "raw").write_bytes(raw)
    canvas = lcd2inch.Canvas(240, 320, rotation=270)
    canvas.draw_image(raw, 15, 25, 30, 20)
    assert bytes(canvas) == reference([f"image 15 25 30 20 {tmp_path / 'raw'}"], rotation=270)
    with pytest.raises(ValueError, match="width x height x 2"):
        canvas.draw_image(raw[:-1], 0, 0, 30, 20)


def test_the_buffer_is_shared_not_copied():
    import numpy

    canvas = lcd2inch.Canvas(240, 320)
    view = numpy.frombuffer(canvas, dtype=">u2").reshape(320, 240)
    canvas.set_pixel(3, 2, lcd2inch.RED)
    assert view[2, 3] == 0xF800 and canvas.pixel(3, 2) == 0xF800
    memoryview(canvas)[0:2] = b"\x00\x1f"
    assert canvas.pixel(0, 0) == 0x001F


def test_sizes_rotation_and_mirror():
    canvas = lcd2inch.Canvas(240, 320, rotation=270)
    assert (canvas.width, canvas.height, canvas.buffer_width, canvas.buffer_height) == (320, 240, 240, 320)
    canvas.rotation = 180
    assert (canvas.width, canvas.height) == (240, 320)
    with pytest.raises(ValueError, match="rotation is 0, 90, 180 or 270"):
        canvas.rotation = 45
    with pytest.raises(ValueError, match="mirror"):
        canvas.mirror = 4
    with pytest.raises(ValueError, match="width"):
        lcd2inch.Canvas(0, 10)
    assert repr(canvas) == "lcd2inch.Canvas(240, 320, rotation=180, mirror=0)"


def test_to_pil_is_the_logical_picture_as_the_glass_shows_it():
    canvas = lcd2inch.Canvas(240, 320, rotation=90, background=lcd2inch.BLACK)
    canvas.set_pixel(0, 0, lcd2inch.CYAN)
    canvas.set_pixel(319, 239, (8, 4, 8))
    picture = canvas.to_pil()
    assert picture.size == (320, 240) and picture.mode == "RGB"
    assert picture.getpixel((0, 0)) == (0x7B, 0xFF, 0xFF)
    assert picture.getpixel((319, 239)) == (8, 4, 8)
    assert picture.getpixel((1, 0)) == (0, 0, 0)


# Each call's refusal: what the library would refuse (saying so and drawing nothing) is an
# exception with its reason; what Python cannot hand over is one too.
REFUSALS = [
    (lambda c: c.clear(0x1000000), ValueError, "0xRRGGBB"),
    (lambda c: c.clear((1, 2)), ValueError, r"\(r, g, b\)"),
    (lambda c: c.clear("red"), TypeError, "named colours"),
    (lambda c: c.clear_window(-1, 0, 5, 5), ValueError, "x0 must lie in 0 to 65535"),
    (lambda c: c.set_pixel(240, 0, 0), ValueError, "outside the 240 x 320 canvas"),
    (lambda c: c.pixel(0, 320), ValueError, "outside"),
    (lambda c: c.draw_point(241, 0), ValueError, "draw_point"),
    (lambda c: c.draw_point(1, 1, size=0), ValueError, "size lies in 1"),
    (lambda c: c.draw_point(1, 1, style=7), ValueError, "POINT_CENTERED"),
    (lambda c: c.draw_line(0, 0, 0, 321), ValueError, "draw_line"),
    (lambda c: c.draw_line(0, 0, 1, 1, style=3), ValueError, "LINE_SOLID"),
    (lambda c: c.draw_rectangle(0, 0, 300, 10), ValueError, "draw_rectangle"),
    (lambda c: c.draw_circle(10, 320, 5), ValueError, "draw_circle"),
    (lambda c: c.draw_circle(10, 10, -5), ValueError, "radius"),
    (lambda c: c.draw_char(0, 0, "AB"), ValueError, "one character"),
    (lambda c: c.draw_char(0, 0, "A", font=lcd2inch.FONT12CN), ValueError, "ASCII font"),
    (lambda c: c.draw_text(0, 400, "x"), ValueError, "draw_text"),
    (lambda c: c.draw_text(0, 0, "a\0b"), ValueError, "NUL"),
    (lambda c: c.draw_text(0, 0, "smile 🙂", font=lcd2inch.FONT24CN), ValueError, "GB2312"),
    (lambda c: c.draw_number(0, 0, 2**31), ValueError, "number lies in"),
    (lambda c: c.draw_time(0, 0, "12:00"), TypeError, "datetime.time"),
    (lambda c: c.draw_time(0, 0, (1, 2, 256)), ValueError, "each field"),
    (lambda c: c.draw_image(b"\0\0", 250, 0, 1, 1), ValueError, "draw_image"),
]


@pytest.mark.parametrize("call,error,reason", REFUSALS)
def test_refusals_raise_with_the_reason(call, error, reason):
    canvas = lcd2inch.Canvas(240, 320)
    before = bytes(canvas)
    with pytest.raises(error, match=reason):
        call(canvas)
    assert bytes(canvas) == before


def test_named_colours_are_the_librarys_exactly():
    expected = {"WHITE": 0xFFFF, "BLACK": 0, "RED": 0xF800, "GREEN": 0x07E0, "BLUE": 0x001F,
                "YELLOW": 0xFFE0, "MAGENTA": 0xF81F, "CYAN": 0x7FFF}
    assert {name: lcd2inch.rgb565(getattr(lcd2inch, name)) for name in expected} == expected
    assert lcd2inch.rgb565((255, 255, 255)) == 0xFFFF and lcd2inch.rgb565((0x08, 0x04, 0x08)) == 0x0821


def test_fonts():
    assert (lcd2inch.FONT24.width, lcd2inch.FONT24.height) == (17, 24)
    assert lcd2inch.FONT24CN.gb2312 and not lcd2inch.FONT8.gb2312
    assert repr(lcd2inch.FONT12) == "lcd2inch.FONT12"
