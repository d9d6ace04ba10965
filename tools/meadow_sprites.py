#!/usr/bin/env python3
"""Draws the example game's sprite strips (examples/meadow) as PNG files.

Every picture is made here from a few shapes and colours; run it again after changing it:
    tools/meadow_sprites.py examples/meadow/assets/sprites
"""
import math
import struct
import sys
import zlib
from pathlib import Path


def png(width, height, pixels):
    """PNG bytes of RGBA rows (a list of `height` lists of `width` (r, g, b, a) tuples)."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")


def canvas(width, height, colour=(0, 0, 0, 0)):
    return [[colour for _ in range(width)] for _ in range(height)]


def strip(frames):
    """Frames of equal size side by side."""
    height = len(frames[0])
    return [sum((frame[y] for frame in frames), []) for y in range(height)]


def grid(tiles, columns):
    size = len(tiles[0])
    rows = []
    for start in range(0, len(tiles), columns):
        row_tiles = tiles[start:start + columns]
        rows += [sum((t[y] for t in row_tiles), []) for y in range(size)]
    return rows


def noise(x, y, seed):
    return ((x * 73856093) ^ (y * 19349663) ^ (seed * 83492791)) & 0xFF


def tile(base, speck, seed, density=40):
    t = canvas(16, 16)
    for y in range(16):
        for x in range(16):
            t[y][x] = speck if noise(x, y, seed) < density else base
    return t


def tiles():
    grass = tile((86, 160, 72, 255), (110, 186, 90, 255), 1)
    grass2 = tile((78, 150, 66, 255), (60, 128, 52, 255), 2)
    flowers = tile((86, 160, 72, 255), (236, 220, 90, 255), 3, 18)
    dirt = tile((150, 112, 70, 255), (126, 92, 56, 255), 4)
    water = tile((64, 120, 200, 255), (120, 170, 230, 255), 5, 24)
    path = tile((196, 176, 130, 255), (170, 150, 110, 255), 6)
    fence = tile((86, 160, 72, 255), (110, 186, 90, 255), 7)
    for x in range(16):
        for y in (5, 11):
            fence[y][x] = (120, 84, 48, 255)
    for y in range(3, 14):
        for x in (3, 12):
            fence[y][x] = (100, 70, 40, 255)
    stone = tile((128, 128, 136, 255), (100, 100, 108, 255), 8)
    return grid([grass, grass2, flowers, dirt, water, path, fence, stone], 4)


def player_frame(step):
    f = canvas(16, 16)
    body = (60, 90, 170, 255)
    skin = (240, 200, 160, 255)
    for y in range(2, 7):
        for x in range(5, 11):
            f[y][x] = skin
    f[4][6] = f[4][9] = (30, 30, 30, 255)
    for y in range(7, 12):
        for x in range(4, 12):
            f[y][x] = body
    swing = (-1, 0, 1, 0)[step]
    for y in range(12, 16):
        f[y][6 + swing] = (50, 50, 60, 255)
        f[y][9 - swing] = (50, 50, 60, 255)
    return f


def flower_frame(open_):
    f = canvas(8, 8)
    for y in range(4, 8):
        f[y][4] = (40, 130, 50, 255)
    petal = (230, 90, 140, 255) if open_ else (200, 70, 120, 255)
    reach = 2 if open_ else 1
    for dy in range(-reach, reach + 1):
        for dx in range(-reach, reach + 1):
            if abs(dx) + abs(dy) <= reach:
                f[3 + dy][4 + dx] = petal
    f[3][4] = (250, 220, 80, 255)
    return f


def splash_frame(glow):
    width, height = 96, 48
    f = canvas(width, height)
    for y in range(height):
        for x in range(width):
            hill = 30 + 6 * math.sin(x / 11.0) + 3 * math.sin(x / 5.0 + 1)
            if y >= hill:
                f[y][x] = (80, 150 + (y - 30) * 2, 70, 255)
            elif (x - 48) ** 2 + (y - 20) ** 2 <= (10 + glow) ** 2:
                f[y][x] = (250, 210, 90, 255)
    return f


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "examples/meadow/assets/sprites")
    out.mkdir(parents=True, exist_ok=True)
    pictures = {
        "spr_tiles": tiles(),
        "spr_player": strip([player_frame(i) for i in range(4)]),
        "spr_flower": strip([flower_frame(False), flower_frame(True)]),
        "spr_splash": strip([splash_frame(0), splash_frame(2)]),
    }
    for name, rows in pictures.items():
        (out / f"{name}.png").write_bytes(png(len(rows[0]), len(rows), rows))
        print(f"{name}.png {len(rows[0])}x{len(rows)}")


if __name__ == "__main__":
    main()
