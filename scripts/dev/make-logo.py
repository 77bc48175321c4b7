#!/usr/bin/env python3
"""Draws Kelvora's logo (a rising price line in a rounded tile) to resources/Logo_Kelvora.png,
or at another size: make-logo.py OUT.png [PIXELS]. resources/kelvora.svg draws the same picture.

Pure standard library: the image is rendered with 4x4 supersampling and written as PNG.
"""
import math
import struct
import sys
import zlib

SIZE = 256
SS = 4


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    cx, cy = ax + t * dx, ay + t * dy
    return math.hypot(px - cx, py - cy)


def inside_rounded(x, y, r=48, m=8):
    lo, hi = m + r, SIZE - m - r
    cx = min(max(x, lo), hi)
    cy = min(max(y, lo), hi)
    return math.hypot(x - cx, y - cy) <= r


LINE = [(40, 190), (88, 150), (124, 168), (168, 104), (216, 62)]
BARS = [(52, 206, 76), (100, 182, 124), (148, 150, 172), (196, 120, 220)]


def sample(x, y):
    if not inside_rounded(x, y):
        return (0, 0, 0, 0)
    # tile: dark blue-grey gradient
    t = y / SIZE
    col = (int(30 + 20 * t), int(40 + 50 * t), int(62 + 90 * t))
    for x0, top, x1 in BARS:
        if x0 <= x <= x1 and top <= y <= 220:
            col = (58, 90, 130)
    d = min(seg_dist(x, y, *LINE[i], *LINE[i + 1]) for i in range(len(LINE) - 1))
    if d <= 9:
        col = (74, 222, 128)
    if math.hypot(x - 216, y - 62) <= 15:
        col = (240, 240, 241)
    return col + (255,)


def main(out, pixels=SIZE):
    scale = SIZE / pixels
    rows = []
    for py in range(pixels):
        row = bytearray([0])
        for px in range(pixels):
            acc = [0, 0, 0, 0]
            for sy in range(SS):
                for sx in range(SS):
                    r, g, b, a = sample((px + (sx + 0.5) / SS) * scale, (py + (sy + 0.5) / SS) * scale)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            a = acc[3]
            if a:
                row += bytes([acc[0] // a, acc[1] // a, acc[2] // a, a // (SS * SS)])
            else:
                row += bytes(4)
        rows.append(bytes(row))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", pixels, pixels, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
    png += chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/Logo_Kelvora.png",
         int(sys.argv[2]) if len(sys.argv) > 2 else SIZE)
