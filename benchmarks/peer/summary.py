#!/usr/bin/python3
"""Our Google Benchmark figures and the Python peer's, side by side, with the ratios that the
performance targets are stated in. Called by tools/bench.sh.

  summary.py --gbench FILE... --peer FILE... [--rounds N] [--no-enforce]

The files come from several rounds in which our benchmarks and the peer ran in turn. Every
figure is the best of all repetitions of all rounds (the fastest repetition: the one that the
machine disturbed least), with the median beside it; ratios are taken between bests, so a noisy
moment on either side cannot decide a target. The exit status is 1 when a target is missed,
unless --no-enforce is given.
"""
import argparse
import json
import statistics
import sys

FRAME_BUS_MS = 19.7          # 153,600 bytes at 62.5 MHz, 8 clocks a byte
FRAME_BYTES = 153600
SCALES = ((1, "240 x 320"), (2, "480 x 640"), (4, "960 x 1280"))


def load_gbench(paths):
    """Per-repetition real times (seconds) and item rates of every benchmark, by name."""
    runs = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        for b in data["benchmarks"]:
            if b.get("error_occurred"):
                sys.exit(f"bench: {b['name']} failed: {b.get('error_message', '')}")
            if b.get("run_type") != "iteration":
                continue
            scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
            entry = runs.setdefault(b.get("run_name", b["name"]), {"seconds": [], "items": []})
            entry["seconds"].append(b["real_time"] * scale)
            if "items_per_second" in b:
                entry["items"].append(b["items_per_second"])
    return runs


def load_peer(paths):
    runs = {"versions": None}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        runs["versions"] = data["versions"]
        for job in ("scene", "bmp"):
            runs.setdefault(job, []).extend(data[job]["seconds"])
    return runs


def fmt_time(seconds):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6), ("ns", 1e-9)):
        if seconds >= scale or unit == "ns":
            return f"{seconds / scale:.3g} {unit}"
    return ""


