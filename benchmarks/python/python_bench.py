#!/usr/bin/env python3
"""lcd2inch from Python against what Python users write today, side by side in one run, on the
emulator's kernel front (run it under lcd2inch-emulate or tools/emulate.sh, or it re-runs
itself under the front named by LCD_KERNEL_FRONT):

  show():  Display.show() of a decoded 320 x 240 PIL image, of a numpy H x W x 3 uint8 array and
           of an RGB565 numpy array, against the pure-Python push: numpy conversion to
           big-endian RGB565 and spidev's writebytes2 in 4 KB pieces. CPU time a frame (the
           emulator's own work, in this process, included on both sides). Also show() of a
           Canvas, which converts nothing: the part of each frame that is the transfers
           themselves (system calls, the kernel front and the panel model).
  scene:   100 primitives (lines, rectangles, circles, filled and not, text) drawn on a Canvas
           against the same drawn with Pillow's ImageDraw.

Each figure is the best of all repetitions of all rounds. Targets: show() at least 2 x less CPU
than the push, the scene at least 5 x faster; --short computes every figure once and does not
enforce them. The peer's bytes are checked against ours before anything is timed.
"""

import argparse
import os
import sys
import time

import numpy
from PIL import Image, ImageDraw, ImageFont

import lcd2inch

CHUNK = 4096
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"


