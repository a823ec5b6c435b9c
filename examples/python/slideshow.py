#!/usr/bin/env python3
"""A slideshow: every picture in a folder that Pillow can open, fitted to the panel on black,
one after another.

    python3 slideshow.py FOLDER [--seconds S] [--rounds N]
"""

import argparse
import pathlib
import sys
import time

from PIL import Image, ImageOps

import lcd2inch


def pictures(folder):
    for path in sorted(p for p in folder.iterdir() if p.is_file()):
        try:
            with Image.open(path) as picture:
                picture.load()
                yield path, ImageOps.exif_transpose(picture)
        except OSError as e:
            print(f"slideshow: {path}: not a picture Pillow can open ({e}); skipped", file=sys.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", type=pathlib.Path)
    parser.add_argument("--seconds", type=float, default=3, help="how long each picture stays (default 3)")
    parser.add_argument("--rounds", type=int, default=1, help="times through the folder (0: until Ctrl-C)")
    args = parser.parse_args()
    if not args.folder.is_dir():
        parser.error(f"{args.folder} is not a folder")
    with lcd2inch.Display(rotation=270) as display:
        rounds = 0
        try:
            while args.rounds == 0 or rounds < args.rounds:
                shown = 0
                for path, picture in pictures(args.folder):
                    fitted = ImageOps.pad(picture.convert("RGB"), (display.width, display.height), color="black")
                    display.show(fitted)
                    shown += 1
                    time.sleep(args.seconds)
                if shown == 0:
                    print(f"slideshow: no pictures in {args.folder}", file=sys.stderr)
                    return 1
                rounds += 1
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
