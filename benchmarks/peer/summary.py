#!/usr/bin/python3
"""Side-by-side table of our Google Benchmark figures and the Python peer's, with the ratios
that the performance targets are stated in. Called by tools/bench.sh.

  summary.py --gbench FILE... --peer FILE --callgrind NAME=INSTRUCTIONS/PIXELS...

Every time figure is the median of the repetitions of one run, with the spread given as the
range (fastest and slowest repetition). Ratios are medians over medians; the range in
brackets pairs the peer's fastest with our slowest repetition and the other way round.
"""
import argparse
import json
import statistics
import sys

FRAME_BUS_MS = 19.7          # 153,600 bytes at 62.5 MHz, 8 clocks a byte
FRAME_BYTES = 153600


def load_gbench(paths):
    """Per-repetition real times (seconds) and byte rates of every benchmark, by name."""
    runs = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        for b in data["benchmarks"]:
            if b.get("run_type") != "iteration":
                continue
            if b.get("error_occurred"):
                sys.exit(f"bench: {b['name']} failed: {b.get('error_message', '')}")
            scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
            name = b.get("run_name", b["name"])
            entry = runs.setdefault(name, {"seconds": [], "bytes_per_second": []})
            entry["seconds"].append(b["real_time"] * scale)
            if "bytes_per_second" in b:
                entry["bytes_per_second"].append(b["bytes_per_second"])
    return runs


def stats(values):
    return statistics.median(values), min(values), max(values)


def fmt_time(seconds):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
        if seconds >= scale or unit == "ns":
            return f"{seconds / scale:.3g} {unit}".replace("us", "µs")
    return ""


def fmt_spread(values):
    med, lo, hi = stats(values)
    return f"{fmt_time(med):>9}  [{fmt_time(lo)} – {fmt_time(hi)}]"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--gbench", nargs="+", required=True)
    p.add_argument("--peer", required=True)
    p.add_argument("--callgrind", nargs="+", default=[],
                   help="NAME=INSTRUCTIONS/PIXELS, from callgrind's totals")
    a = p.parse_args()

    ours = load_gbench(a.gbench)
    with open(a.peer, encoding="utf-8") as f:
        peer = json.load(f)

    def need(name):
        if name not in ours:
            sys.exit(f"bench: no figures for {name}")
        return ours[name]["seconds"]

    rows = [
        ("Scene, steps 1-15 (set-up, clear, drawing)", "BM_SceneDraw", "scene"),
        ("GUI_ReadBmp_RGB, 320 x 240 24-bit file", "BM_ReadBmpRgb", "bmp"),
    ]
    print(f"Times: median of {len(need('BM_SceneDraw'))} repetitions [fastest – slowest]")
    print()
    print(f"{'job':44} {'ours':>34} {'peer (Pillow + numpy)':>34}")
    for label, ours_name, peer_name in rows:
        print(f"{label:44} {fmt_spread(need(ours_name)):>34} {fmt_spread(peer[peer_name]['seconds']):>34}")
    for label, name in (
        ("Paint_SetPixel, rotation 0, per pixel", "BM_SetPixel/0"),
        ("Paint_SetPixel, rotation 270, per pixel", "BM_SetPixel/270"),
        ("Paint_Clear, 240 x 320, rotation 270", "BM_Clear270"),
        ("LCD_Display, bus taken out", "BM_LCD_Display_NoBus"),
        ("Emulator, one frame in memory order", "BM_FrameRowMajor"),
        ("Emulator, one frame rows/columns exchanged", "BM_FrameExchanged"),
    ):
        if name in ours:
            print(f"{label:44} {fmt_spread(ours[name]['seconds']):>34}")
    print(f"  (peer: Python {peer['versions']['python']}, Pillow {peer['versions']['pillow']}, "
          f"numpy {peer['versions']['numpy']})")
    print()

    results = []

    def ratio_line(label, ours_name, peer_name, target):
        o = need(ours_name)
        q = peer[peer_name]["seconds"]
        r = statistics.median(q) / statistics.median(o)
        results.append((label, f"{r:.1f}x faster [{min(q) / max(o):.1f}x – {max(q) / min(o):.1f}x]",
                        f">= {target}x", r >= target))

    ratio_line("Scene vs peer", "BM_SceneDraw", "scene", 10)
    ratio_line("GUI_ReadBmp_RGB vs peer decode + conversion", "BM_ReadBmpRgb", "bmp", 5)

    for item in a.callgrind:
        name, _, value = item.partition("=")
        instructions, _, pixels = value.partition("/")
        per_pixel = int(instructions) / int(pixels)
        limit = 20 if name.startswith("Paint_SetPixel") else 25
        results.append((f"{name} (callgrind)", f"{per_pixel:.2f} instructions/pixel "
                        f"({int(instructions):,} for {int(pixels):,})", f"<= {limit}", per_pixel <= limit))

    lcd = ours.get("BM_LCD_Display_NoBus")
    if lcd:
        med, lo, hi = stats(lcd["seconds"])
        share = med / (FRAME_BUS_MS * 1e-3) * 100
        results.append(("LCD_Display without the bus", f"{share:.4f} % of {FRAME_BUS_MS} ms "
                        f"[{lo / (FRAME_BUS_MS * 1e-3) * 100:.4f} – {hi / (FRAME_BUS_MS * 1e-3) * 100:.4f} %]",
                        "< 2 %", share < 2))
    for name, label in (("BM_FrameRowMajor", "Emulator frame decode, memory order"),
                        ("BM_FrameExchanged", "Emulator frame decode, exchanged")):
        if name in ours:
            rates = [FRAME_BYTES / s / 1e6 for s in ours[name]["seconds"]]
            med, lo, hi = stats(rates)
            results.append((label, f"{med:,.0f} MB/s [{lo:,.0f} – {hi:,.0f}]", ">= 500 MB/s", med >= 500))

    print(f"{'target':44} {'measured':58} {'wanted':>12}")
    for label, measured, wanted, ok in results:
        print(f"{label:44} {measured:58} {wanted:>12}  {'met' if ok else 'MISSED'}")
    missed = sum(1 for r in results if not r[3])
    print()
    print(f"{len(results) - missed} targets met, {missed} missed")


if __name__ == "__main__":
    main()
