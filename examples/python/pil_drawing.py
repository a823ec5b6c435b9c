#!/usr/bin/env python3
"""Drawing with Pillow and showing it: a gauge drawn with ImageDraw, text in a TrueType font,
pushed to the panel as a PIL image.

    python3 pil_drawing.py [--value PERCENT]
"""

import argparse

from PIL import Image, ImageDraw, ImageFont

import lcd2inch

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def gauge(size, value):
    picture = Image.new("RGB", size, (16, 24, 48))
    draw = ImageDraw.Draw(picture)
    w, h = size
    box = (w // 2 - 100, 30, w // 2 + 100, 230)
    draw.arc(box, 135, 405, fill=(60, 70, 90), width=18)
    draw.arc(box, 135, 135 + 270 * value / 100, fill=(80, 200, 120), width=18)
    try:
        font = ImageFont.truetype(FONT, 44)
    except OSError:
        font = ImageFont.load_default()
    draw.text((w // 2, 130), f"{value:.0f}%", font=font, fill="white", anchor="mm")
    return picture


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--value", type=float, default=72)
    args = parser.parse_args()
    with lcd2inch.Display(rotation=270) as display:
        display.show(gauge((display.width, display.height), max(0, min(100, args.value))))


if __name__ == "__main__":
    main()
