"""The Display on the in-process emulated Pi: every kind of picture against the same picture
drawn by the C library, the emulator's frame memory, picture and trace after show(), and each
method's refusal."""

import os
import sys
import zlib

import numpy
import pytest
from PIL import Image

import lcd2inch
from conftest import read_state, read_trace, reference


@pytest.fixture(scope="module")
def photo(tmp_path_factory):
    """A 320 x 240 picture whose every pixel differs from its neighbours, as a 24-bit BMP."""
    rng = numpy.random.default_rng(7)
    pixels = rng.integers(0, 256, size=(240, 320, 3), dtype=numpy.uint8)
    path = tmp_path_factory.mktemp("photo") / "photo.bmp"
    Image.fromarray(pixels, "RGB").save(path)
    return path


def rgb565_of(rgb):
    rgb = rgb.astype(numpy.uint16)
    return (rgb[..., 0] >> 3) << 11 | (rgb[..., 1] >> 2) << 5 | rgb[..., 2] >> 3


def kinds(path):
    """The same picture in every kind show() takes."""
    image = Image.open(path)
    rgb = numpy.asarray(image.convert("RGB"))
    canvas = lcd2inch.Canvas(320, 240)
    canvas.load_bmp(path)
    small = lcd2inch.Canvas(330, 250)
    small.load_bmp(path)
    return {
        "pil_rgb": image.convert("RGB"),
        "pil_rgba": image.convert("RGBA"),
        "pil_palette": image.convert("RGB").quantize(256, dither=Image.Dither.NONE).convert("RGB"),
        "numpy_rgb888": rgb,
        "numpy_rgb565": rgb565_of(rgb),
        "numpy_rgb565_big": rgb565_of(rgb).astype(">u2"),
        "numpy_strided": numpy.ascontiguousarray(rgb[:, ::-1])[:, ::-1],
        "bytes": rgb565_of(rgb).astype(">u2").tobytes(),
        "bytearray": bytearray(rgb565_of(rgb).astype(">u2").tobytes()),
        "canvas": canvas,
        "canvas_placed": small,
    }


KINDS = ["pil_rgb", "pil_rgba", "numpy_rgb888", "numpy_rgb565", "numpy_rgb565_big", "numpy_strided", "bytes",
         "bytearray", "canvas", "canvas_placed"]


@pytest.mark.parametrize("kind", KINDS)
def test_every_kind_of_picture_is_the_c_librarys_on_the_panel(open_emulated, photo, kind):
    emulated = open_emulated(rotation=270)
    expected = reference([f"bmp 24 {photo} 0 0"], rotation=270)
    emulated.show(kinds(photo)[kind])
    assert emulated.emulated_frame() == expected
    assert emulated.emulated_errors() == []


def test_a_palette_picture_is_converted_as_pillow_converts_it(emulated, photo):
    picture = Image.open(photo).quantize(64)
    emulated.clear(lcd2inch.WHITE)
    emulated.show(picture.convert("P"))  # rotation 0: the picture stands 320 wide on 240 columns
    expected = lcd2inch.Canvas(240, 320)
    expected.paste(picture.convert("RGB"))
    assert emulated.emulated_frame() == bytes(expected)


def test_the_panel_shows_the_frame_and_the_trace_has_its_crc(emulated, photo):
    canvas = emulated.canvas()
    canvas.draw_text(10, 10, "lcd2inch", font=lcd2inch.FONT24, colour=lcd2inch.RED)
    emulated.show(canvas)
    emulated.close()
    trace = read_trace(emulated.outputs["trace"])
    assert f"RAMWR window 0 239 0 319 pixels 76800 crc32 {zlib.crc32(bytes(canvas)):08x}" in trace
    state = read_state(emulated.outputs["state"])
    assert (state["backlight"], state["display_on"], state["protocol_errors"]) == ("1", "1", "0")
    shown = Image.open(emulated.outputs["png"])
    assert shown.convert("RGB").tobytes() == canvas.to_pil().tobytes()


def test_only_the_rectangle_at_x_y_goes_to_the_panel(open_emulated):
    emulated = open_emulated(rotation=90)
    emulated.clear(lcd2inch.WHITE)
    patch = numpy.zeros((20, 30, 3), dtype=numpy.uint8)
    patch[..., 2] = 255
    emulated.show(patch, x=100, y=50)
    # The controller turns the address window: it is the display's own columns and rows.
    crc = zlib.crc32(bytes([0x00, 0x1F]) * 600)
    assert read_trace_after_close(emulated)[-2:] == [f"RAMWR window 100 129 50 69 pixels 600 crc32 {crc:08x}", "close"]


