#!/usr/bin/env bash
# The README's pictures of lcd2inch-show, made by the emulator itself from pictures generated
# here: a 1600 x 1200 photo-like JPEG fitted to the panel (docs/show-photo.png), text in three
# scripts (docs/show-text.png) and a GIF animation saved as an animated PNG (docs/show-gif.png).
# The GIF plays over the kernel's devices, under the emulator's kernel front, where the program's
# clock is the model's: each frame lasts the file's 80 ms, as on a Pi. (The bcm2835 front's
# program paces by the host's clock, which does not see the bus's time: there a frame would last
# its delay and its bus time less the host's own time for it, which changes from run to run.)
#   tools/readme/show_pictures.sh BUILD_BIN_DIR        e.g. build/bin
# Needs /usr/bin/python3 with Pillow and numpy (tools/setup.sh test).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(realpath "$1")
show=$bin/lcd2inch-show-emu
# The default board, panel and wiring, whatever this shell has set: the pictures are always the same.
for v in $(compgen -e | grep -E '^(BCM2835_EMU|LCD2INCH)_' || true); do unset "$v"; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work" <<'PY'
import sys
import numpy as np
from PIL import Image, ImageDraw

out = sys.argv[1]
w, h = 1600, 1200
y = np.linspace(0, 1, h)[:, None]
x = np.linspace(0, 1, w)[None, :]
sky = np.zeros((h, w, 3))
sky[..., 0] = 40 + 180 * y + 20 * x
sky[..., 1] = 90 + 110 * y
sky[..., 2] = 200 - 60 * y
im = Image.fromarray(np.clip(sky, 0, 255).astype(np.uint8))
d = ImageDraw.Draw(im)
d.ellipse((1100, 180, 1380, 460), fill=(255, 220, 120))
d.polygon([(0, 900), (350, 600), (700, 880), (1050, 560), (1600, 950), (1600, 1200), (0, 1200)], fill=(40, 110, 60))
d.polygon([(0, 1050), (500, 850), (1000, 1000), (1600, 880), (1600, 1200), (0, 1200)], fill=(25, 80, 45))
im.save(out + "/photo.jpg", quality=90)
frames = []
for i in range(12):
    f = Image.new("RGB", (160, 120), (20, 24, 60))
    fd = ImageDraw.Draw(f)
    cx = 20 + i * 10
    cy = 100 - int(80 * abs(np.sin(i * np.pi / 11)))
    fd.ellipse((cx - 14, cy - 14, cx + 14, cy + 14), fill=(250, 90, 40))
    fd.rectangle((0, 114, 160, 120), fill=(200, 200, 200))
    frames.append(f)
frames[0].save(out + "/ball.gif", save_all=True, append_images=frames[1:], duration=80, loop=0)
PY

run() {   # <output picture> <args...>
  local picture=$1
  shift
  env BCM2835_EMU_FAST=1 BCM2835_EMU_PNG_ROTATE=90 BCM2835_EMU_PNG="$picture" "$show" "$@" >/dev/null
}
run "$root/docs/show-photo.png" --dither ordered "$work/photo.jpg"
run "$root/docs/show-text.png" --background "#102040" --align center --size 30 \
  --text 'Größe, Zürich\nΕλλάδα, Αθήνα\nمرحبا بالعالم'
env BCM2835_EMU_FAST=1 BCM2835_EMU_PNG_ROTATE=90 BCM2835_EMU_PNG= BCM2835_EMU_APNG="$root/docs/show-gif.png" \
  LD_PRELOAD="$bin/../emulator/libkernel_emu.so" "$bin/lcd2inch-show" "$work/ball.gif" >/dev/null 2>"$work/log" ||
  { cat "$work/log" >&2; exit 1; }
echo "docs/show-photo.png, docs/show-text.png and docs/show-gif.png written"
