#!/usr/bin/python3
"""lcd2inch-show beside the pipeline a Python user runs today, both on the emulated Pi through
the emulator's kernel front, on one core, CPU time per picture (user + system), best of the
rounds:

  ours     lcd2inch-show (the kernel build): the process's CPU for K pictures less its CPU
           for one, over K - 1, so that start-up and the panel's initialisation drop out
  plain    as the Python panel libraries' examples do it: Pillow decodes the whole file and
           resizes it to 320 x 240, numpy turns it into big-endian RGB565 in the panel's
           memory order, python3-spidev writes it in 4 KB transfers
  careful  the same with Pillow's JPEG draft mode (DCT scaling) first
  pillow   Pillow's bare decode of the same file (draft mode for the JPEG), no conversion
  stream   lcd2inch-show --raw 320x240:rgb24: CPU per frame against the frame's time on the
           bus (153,600 bytes at the kernel backend's SPI clock)

  show_bench.py --bin build-bench/bin --front build-bench/emulator/libkernel_emu.so --files DIR
                [--rounds 20] [--spi-hz 55000000]
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time

PEER = r'''
import os, sys, time
import numpy as np
from PIL import Image
import spidev
path, careful, rounds = sys.argv[1], sys.argv[2] == "1", int(sys.argv[3])
bare = len(sys.argv) > 4
spi = spidev.SpiDev()
spi.open(0, 0)
spi.max_speed_hz = 62500000
best = 1e9
for _ in range(rounds):
    t = time.process_time()
    im = Image.open(path)
    if careful or bare:
        im.draft("RGB", (320, 240))
    if bare:
        im.load()
    else:
        im = im.convert("RGB").resize((320, 240))
        a = np.asarray(im.transpose(Image.Transpose.ROTATE_90)).astype(np.uint16)
        c = (a[..., 0] >> 3 << 11) | (a[..., 1] >> 2 << 5) | (a[..., 2] >> 3)
        data = c.astype(">u2").tobytes()
        for i in range(0, len(data), 4096):
            spi.writebytes2(data[i:i + 4096])
    best = min(best, time.process_time() - t)
print(best)
'''


def cpu_of(cmd, env):
    """CPU seconds (user + system) the command and its children used."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(cmd, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--bin", required=True)
    p.add_argument("--front", required=True)
    p.add_argument("--files", required=True)
    p.add_argument("--rounds", type=int, default=20)
    p.add_argument("--batch", type=int, default=11)
    p.add_argument("--spi-hz", type=float, default=55e6)
    args = p.parse_args()
    os.sched_setaffinity(0, {sorted(os.sched_getaffinity(0))[0]})
    env = dict(os.environ, LD_PRELOAD=os.path.abspath(args.front), BCM2835_EMU_FAST="1", BCM2835_EMU_PNG="")
    for k in [k for k in env if k.startswith("BCM2835_EMU_") and k not in ("BCM2835_EMU_FAST", "BCM2835_EMU_PNG")]:
        del env[k]
    show = os.path.join(os.path.abspath(args.bin), "lcd2inch-show")
    files = [("png 320x240", os.path.join(args.files, "photo-320x240.png")),
             ("jpeg 4000x3000", os.path.join(args.files, "photo-4000x3000.jpg"))]
    print("CPU per picture, best of %d, one core, ms:" % args.rounds)
    print("%-16s %8s %8s %8s %8s" % ("", "ours", "careful", "plain", "pillow"))
    for label, path in files:
        one, many = 1e9, 1e9
        for _ in range(max(3, args.rounds // 4)):
            one = min(one, cpu_of([show, "--delay", "0", path], env))
            many = min(many, cpu_of([show, "--delay", "0"] + [path] * args.batch, env))
        ours = (many - one) / (args.batch - 1)
        peer = {}
        for name, careful, bare in [("careful", "1", []), ("plain", "0", []), ("pillow", "1", ["bare"])]:
            out = subprocess.run(["/usr/bin/python3", "-c", PEER, path, careful, str(args.rounds)] + bare, env=env,
                                 check=True, capture_output=True, text=True).stdout
            peer[name] = float(out.split()[-1])
        print("%-16s %8.2f %8.2f %8.2f %8.2f" % (label, ours * 1e3, peer["careful"] * 1e3, peer["plain"] * 1e3,
                                                 peer["pillow"] * 1e3))
    # Streaming: CPU per 320 x 240 rgb24 frame against the frame's time on the bus.
    with tempfile.TemporaryDirectory() as tmp:
        frames = 200
        raw = os.path.join(tmp, "frames.rgb24")
        with open(raw, "wb") as f:
            f.write(os.urandom(320 * 240 * 3) * frames)
        few = os.path.join(tmp, "few.rgb24")
        with open(few, "wb") as f:
            f.write(os.urandom(320 * 240 * 3) * 10)
        per = 1e9
        for _ in range(5):
            a = cpu_of([show, "--raw", "320x240:rgb24", few], env)
            b = cpu_of([show, "--raw", "320x240:rgb24", raw], env)
            per = min(per, (b - a) / (frames - 10))
        bus = 320 * 240 * 2 * 8 / args.spi_hz
        print("stream rgb24 320x240: %.3f ms CPU a frame (emulated bus included), %.1f %% of the frame's %.1f ms "
              "on the bus" % (per * 1e3, 100 * per / bus, bus * 1e3))


if __name__ == "__main__":
    main()
