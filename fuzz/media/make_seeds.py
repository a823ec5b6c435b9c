#!/usr/bin/python3
"""Writes the media fuzzers' seed files into corpus/<kind>/: small pictures of each kind that
exercise the paths through the library (alpha, palettes, grey, progressive, EXIF turns,
animation with transparency), made here with Pillow.

    /usr/bin/python3 fuzz/media/make_seeds.py
"""
import io
import os

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))


def pattern(w, h, mode="RGB"):
    im = Image.new("RGB", (w, h))
    im.putdata([((x * 37) & 255, (y * 53) & 255, ((x + y) * 11) & 255) for y in range(h) for x in range(w)])
    return im.convert(mode)


def save(kind, name, image, **options):
    os.makedirs(os.path.join(HERE, "corpus", kind), exist_ok=True)
    buf = io.BytesIO()
    image.save(buf, **options)
    with open(os.path.join(HERE, "corpus", kind, name), "wb") as f:
        f.write(buf.getvalue())


exif = Image.Exif()
exif[0x0112] = 6
save("png", "rgb.png", pattern(9, 7), format="PNG")
save("png", "rgba.png", pattern(6, 5, "RGBA"), format="PNG")
save("png", "palette.png", pattern(8, 4).quantize(4), format="PNG", transparency=1)
save("png", "gray.png", pattern(5, 9, "L"), format="PNG")
save("png", "turned.png", pattern(4, 3), format="PNG", exif=exif)
save("jpeg", "rgb.jpg", pattern(17, 9), format="JPEG", quality=80)
save("jpeg", "gray.jpg", pattern(8, 8, "L"), format="JPEG")
save("jpeg", "progressive.jpg", pattern(16, 16), format="JPEG", progressive=True)
save("jpeg", "turned.jpg", pattern(9, 5), format="JPEG", exif=exif)
frames = [pattern(6, 4).quantize(8), pattern(3, 2).quantize(8)]
save("gif", "still.gif", frames[0], format="GIF")
save("gif", "anim.gif", frames[0], format="GIF", save_all=True, append_images=[frames[1]], duration=[50, 70],
     transparency=0, disposal=[2, 3], loop=0)