def read_trace_after_close(display):
    display.close()
    return [line for line in read_trace(display.outputs["trace"]) if not line.startswith(("CASET", "RASET"))]


def test_a_picture_beyond_the_edge_is_clipped(emulated):
    emulated.clear(lcd2inch.BLACK)
    emulated.show(Image.new("RGB", (100, 100), (255, 0, 0)), x=200, y=300)
    frame = numpy.frombuffer(emulated.emulated_frame(), dtype=">u2").reshape(320, 240)
    assert (frame[300:, 200:] == 0xF800).all() and (frame[:300] == 0).all() and (frame[:, :200] == 0).all()
    emulated.show(Image.new("RGB", (10, 10)), x=240, y=0)  # nothing of it on the panel: nothing sent
    assert emulated.emulated_errors() == []


def test_clear_backlight_close_and_context(tmp_path):
    with lcd2inch.Display("emulated", emulator={"state": tmp_path / "state"}) as display:
        display.clear((0, 0, 255))
        assert display.emulated_frame() == b"\x00\x1f" * 76800
        assert display.backlight is True
        display.backlight = False
        assert display.backlight is False
        assert "Raspbian" in display.startup_lines
        assert (display.width, display.height, display.rotation) == (240, 320, 0)
    assert display.closed
    display.close()  # again: nothing
    assert read_state(tmp_path / "state")["backlight"] == "0"
    with pytest.raises(ValueError, match="closed"):
        display.show(b"")
    with pytest.raises(ValueError, match="closed"):
        display.backlight = True
    os.environ.pop("BCM2835_EMU_STATE")


def test_display_refusals(emulated):
    with pytest.raises(lcd2inch.Error, match="one Display a backend at a time"):
        lcd2inch.Display("emulated")
    with pytest.raises(ValueError, match="backend is one of"):
        lcd2inch.Display("spi")
    with pytest.raises(TypeError, match="unknown settings: speed"):
        lcd2inch.Display("emulated", speed=1)
    emulated.close()
    with pytest.raises(ValueError, match=r"Display\(dc=\).*bad GPIO number"):
        lcd2inch.Display("emulated", dc="x")
    with pytest.raises(ValueError, match="dc"):
        lcd2inch.Display("emulated", dc=18)  # the backlight's line
    emulated = lcd2inch.Display("emulated")
    with pytest.raises(ValueError, match="rotation"):
        lcd2inch.Display("emulated", rotation=45)
    with pytest.raises(AttributeError):
        emulated.rotation = 90
    with pytest.raises(ValueError, match="a whole 240 x 320 frame"):
        emulated.show(b"\0" * 100)
    with pytest.raises(ValueError, match="H x W x 3 uint8"):
        emulated.show(numpy.zeros((10, 10), dtype=numpy.float32))
    with pytest.raises(TypeError, match="a picture is"):
        emulated.show(3)
    with pytest.raises(ValueError, match="x and y"):
        emulated.show(Image.new("RGB", (2, 2)), x=-1)
    for brightness in (1.5, -0.1, float("nan")):
        with pytest.raises(ValueError, match="a brightness is from 0.0 to 1.0"):
            emulated.backlight = brightness
    with pytest.raises(TypeError, match="backlight is True, False or a brightness"):
        emulated.backlight = "on"
    with pytest.raises(ValueError, match="colour"):
        emulated.clear(-1)
    emulated.close()


def test_bcm2835_is_never_loaded_off_a_pi():
    with pytest.raises(lcd2inch.Error, match="runs on a Raspberry Pi only"):
        lcd2inch.Display("bcm2835")
    assert "lcd2inch._bcm2835" not in sys.modules


def test_a_failed_start_raises_the_device_layers_reason(monkeypatch):
    monkeypatch.setenv("BCM2835_EMU_FAIL", "init")
    with pytest.raises(PermissionError, match="Unable to open /dev/mem: Permission denied bcm2835 init failed"):
        lcd2inch.Display("emulated")
    monkeypatch.delenv("BCM2835_EMU_FAIL")
    with lcd2inch.Display("emulated") as display:  # and the backend starts again afterwards
        display.clear(lcd2inch.GREEN)


def test_load_bmp_refusals(tmp_path):
    canvas = lcd2inch.Canvas()
    with pytest.raises(FileNotFoundError):
        canvas.load_bmp(tmp_path / "missing.bmp")
    (tmp_path / "short.bmp").write_bytes(b"BM" + b"\0" * 10)
    with pytest.raises(ValueError, match="ends inside its headers"):
        canvas.load_bmp(tmp_path / "short.bmp")
    Image.new("RGB", (4, 4)).convert("L").save(tmp_path / "gray.bmp")
    with pytest.raises(ValueError, match="8-bit"):
        canvas.load_bmp(tmp_path / "gray.bmp")


