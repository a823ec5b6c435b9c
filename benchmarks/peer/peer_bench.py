#!/usr/bin/python3
"""The peer: the two jobs of the demonstration done the way a Python panel library does them,
composing with Pillow and converting to the panel's RGB565 with numpy.

  scene  the scene's drawing script (canvas set-up and clear, two text lines on coloured cells,
         the Chinese text, the rectangle with its diagonals, five circles, the 100 x 100
         picture pasted), turned to the panel's memory order and converted to big-endian
         RGB565 in the 153,600-byte frame buffer
  bmp    the 320 x 240 24-bit picture file decoded and converted into the same buffer

Each job runs in repetitions of a batch of calls; the time per call of every repetition is
printed as JSON, like Google Benchmark's repetitions, so both sides are summarised alike.
Fonts and the built-in picture are loaded once, before timing, as a library would hold them.

  peer_bench.py --picture pic/LCD_2inch.bmp --image-source app/image.cpp
                [--repetitions 20] [--min-time 0.2] [--dump DIR]
"""
import argparse
import json
import re
import sys
import time

import numpy as np
from PIL import Image, ImageDraw, ImageFont
import PIL

PANEL_W, PANEL_H = 240, 320          # the panel's memory: 240 columns, 320 rows
CANVAS = (PANEL_H, PANEL_W)          # the landscape canvas the scene is drawn on
FONT_ASCII = ("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 23, 0)
FONT_CN = ("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 32, 2)   # SC face
CELL_W, CELL_H = 17, 24              # cell of the ASCII font, as the scene's text uses it


def rgb(c565):
    """RGB565 colour as the 8-bit RGB triple Pillow draws with."""
    r, g, b = (c565 >> 11) & 0x1F, (c565 >> 5) & 0x3F, c565 & 0x1F
    return (r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2)


WHITE, BLACK, RED, GREEN = rgb(0xFFFF), rgb(0x0000), rgb(0xF800), rgb(0x07E0)
BLUE, YELLOW, MAGENTA, CYAN = rgb(0x001F), rgb(0xFFE0), rgb(0xF81F), rgb(0x7FFF)


def load_picture(source):
    """The built-in 100 x 100 picture, from the C++ source's byte table (RGB565, low byte
    first), as a Pillow image."""
    text = open(source, encoding="utf-8").read()
    body = text[text.index("{") + 1:text.index("}")]
    data = np.array([int(v, 16) for v in re.findall(r"0x([0-9A-Fa-f]{2})", body)], dtype=np.uint8)
    if data.size != 100 * 100 * 2:
        sys.exit(f"peer: {source} holds {data.size} bytes, not a 100 x 100 picture")
    c = (data[1::2].astype(np.uint16) << 8 | data[0::2]).reshape(100, 100)
    r, g, b = (c >> 11) & 0x1F, (c >> 5) & 0x3F, c & 0x1F
    out = np.dstack([r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2]).astype(np.uint8)
    return Image.fromarray(out, "RGB")


def to_panel(img, frame):
    """Landscape RGB picture into the panel's frame buffer: turned a quarter counter-clockwise
    (the canvas's rotation 270), RGB565 by dropping low bits, high byte first. Worked on the
    byte planes in uint8, the quickest of the numpy forms tried (planes from Pillow's split,
    no 16-bit temporaries)."""
    r, g, b = (np.asarray(c) for c in img.transpose(Image.Transpose.ROTATE_90).split())
    high = r & 0xF8
    high |= g >> 5
    low = g << 3
    low &= 0xE0
    low |= b >> 3
    frame[:, :, 0] = high
    frame[:, :, 1] = low


class Peer:
    def __init__(self, picture, image_source):
        self.picture = picture
        self.font = ImageFont.truetype(FONT_ASCII[0], FONT_ASCII[1], index=FONT_ASCII[2])
        self.font_cn = ImageFont.truetype(FONT_CN[0], FONT_CN[1], index=FONT_CN[2])
        self.image = load_picture(image_source)
        self.buffer = bytearray(PANEL_W * PANEL_H * 2)
        self.frame = np.frombuffer(self.buffer, dtype=np.uint8).reshape(PANEL_H, PANEL_W, 2)

    def text_cells(self, d, x, y, text, background, foreground):
        """A text line on a solid background of the ASCII cells' size, in one text call."""
        d.rectangle((x, y, x + CELL_W * len(text) - 1, y + CELL_H - 1), fill=background)
        d.text((x, y), text, font=self.font, fill=foreground)

    def scene(self):
        img = Image.new("RGB", CANVAS, WHITE)
        d = ImageDraw.Draw(img)
        d.fontmode = "1"   # one-bit glyphs, as the panel's own fonts are
        self.text_cells(d, 30, 10, "123", YELLOW, RED)
        self.text_cells(d, 30, 34, "ABC", BLUE, CYAN)
        d.text((50, 180), "示范文本", font=self.font_cn, fill=RED)
        d.rectangle((125, 10, 225, 58), outline=RED, width=2)
        d.line((125, 10, 225, 58), fill=MAGENTA, width=2)
        d.line((225, 10, 125, 58), fill=MAGENTA, width=2)
        for cx, cy, colour in ((150, 100, BLUE), (180, 100, BLACK), (210, 100, RED),
                               (165, 125, YELLOW), (195, 125, GREEN)):
            d.ellipse((cx - 25, cy - 25, cx + 25, cy + 25), outline=colour, width=2)
        img.paste(self.image, (10, 75))
        to_panel(img, self.frame)

    def bmp(self):
        with Image.open(self.picture) as img:
            img.load()
            to_panel(img if img.mode == "RGB" else img.convert("RGB"), self.frame)


def measure(job, repetitions, min_time):
    """Seconds per call of each repetition; the batch size is fixed first so that one batch
    lasts at least min_time."""
    job()
    batch = 1
    while True:
        t = time.perf_counter()
        for _ in range(batch):
            job()
        if time.perf_counter() - t >= min_time:
            break
        batch *= 2
    times = []
    for _ in range(repetitions):
        t = time.perf_counter_ns()
        for _ in range(batch):
            job()
        times.append((time.perf_counter_ns() - t) / batch / 1e9)
    return {"batch": batch, "seconds": times}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--picture", required=True)
    p.add_argument("--image-source", required=True)
    p.add_argument("--repetitions", type=int, default=20)
    p.add_argument("--min-time", type=float, default=0.2)
    p.add_argument("--dump", help="write the frame buffer of each job to DIR/peer-<job>.rgb565")
    a = p.parse_args()

    peer = Peer(a.picture, a.image_source)
    result = {"versions": {"python": sys.version.split()[0], "pillow": PIL.__version__,
                           "numpy": np.__version__}}
    for name in ("scene", "bmp"):
        job = getattr(peer, name)
        if a.dump:
            job()
            with open(f"{a.dump}/peer-{name}.rgb565", "wb") as f:
                f.write(peer.buffer)
        result[name] = measure(job, a.repetitions, a.min_time)
    json.dump(result, sys.stdout, indent=1)
    print()


if __name__ == "__main__":
    main()
