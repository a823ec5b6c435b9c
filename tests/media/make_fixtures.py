#!/usr/bin/python3
"""Writes the media tests' pictures, and what Pillow makes of them, into one folder.

    /usr/bin/python3 tests/media/make_fixtures.py OUTDIR

Every picture is generated here. Pillow is the independent decoder the library is held to:
NAME.ref is its decoding of NAME (the header "W H C\\n", then the rows of C-byte pixels), and
text-*.ref the same text drawn by Pillow's FreeType, in coverage (C = 1).
"""
import io
import struct
import sys
import zlib
from pathlib import Path

import numpy as np
from PIL import Image, ImageDraw, ImageFont, ImageOps, features

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
rng = np.random.default_rng(23)


def ref(name, image):
    a = np.asarray(image)
    if a.ndim == 2:
        a = a[..., None]
    h, w, c = a.shape
    (out / (name + ".ref")).write_bytes(b"%d %d %d\n" % (w, h, c) + a.astype(np.uint8).tobytes())


def gradient(w, h):
    x = np.linspace(0, 255, w)[None, :]
    y = np.linspace(0, 255, h)[:, None]
    a = np.zeros((h, w, 3))
    a[..., 0] = x
    a[..., 1] = y
    a[..., 2] = (x + y) / 2
    return Image.fromarray(a.astype(np.uint8))


def noise(w, h, c=3):
    return Image.fromarray(rng.integers(0, 256, (h, w, c), dtype=np.uint8))


def decoded(path, exif_turn=False):
    im = Image.open(path)
    if exif_turn:
        im = ImageOps.exif_transpose(im)
    return im.convert("RGBA" if im.mode in ("RGBA", "LA", "PA") or "transparency" in im.info else "RGB")


# Pictures decoded without scaling: the library must give Pillow's pixels exactly.
gradient(320, 240).save(out / "rgb.png")
noise(37, 23).save(out / "noise.png")
noise(40, 30, 4).save(out / "rgba.png")
noise(33, 17).convert("L").save(out / "gray.png")
pal = noise(30, 20).quantize(16)
pal.info["transparency"] = 3
pal.save(out / "palette.png", transparency=3)
noise(24, 16).save(out / "noise.bmp")
gradient(320, 240).save(out / "photo.jpg", quality=92)
gradient(160, 120).save(out / "progressive.jpg", quality=85, progressive=True)
gradient(64, 48).convert("L").save(out / "gray.jpg", quality=90)
for name in ["rgb.png", "noise.png", "rgba.png", "gray.png", "palette.png", "noise.bmp",
             "photo.jpg", "progressive.jpg", "gray.jpg"]:
    ref(name, decoded(out / name))

# EXIF orientation: a picture stored on its side, turned upright by the reader.
exif = Image.Exif()
exif[0x0112] = 6
noise(30, 20).save(out / "turned6.png", exif=exif)
exif[0x0112] = 8
gradient(48, 32).save(out / "turned8.jpg", quality=90, exif=exif)
exif[0x0112] = 3
noise(16, 12).save(out / "turned3.png", exif=exif)
for name in ["turned6.png", "turned8.jpg", "turned3.png"]:
    ref(name, decoded(out / name, exif_turn=True))

# A large photo the JPEG decoder scales by 1/4 for the panel: Pillow's draft mode does the same.
big = gradient(2000, 1500)
big.save(out / "big.jpg", quality=90)
im = Image.open(out / "big.jpg")
im.draft("RGB", (320, 240))
ref("big.jpg.draft", im.convert("RGB"))

# Animation: three full frames, then one small frame with a transparent hole over the last.
frames = [Image.new("RGB", (40, 30), c) for c in ["red", "green", "blue"]]
frames[0].save(out / "anim.gif", save_all=True, append_images=frames[1:], duration=[100, 200, 300], loop=0)
g = Image.open(out / "anim.gif")
for i in range(3):
    g.seek(i)
    ref("anim.gif.%d" % i, g.convert("RGB"))
# Four frames at long delays, long enough that a slow host (an emulated CPU, the sanitizers) is
# never late for them, but for the second's 20 ms, shorter than a frame's time on the bus.
frames = [Image.new("RGB", (40, 30), c) for c in ["red", "green", "blue", "white"]]
frames[0].save(out / "paced.gif", save_all=True, append_images=frames[1:], duration=[1000, 20, 1500, 500], loop=0)