def best(fn, repetitions, rounds, clock=time.process_time):
    """The least CPU time of one call, over rounds x repetitions batches."""
    fn()
    results = []
    for _ in range(rounds):
        for _ in range(repetitions):
            n = 0
            start = clock()
            while True:
                fn()
                n += 1
                elapsed = clock() - start
                if elapsed >= 0.02:
                    break
            results.append(elapsed / n)
    return min(results), sorted(results)[len(results) // 2]


def peer_convert(picture):
    """RGB565, high byte first, as a careful pure-Python panel library converts (the fastest
    of the usual numpy spellings here)."""
    rgb = numpy.asarray(picture)
    value = ((rgb[..., 0] & 0xF8).astype(numpy.uint16) << 8) | ((rgb[..., 1] & 0xFC).astype(numpy.uint16) << 3) \
        | (rgb[..., 2] >> 3)
    return value.astype(">u2").tobytes()


def scene_calls():
    """100 primitives: (kind, arguments) in the canvas's terms."""
    rng = numpy.random.default_rng(3)
    calls = []
    for i in range(100):
        x0, y0 = int(rng.integers(0, 280)), int(rng.integers(0, 200))
        x1, y1 = x0 + int(rng.integers(5, 40)), y0 + int(rng.integers(5, 40))
        colour = tuple(int(c) for c in rng.integers(0, 256, 3))
        calls.append((("line", "rect", "fill", "circle", "disc", "text")[i % 6], x0, y0, x1, y1, colour))
    return calls


def draw_ours(canvas, calls):
    canvas.clear(lcd2inch.WHITE)
    for kind, x0, y0, x1, y1, colour in calls:
        if kind == "line":
            canvas.draw_line(x0, y0, x1, y1, colour=colour)
        elif kind == "rect":
            canvas.draw_rectangle(x0, y0, x1, y1, colour=colour)
        elif kind == "fill":
            canvas.draw_rectangle(x0, y0, x1, y1, colour=colour, fill=True)
        elif kind == "circle":
            canvas.draw_circle(x0 + 20, y0 + 20, 15, colour=colour)
        elif kind == "disc":
            canvas.draw_circle(x0 + 20, y0 + 20, 15, colour=colour, fill=True)
        else:
            canvas.draw_text(x0, y0, "Hi!", font=lcd2inch.FONT16, colour=colour)


def draw_pillow(picture, draw, font, calls):
    picture.paste((255, 255, 255), (0, 0) + picture.size)
    for kind, x0, y0, x1, y1, colour in calls:
        if kind == "line":
            draw.line((x0, y0, x1, y1), fill=colour)
        elif kind == "rect":
            draw.rectangle((x0, y0, x1, y1), outline=colour)
        elif kind == "fill":
            draw.rectangle((x0, y0, x1, y1), fill=colour)
        elif kind == "circle":
            draw.ellipse((x0 + 5, y0 + 5, x0 + 35, y0 + 35), outline=colour)
        elif kind == "disc":
            draw.ellipse((x0 + 5, y0 + 5, x0 + 35, y0 + 35), fill=colour)
        else:
            draw.text((x0, y0), "Hi!", font=font, fill=colour)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--short", action="store_true", help="one quick round, targets not enforced")
    args = parser.parse_args()
    if lcd2inch.default_backend() != "kernel":
        front = os.environ.get("LCD_KERNEL_FRONT")
        if not front or os.environ.get("LD_PRELOAD"):
            sys.exit("python_bench: run it on the emulator's kernel front: lcd2inch-emulate python3 python_bench.py")
        os.environ["LD_PRELOAD"] = front
        os.execv(sys.executable, [sys.executable] + sys.argv)
    import spidev

    rounds, repetitions = (1, 1) if args.short else (5, 5)
    rng = numpy.random.default_rng(1)
    picture = Image.fromarray(rng.integers(0, 256, (240, 320, 3), dtype=numpy.uint8), "RGB")
    array = numpy.asarray(picture)
    rgb565 = ((array[..., 0].astype(numpy.uint16) >> 3) << 11) | ((array[..., 1].astype(numpy.uint16) >> 2) << 5) \
        | (array[..., 2].astype(numpy.uint16) >> 3)
    canvas = lcd2inch.Canvas(320, 240)
    canvas.paste(picture)

    with lcd2inch.Display(rotation=270) as display:
        lib = display._lib
        bus = spidev.SpiDev()
        bus.open(0, 0)
        bus.max_speed_hz = 62_500_000

        def push():
            data = peer_convert(picture)
            lib.begin_window(0, 0, 320, 240)
            for i in range(0, len(data), CHUNK):
                bus.writebytes2(data[i:i + CHUNK])

        if peer_convert(picture) != bytes(canvas):
            sys.exit("python_bench: the peer's RGB565 differs from the canvas's")
        figures = {
            "show(PIL image)": best(lambda: display.show(picture), repetitions, rounds),
            "show(numpy RGB888)": best(lambda: display.show(array), repetitions, rounds),
            "show(numpy RGB565)": best(lambda: display.show(rgb565), repetitions, rounds),
            "show(Canvas): the transfers alone": best(lambda: display.show(canvas), repetitions, rounds),
            "peer: numpy to RGB565 + writebytes2 in 4 KB": best(push, repetitions, rounds),
            "peer: its numpy conversion alone": best(lambda: peer_convert(picture), repetitions, rounds),
        }
        bus.close()
    calls = scene_calls()
    ours_canvas = lcd2inch.Canvas(320, 240)
    pil = Image.new("RGB", (320, 240))
    draw = ImageDraw.Draw(pil)
    font = ImageFont.truetype(FONT, 16) if os.path.exists(FONT) else ImageFont.load_default()
    figures["scene of 100 primitives, Canvas"] = best(lambda: draw_ours(ours_canvas, calls), repetitions, rounds)
    figures["scene of 100 primitives, Pillow ImageDraw"] = best(lambda: draw_pillow(pil, draw, font, calls),
                                                                 repetitions, rounds)

    print(f"{'figure':52} {'best':>10} {'median':>10}")
    for name, (low, median) in figures.items():
        print(f"{name:52} {low * 1e3:8.3f} ms {median * 1e3:8.3f} ms")
    peer = figures["peer: numpy to RGB565 + writebytes2 in 4 KB"][0]
    transfers = figures["show(Canvas): the transfers alone"][0]
    ok = True
    print()
    for name in ("show(PIL image)", "show(numpy RGB888)", "show(numpy RGB565)"):
        ours = figures[name][0]
        ratio = peer / ours
        met = ratio >= 2
        ok &= met
        print(f"{name:24} {ratio:5.2f} x less CPU than the push (wanted >= 2 x){'' if met else '  MISSED'}; "
              f"of its {ours * 1e3:.3f} ms, {transfers / ours * 100:.0f} % is the transfers "
              f"(system calls, kernel front, panel model)")
    scene = figures["scene of 100 primitives, Pillow ImageDraw"][0] / figures["scene of 100 primitives, Canvas"][0]
    ok &= scene >= 5
    print(f"{'scene of 100 primitives':24} {scene:5.2f} x faster than Pillow's ImageDraw (wanted >= 5 x)"
          f"{'' if scene >= 5 else '  MISSED'}")
    if not ok and not args.short:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
