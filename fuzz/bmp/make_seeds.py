#!/usr/bin/python3
"""Writes the fuzzers' seed files into corpus/<reader>/: small valid pictures of each bit
count with odd widths and pad bytes, a top-down picture, one that ends early and one whose
pixel array lies past its headers' end."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def bmp(w, h, bits, pixels, table=b"", off=None):
    off = 54 + len(table) if off is None else off
    gap = b"\xCC" * max(0, off - 54 - len(table))
    head = b"BM" + struct.pack("<IHHI", off + len(pixels), 0, 0, off)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, len(pixels), 2835, 2835, 0, 0)
    return head + info + table + gap + pixels


def rows(row_bytes, h, seed):
    stride = (row_bytes + 3) // 4 * 4
    return bytes((seed * 31 + i * 7) & 0xFF for i in range(stride * h))


WHITE_FIRST = b"\xFF\xFF\xFF\x00\x00\x00\x00\x00"
BLACK_FIRST = b"\x00\x00\x00\x00\xFF\xFF\xFF\x00"
seeds = {
    "mono": {
        "w13h5": bmp(13, 5, 1, rows(2, 5, 1), WHITE_FIRST),
        "w1h3": bmp(1, 3, 1, rows(1, 3, 2), BLACK_FIRST),
        "topdown": bmp(9, -4, 1, rows(2, 4, 3), WHITE_FIRST),
        "short": bmp(40, 6, 1, rows(5, 2, 4), BLACK_FIRST),
    },
    "gray4": {
        "w5h3": bmp(5, 3, 4, rows(3, 3, 5)),
        "w8h2": bmp(8, 2, 4, rows(4, 2, 6)),
        "topdown": bmp(3, -3, 4, rows(2, 3, 7)),
        "offset": bmp(6, 2, 4, rows(3, 2, 8), off=90),
    },
    "rgb": {
        "w3h2": bmp(3, 2, 24, rows(9, 2, 9)),
        "w5h4": bmp(5, 4, 24, rows(15, 4, 10)),
        "topdown": bmp(2, -3, 24, rows(6, 3, 11)),
        "short": bmp(7, 5, 24, rows(21, 2, 12)[:50]),
        "wide": bmp(330, 1, 24, rows(990, 1, 13)),
    },
}
for reader, files in seeds.items():
    d = os.path.join(HERE, "corpus", reader)
    os.makedirs(d, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(d, name + ".bmp"), "wb") as f:
            f.write(data)