# The resampling references: Pillow's box filter (an area average for whole ratios) and bilinear.
src = gradient(200, 150)
src.save(out / "scale-src.png")
ref("scale-src.png.down", src.resize((100, 75), Image.Resampling.BOX))
ref("scale-src.png.down-odd", src.resize((77, 61), Image.Resampling.BOX))
ref("scale-src.png.up", src.resize((500, 330), Image.Resampling.BILINEAR))

# ---- bad input --------------------------------------------------------------------------


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


png_sig = b"\x89PNG\r\n\x1a\n"
(out / "huge.png").write_bytes(png_sig + chunk(b"IHDR", struct.pack(">IIBBBBB", 100000, 100000, 8, 2, 0, 0, 0)) +
                               chunk(b"IDAT", zlib.compress(b"\0" * 100)) + chunk(b"IEND", b""))
good_png = (out / "rgb.png").read_bytes()
(out / "truncated.png").write_bytes(good_png[: len(good_png) // 2])
bad_crc = bytearray(good_png)
bad_crc[30] ^= 0xFF   # inside IHDR: its CRC no longer matches
(out / "badcrc.png").write_bytes(bytes(bad_crc))
jpeg = (out / "photo.jpg").read_bytes()
(out / "midscan.jpg").write_bytes(jpeg[: len(jpeg) * 2 // 3])
(out / "header-only.jpg").write_bytes(jpeg[:200])


def lzw_zeros(n):
    """n pixels of colour 0 as GIF LZW data of code size 2: a clear code before every literal
    keeps the codes 3 bits wide."""
    codes = [4, 0] * n + [5]
    bits = 0
    nbits = 0
    data = bytearray()
    for c in codes:
        bits |= c << nbits
        nbits += 3
        while nbits >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        data.append(bits & 0xFF)
    blocks = bytearray([2])
    for i in range(0, len(data), 255):
        part = data[i:i + 255]
        blocks += bytes([len(part)]) + part
    return bytes(blocks + b"\0")


# A GIF whose second frame lies partly outside its 16 x 16 screen.
gif = io.BytesIO()
gif.write(b"GIF89a" + struct.pack("<HHBBB", 16, 16, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff")
for left, top, w, h in [(0, 0, 16, 16), (10, 10, 16, 16)]:
    gif.write(b"\x2c" + struct.pack("<HHHHB", left, top, w, h, 0))
    gif.write(lzw_zeros(w * h))
gif.write(b"\x3b")
(out / "outside.gif").write_bytes(gif.getvalue())
(out / "hugescreen.gif").write_bytes(b"GIF89a" + struct.pack("<HHBBB", 65535, 65535, 0x80, 0, 0) +
                                     b"\0\0\0\xff\xff\xff\x3b")
(out / "empty.png").write_bytes(b"")
(out / "text.txt").write_bytes(b"not a picture at all\n")
(out / "random.jpg").write_bytes(b"\xff\xd8\xff" + rng.integers(0, 256, 3000, dtype=np.uint8).tobytes())
Image.new("P", (8, 8)).save(out / "eight.bmp")   # an 8-bit BMP: not a kind the readers take

# ---- text -------------------------------------------------------------------------------
dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
noto = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf"
# Pillow's HarfBuzz layout (raqm) where it has one: its basic layout kerns by the old kern
# table, which HarfBuzz leaves for the GPOS table.
layout = ImageFont.Layout.RAQM if features.check("raqm") else ImageFont.Layout.BASIC
lines = []
for name, font_file, text, size in [("latin", dejavu, "Größe Zürich", 24), ("greek", dejavu, "Ελλάδα", 30),
                                     ("arabic", noto, "سلام عليكم", 28)]:
    font = ImageFont.truetype(font_file, size, layout_engine=layout)
    im = Image.new("L", (320, 60), 0)
    ImageDraw.Draw(im).text((4, 4), text, fill=255, font=font, anchor="la")
    ref("text-" + name, im)
    lines.append("%s\t%d\t%s\t%s" % (name, size, font_file, text))
(out / "text.list").write_text("\n".join(lines) + "\n", encoding="utf-8")

# Shaping: glyph count and advance as Pillow's HarfBuzz layout (raqm) gives them.
if features.check("raqm"):
    shaped = []
    for font_file, text in [(noto, "سلام عليكم"), (dejavu, "e\u0301a\u0308 o\u0323\u0302")]:
        font = ImageFont.truetype(font_file, 32, layout_engine=ImageFont.Layout.RAQM)
        shaped.append("%s\t%s\t%.3f" % (font_file, text, font.getlength(text)))
    (out / "shaping.list").write_text("\n".join(shaped) + "\n", encoding="utf-8")