@pytest.mark.parametrize("rotation", [0, 90, 180, 270])
@pytest.mark.parametrize("kind", ["pil_rgb", "pil_rgba", "numpy_rgb888", "numpy_rgb565", "bytes"])
def test_pasting_into_a_turned_canvas_is_the_c_librarys(photo, kind, rotation, monkeypatch):
    canvas = lcd2inch.Canvas(240, 320, rotation=rotation)
    picture = kinds(photo)[kind]
    if kind == "bytes" and rotation in (0, 180):
        pytest.skip("a bytes-like picture fills the canvas: 320 x 240 fits only a turned one")
    canvas.paste(picture, 0, 0)
    assert bytes(canvas) == reference([f"bmp 24 {photo} 0 0"], rotation=rotation)


def test_a_pillow_without_row_pointers_gives_the_same_picture(emulated, photo, monkeypatch):
    from lcd2inch import _pictures

    monkeypatch.setattr(_pictures, "_rows", lambda picture: None)
    emulated.show(Image.open(photo))
    direct = lcd2inch.Canvas(240, 320)
    direct.load_bmp(photo)
    assert emulated.emulated_frame()[:480 * 240] == bytes(direct)[:480 * 240]


def glass():
    """The emulated glass as a picture: what the backlight lets through, frame memory shown."""
    from lcd2inch import _emulated

    return Image.frombytes("RGB", (240, 320), _emulated.shown_rgb888())


def dimmed(full, light):
    """The glass at that share of the backlight's light, as the emulated glass gives it."""
    return Image.eval(full, lambda v: v * light // 100).tobytes()


@pytest.mark.parametrize(
    "settings, start, start_light",
    [({}, True, 100), ({"brightness": 40}, 0.4, 40), ({"brightness": 0}, False, 0)],
    ids=["full", "dimmed", "dark"],
)
def test_the_backlight_dims_while_the_display_runs(open_emulated, photo, settings, start, start_light):
    """A brightness dims the glass through the PWM block, each pixel at that share of its full
    light; switched off and on the backlight keeps the last brightness above 0 (full on after a
    dark start); each reads back as set."""
    display = open_emulated(**settings)
    display.show(Image.open(photo))
    assert display.backlight == start and type(display.backlight) is type(start)
    at_start = glass()
    display.backlight = True  # on at the configuration's brightness, full after a dark start
    on_again = glass()
    display.backlight = 1.0
    full = glass()
    assert full.getextrema() == ((0, 255),) * 3
    assert at_start.tobytes() == dimmed(full, start_light)
    assert on_again.tobytes() == dimmed(full, start_light or 100)
    for value, light in [(0.5, 50), (0.2, 20), (False, 0), (True, 20), (1, 100), (0.0, 0), (True, 100), (0.333, 33)]:
        display.backlight = value
        assert display.backlight == (value if isinstance(value, bool) else light / 100)
        assert type(display.backlight) is (bool if isinstance(value, bool) else float)
        assert glass().tobytes() == dimmed(full, light), value
    assert display.emulated_errors() == []


def test_a_backlight_without_pwm_is_on_or_off_and_says_so_once(open_emulated, photo, tmp_path, monkeypatch, capfd):
    """On a line without hardware PWM a brightness switches the backlight on, the device layer
    saying why once; a panel without a backlight line refuses."""
    conf = tmp_path / "lcd2inch.conf"
    conf.write_text("bl = 22\n")  # the emulated module wired the same way
    monkeypatch.setenv("LCD2INCH_CONFIG", str(conf))
    display = open_emulated()
    display.show(Image.open(photo))
    full = glass().tobytes()
    capfd.readouterr()
    for value, light in [(0.5, 100), (0.2, 100), (False, 0), (True, 100), (0.0, 0), (0.7, 100)]:
        display.backlight = value
        assert display.backlight == value
        assert glass().tobytes() == (full if light else bytes(len(full))), value
    out, err = capfd.readouterr()
    assert (out, err) == ("", "lcd2inch: brightness 50 %: GPIO 22 has no hardware PWM (GPIO 12, 13, 18 and 19 "
                              "have), so the backlight is full on\n")
    display.close()
    conf.write_text("bl = none\n")
    display = open_emulated()
    with pytest.raises(lcd2inch.Error, match="without a backlight line"):
        display.backlight = 0.5
    assert display.backlight is True