def fmt_best(values):
    return f"{fmt_time(min(values)):>9} (median {fmt_time(statistics.median(values))})"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--gbench", nargs="+", required=True)
    p.add_argument("--peer", nargs="+", required=True)
    p.add_argument("--rounds", type=int, default=1)
    p.add_argument("--no-enforce", action="store_true", help="print the targets, but exit 0 when one is missed")
    a = p.parse_args()

    ours = load_gbench(a.gbench)
    peer = load_peer(a.peer)

    def seconds(name):
        if name not in ours:
            sys.exit(f"bench: no figures for {name}")
        return ours[name]["seconds"]

    def ns_per_pixel(name):
        if name not in ours or not ours[name]["items"]:
            sys.exit(f"bench: no item rate for {name}")
        return 1e9 / max(ours[name]["items"])

    reps = len(seconds("BM_SceneDraw"))
    print(f"Best of {a.rounds} alternating round(s), {reps} repetitions in all; medians in brackets")
    print()
    print(f"{'job':46} {'ours':>28} {'peer (Pillow + numpy)':>30}")
    for label, name, job in (("Scene, steps 1-15 (set-up, clear, drawing)", "BM_SceneDraw", "scene"),
                             ("GUI_ReadBmp_RGB, 320 x 240 24-bit file", "BM_ReadBmpRgb", "bmp")):
        print(f"{label:46} {fmt_best(seconds(name)):>28} {fmt_best(peer[job]):>30}")
    print(f"  (peer: Python {peer['versions']['python']}, Pillow {peer['versions']['pillow']}, "
          f"numpy {peer['versions']['numpy']})")
    print()

    print(f"{'240 x 320 canvas':46} {'whole job':>28} {'a pixel':>12}")
    figures = [("memset of the 153,600 bytes", "BM_Memset/1")]
    figures += [(f"Paint_Clear, rotation {r}", f"BM_Clear/{r}/1") for r in (0, 90, 180, 270)]
    figures += [(f"Paint_ClearWindows, middle rows, rotation {r}", f"BM_ClearWindows/{r}") for r in (0, 270)]
    figures += [(f"Paint_SetPixel, rotation {r}", f"BM_SetPixel/{r}") for r in (0, 90, 180, 270)]
    figures += [(f"Paint_DrawImage 100 x 100, rotation {r}", f"BM_DrawImage100/{r}") for r in (0, 270)]
    figures += [("Paint_DrawLine 320, width 2", "BM_Line320Width2"),
                ("Paint_DrawCircle filled, radius 100", "BM_FilledCircle100")]
    for label, name in figures:
        print(f"{label:46} {fmt_best(seconds(name)):>28} {ns_per_pixel(name):9.3f} ns")
    for label, name in (("LCD_Display, bus taken out", "BM_LCD_Display_NoBus"),
                        ("Emulator, one frame in memory order", "BM_FrameRowMajor"),
                        ("Emulator, one frame rows/columns exchanged", "BM_FrameExchanged")):
        print(f"{label:46} {fmt_best(seconds(name)):>28}")
    print()

    # Cost as the work grows: the same jobs on canvases of 1, 4 and 16 times the pixels.
    scaled = (("memset of the canvas's bytes", "BM_Memset/{s}"),
              ("Paint_Clear, rotation 270", "BM_Clear/270/{s}"),
              ("GUI_ReadBmp_RGB, canvas-sized, rotation 0", "BM_ReadBmpRgbScaled/0/{s}"),
              ("GUI_ReadBmp_RGB, canvas-sized, rotation 270", "BM_ReadBmpRgbScaled/270/{s}"))
    print(f"{'time a pixel, by canvas':46}" + "".join(f"{label:>14}" for _, label in SCALES))
    for label, pattern in scaled:
        cells = [ns_per_pixel(pattern.format(s=s)) for s, _ in SCALES]
        print(f"{label:46}" + "".join(f"{c:11.3f} ns" for c in cells))
    print()

    results = []

    def against_peer(label, name, job, target):
        r = min(peer[job]) / min(seconds(name))
        median = statistics.median(peer[job]) / statistics.median(seconds(name))
        results.append((label, f"{r:.1f}x faster (medians {median:.1f}x)", f">= {target}x", r >= target))

    against_peer("Scene vs peer", "BM_SceneDraw", "scene", 20)
    against_peer("GUI_ReadBmp_RGB vs peer decode + conversion", "BM_ReadBmpRgb", "bmp", 10)

    memset = min(seconds("BM_Memset/1"))
    for r in (0, 90, 180, 270):
        ratio = min(seconds(f"BM_Clear/{r}/1")) / memset
        results.append((f"Paint_Clear rotation {r} vs memset", f"{ratio:.2f}x the time of a memset", "<= 2x",
                        ratio <= 2))

    share = min(seconds("BM_LCD_Display_NoBus")) / (FRAME_BUS_MS * 1e-3) * 100
    results.append(("LCD_Display without the bus", f"{share:.4f} % of {FRAME_BUS_MS} ms", "< 2 %", share < 2))
    for name, label in (("BM_FrameRowMajor", "Emulator frame decode, memory order"),
                        ("BM_FrameExchanged", "Emulator frame decode, exchanged")):
        rate = FRAME_BYTES / min(seconds(name)) / 1e6
        results.append((label, f"{rate:,.0f} MB/s", ">= 500 MB/s", rate >= 500))

    print(f"{'target':46} {'measured':40} {'wanted':>12}")
    for label, measured, wanted, ok in results:
        print(f"{label:46} {measured:40} {wanted:>12}  {'met' if ok else 'MISSED'}")
    missed = sum(1 for r in results if not r[3])
    print()
    print(f"{len(results) - missed} targets met, {missed} missed"
          + (" (not enforced in a short run)" if a.no_enforce else ""))
    return 1 if missed and not a.no_enforce else 0


if __name__ == "__main__":
    sys.exit(main())
