#!/usr/bin/env python3
"""Draws the Morvika Tarsenal emblem (a white rook on a blue tile) and writes
the application icons and the page logo. Run once; the outputs are committed.

    tools/make_icons.py            # writes icons/ and ui/assets/logo.png
"""
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def inside_tile(x, y, r):
    """Rounded square covering [0,1]^2 with corner radius r."""
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and 0 <= x <= 1 and 0 <= y <= 1


def inside_rook(x, y):
    """A rook silhouette in unit coordinates (y grows downwards)."""
    # base
    if 0.24 <= x <= 0.76 and 0.74 <= y <= 0.82:
        return True
    if 0.30 <= x <= 0.70 and 0.68 <= y <= 0.74:
        return True
    # tower, slightly tapered
    half = 0.13 + (y - 0.38) * 0.10
    if 0.38 <= y <= 0.68 and abs(x - 0.5) <= half:
        return True
    # collar
    if 0.30 <= x <= 0.70 and 0.32 <= y <= 0.38:
        return True
    # three merlons
    if 0.18 <= y <= 0.32:
        for left in (0.30, 0.445, 0.59):
            if left <= x <= left + 0.11:
                return True
    return False


def pixel(x, y):
    if not inside_tile(x, y, 0.22):
        return (0, 0, 0, 0)
    if inside_rook(x, y):
        return (255, 255, 255, 255)
    t = (x + y) / 2  # 135 degree gradient #5865f2 -> #3b82f6
    a, b = (0x58, 0x65, 0xF2), (0x3B, 0x82, 0xF6)
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3)) + (255,)


def render(size, samples=4):
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) / size
                    y = (py + (sy + 0.5) / samples) / size
                    r, g, b, a = pixel(x, y)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            if acc[3]:
                row += bytes((round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(alpha)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size):
    raw = b"".join(b"\x00" + r for r in render(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs += data
    return header + entries + blobs


def icns(entries):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def write(path, data):
    full = os.path.join(ROOT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)


def main():
    sizes = {s: png(s) for s in (16, 32, 64, 128, 256)}
    write("icons/16x16.png", sizes[16])
    write("icons/32x32.png", sizes[32])
    write("icons/128x128.png", sizes[128])
    write("icons/128x128@2x.png", sizes[256])
    write("icons/icon.ico", ico([(16, sizes[16]), (32, sizes[32]), (256, sizes[256])]))
    write("icons/icon.icns", icns([(b"ic07", sizes[128]), (b"ic08", sizes[256])]))
    write("ui/assets/logo.png", sizes[64])


if __name__ == "__main__":
    main()
