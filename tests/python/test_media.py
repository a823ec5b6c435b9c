"""The media library's pictures and font text on a Canvas, against the same calls of the C
library, and their refusals."""

import pytest
from PIL import Image

import lcd2inch
from conftest import reference

pytestmark = pytest.mark.skipif(not lcd2inch.HAS_MEDIA, reason="this build has no media library")


@pytest.fixture(scope="module")
def photo(tmp_path_factory):
    path = tmp_path_factory.mktemp("media") / "photo.png"
    picture = Image.radial_gradient("L").resize((400, 180)).convert("RGB")
    picture.putpixel((3, 4), (250, 10, 200))
    picture.save(path)
    return path


@pytest.mark.parametrize("fit,fit_code", [("fit", 0), ("fill", 1), ("stretch", 2), ("none", 3)])
@pytest.mark.parametrize("dither,dither_code", [("none", 0), ("ordered", 1), ("diffusion", 2)])
def test_draw_picture_is_the_c_librarys(photo, fit, fit_code, dither, dither_code):
    canvas = lcd2inch.Canvas(240, 320, rotation=270)
    canvas.draw_picture(photo, 10, 20, width=300, height=200, fit=fit, dither=dither, background=lcd2inch.BLUE)
    assert bytes(canvas) == reference([f"picture {photo} 10 20 300 200 {fit_code} {dither_code} 0x1F"], rotation=270)


@pytest.mark.parametrize("align,code", [("left", 0), ("center", 1), ("right", 2)])
def test_draw_font_text_is_the_c_librarys(align, code):
    text = "Grüße, Ελλάδα, 你好, مرحبا"
    canvas = lcd2inch.Canvas(240, 320, rotation=90)
    used = canvas.draw_font_text(5, 5, text, lcd2inch.TrueTypeFont(size=18), colour=lcd2inch.RED, width=300,
                                 height=200, align=align)
    assert used > 18
    assert bytes(canvas) == reference([f"fonttext 5 5 300 200 18 0xF800 {code} {text.encode().hex()}"], rotation=90)


def test_media_refusals(tmp_path):
    canvas = lcd2inch.Canvas()
    with pytest.raises(FileNotFoundError, match="missing.png"):
        canvas.draw_picture(tmp_path / "missing.png")
    (tmp_path / "notes.png").write_text("not a picture")
    with pytest.raises(ValueError, match="notes.png"):
        canvas.draw_picture(tmp_path / "notes.png")
    with pytest.raises(ValueError, match="fit is one of fit, fill, stretch, none"):
        canvas.draw_picture(tmp_path / "notes.png", fit="crop")
    with pytest.raises(FileNotFoundError):
        lcd2inch.TrueTypeFont(tmp_path / "missing.ttf", 12)
    with pytest.raises(ValueError, match="size"):
        lcd2inch.TrueTypeFont(size=0)
    with pytest.raises(ValueError, match="align"):
        canvas.draw_font_text(0, 0, "x", lcd2inch.TrueTypeFont(), align="middle")
