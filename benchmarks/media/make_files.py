#!/usr/bin/python3
"""The benchmark's pictures, photo-like (gradients, shapes, fine noise so that the encoders
work as on a photo): a 320 x 240 PNG and a 4000 x 3000 JPEG (quality 90).

    /usr/bin/python3 benchmarks/media/make_files.py OUTDIR
"""
import sys
from pathlib import Path

import numpy as np
from PIL import Image, ImageDraw

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
rng = np.random.default_rng(5)


def photo(w, h):
    y = np.linspace(0, 1, h)[:, None]
    x = np.linspace(0, 1, w)[None, :]
    a = np.zeros((h, w, 3))
    a[..., 0] = 60 + 150 * y + 30 * x
    a[..., 1] = 80 + 120 * y * x
    a[..., 2] = 200 - 90 * y
    a += rng.normal(0, 6, a.shape)
    im = Image.fromarray(np.clip(a, 0, 255).astype(np.uint8))
    d = ImageDraw.Draw(im)
    d.ellipse((w * 0.65, h * 0.1, w * 0.85, h * 0.37), fill=(250, 215, 120))
    d.polygon([(0, h * 0.75), (w * 0.3, h * 0.5), (w * 0.6, h * 0.72), (w, h * 0.55), (w, h), (0, h)], fill=(40, 110, 60))
    return im


photo(320, 240).save(out / "photo-320x240.png")
photo(4000, 3000).save(out / "photo-4000x3000.jpg", quality=90)
