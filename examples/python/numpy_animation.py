#!/usr/bin/env python3
"""A numpy animation: moving colour waves computed as RGB565 frames, shown as fast as the
panel takes them.

    python3 numpy_animation.py [--frames N]
"""

import argparse
import time

import numpy

import lcd2inch


def frames(width, height):
    y, x = numpy.mgrid[0:height, 0:width].astype(numpy.float32)
    t = 0.0
    while True:
        r = (numpy.sin(x / 23 + t) + 1) * 15.5
        g = (numpy.sin(y / 17 - t * 1.3) + 1) * 31.5
        b = (numpy.sin((x + y) / 31 + t * 0.7) + 1) * 15.5
        yield (r.astype(numpy.uint16) << 11) | (g.astype(numpy.uint16) << 5) | b.astype(numpy.uint16)
        t += 0.2


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--frames", type=int, default=0, help="stop after N frames (0: run until Ctrl-C)")
    args = parser.parse_args()
    with lcd2inch.Display(rotation=270) as display:
        start, shown = time.monotonic(), 0
        try:
            for frame in frames(display.width, display.height):
                display.show(frame)
                shown += 1
                if shown == args.frames:
                    break
        except KeyboardInterrupt:
            pass
        elapsed = time.monotonic() - start
        if elapsed > 0 and args.frames == 0:
            print(f"{shown} frames, {shown / elapsed:.1f} frames/s")


if __name__ == "__main__":
    main()
