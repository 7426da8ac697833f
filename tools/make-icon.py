#!/usr/bin/env python3
"""Draws the program's icon (the shapes of src/app/veltrane.svg) into a
Windows .ico file with PNG images of 16 to 256 pixels, for the Windows
build's icon resource: Qt for Windows has no SVG support of its own.

    tools/make-icon.py src/app/veltrane.ico

Standard library only; edit the shapes here when veltrane.svg changes."""

import math
import struct
import sys
import zlib

BACKGROUND = (0x1B, 0x24, 0x30)
GOLD = (0xD4, 0xA0, 0x17)
SIZES = (16, 24, 32, 48, 64, 256)
SAMPLES = 4  # per pixel and axis


def in_rounded_rect(x, y, left=2.0, top=2.0, size=60.0, radius=10.0):
    if not (left <= x <= left + size and top <= y <= top + size):
        return False
    cx = min(max(x, left + radius), left + size - radius)
    cy = min(max(y, top + radius), top + size - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def near_segment(x, y, a, b, half_width):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)
    if t < 0 or t > 1:
        return False  # butt caps
    px, py = ax + t * dx, ay + t * dy
    return (x - px) ** 2 + (y - py) ** 2 <= half_width ** 2


def colour_at(x, y):
    """The colour at a point of the 64 by 64 drawing, or None outside it."""
    v = ((14, 16), (32, 50), (50, 16))
    if (near_segment(x, y, v[0], v[1], 3.5) or near_segment(x, y, v[1], v[2], 3.5)
            or (x - 32) ** 2 + (y - 50) ** 2 <= 3.5 ** 2  # round join
            or (x - 32) ** 2 + (y - 22) ** 2 <= 16):
        return GOLD
    if in_rounded_rect(x, y):
        return BACKGROUND
    return None


def render(size):
    rows = []
    scale = 64.0 / size
    for py in range(size):
        row = bytearray([0])  # PNG filter: none
        for px in range(size):
            r = g = b = a = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((px + (sx + 0.5) / SAMPLES) * scale,
                                  (py + (sy + 0.5) / SAMPLES) * scale)
                    if c:
                        r, g, b, a = r + c[0], g + c[1], b + c[2], a + 1
            n = SAMPLES * SAMPLES
            row += bytes((r // a, g // a, b // a, 255 * a // n) if a else (0, 0, 0, 0))
        rows.append(bytes(row))
    return rows


def png(size):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(b"".join(render(size)), 9)) + chunk(b"IEND", b""))


def main():
    images = [png(s) for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main()
