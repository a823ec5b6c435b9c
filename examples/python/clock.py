#!/usr/bin/env python3
"""A clock on the panel: the time in large digits and the date, redrawn every second; only
the band that changed goes to the panel.

    python3 clock.py [--updates N]          (on a Pi; elsewhere on the emulated Pi)
"""

import argparse
import datetime
import time

import lcd2inch


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--updates", type=int, default=0, help="stop after N updates (0: run until Ctrl-C)")
    args = parser.parse_args()
    with lcd2inch.Display(rotation=270) as display:
        canvas = display.canvas(background=lcd2inch.BLACK)
        canvas.draw_rectangle(0, 0, display.width - 1, display.height - 1, colour=lcd2inch.CYAN, width=2)
        display.show(canvas)
        updates = 0
        try:
            while args.updates == 0 or updates < args.updates:
                now = datetime.datetime.now()
                canvas.clear_window(20, 70, 300, 170, colour=lcd2inch.BLACK)
                canvas.draw_time(60, 90, now, font=lcd2inch.FONT24, colour=lcd2inch.WHITE, background=lcd2inch.BLACK)
                canvas.draw_text(60, 130, now.strftime("%a %d %b %Y"), font=lcd2inch.FONT16,
                                 colour=lcd2inch.YELLOW, background=lcd2inch.BLACK)
                band = canvas.to_pil().crop((20, 70, 300, 170))
                display.show(band, 20, 70)
                updates += 1
                if args.updates == 0 or updates < args.updates:
                    time.sleep(1 - datetime.datetime.now().microsecond / 1e6)
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
