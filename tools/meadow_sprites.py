#!/usr/bin/env python3
"""Draws the example game's sprite strips (examples/meadow) as PNG files.

Every picture is made here from a few shapes, colours and hand-set pixel patterns; run it again
after changing it:
    tools/meadow_sprites.py examples/meadow/assets/sprites
With --preview FOLDER it also writes each picture enlarged 8 times, for looking at.
"""
import math
import struct
import sys
import zlib
from pathlib import Path

CLEAR = (0, 0, 0, 0)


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


def canvas(width, height, colour=CLEAR):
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
    """A repeatable pseudo-random byte for a pixel."""
    h = (x * 374761393 + y * 668265263 + seed * 2246822519) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return (h ^ (h >> 16)) & 0xFF


def speckled(base, speck, seed, density=40):
    t = canvas(16, 16)
    for y in range(16):
        for x in range(16):
            t[y][x] = speck if noise(x, y, seed) < density else base
    return t


def pattern(rows, palette, under=None):
    """A picture from rows of characters, each a key of `palette`; '.' is transparent, or shows
    `under` (a picture of the same size) when one is given."""
    height, width = len(rows), len(rows[0])
    out = canvas(width, height) if under is None else [list(row) for row in under]
    for y, row in enumerate(rows):
        assert len(row) == width, f"row {y} is {len(row)} wide, not {width}: {row!r}"
        for x, ch in enumerate(row):
            if ch != ".":
                out[y][x] = palette[ch]
    return out


def over(base, top):
    """`top` drawn over `base`, both of one size; transparent pixels of `top` show `base`."""
    return [[t if t[3] else b for b, t in zip(brow, trow)] for brow, trow in zip(base, top)]


def cut(picture, x0, y0, size=16):
    return [row[x0:x0 + size] for row in picture[y0:y0 + size]]


# --- The tileset: 8 tiles across, 4 down, 16 pixels each. Tiled numbers them row by row from 0. ---

TILE = {
    "F": (156, 110, 62, 255), "f": (104, 70, 40, 255),    # fence and gate wood
    "H": (52, 116, 56, 255), "K": (34, 84, 42, 255),      # hedge
    "h": (76, 146, 70, 255),
    "R": (184, 78, 60, 255), "r": (132, 52, 44, 255),     # roof
    "M": (226, 206, 164, 255), "m": (178, 146, 104, 255),  # wall and beams
    "N": (126, 178, 226, 255), "n": (220, 236, 250, 255),  # window glass and glint
    "O": (128, 84, 50, 255), "o": (88, 56, 34, 255),      # door
    "Y": (236, 204, 90, 255),                             # door knob, sign text
    "X": (150, 150, 158, 255), "x": (104, 104, 114, 255),  # stone
    "w": (196, 196, 204, 255),
    "B": (74, 156, 70, 255), "b": (46, 112, 52, 255),     # bush
    "P": (232, 110, 150, 255),                            # blossom
    "k": (112, 78, 46, 255), "l": (150, 108, 66, 255),    # barrel and sign wood
    "E": (48, 40, 36, 255),                               # dark outline
    "Z": (200, 40, 40, 255),
}

GRASS = (92, 164, 76, 255)
GRASS_LIGHT = (116, 188, 94, 255)


def grass(seed=1):
    return speckled(GRASS, GRASS_LIGHT, seed, 34)


def flowers(colour, seed):
    t = grass(seed)
    for (x, y) in ((3, 3), (11, 5), (6, 10), (13, 12), (2, 13)):
        x = (x + seed) % 14 + 1
        for dx, dy in ((0, -1), (-1, 0), (1, 0), (0, 1)):
            t[y + dy][x + dx] = colour
        t[y][x] = (250, 236, 150, 255)
    return t


def soil(sprouts):
    t = speckled((122, 86, 54, 255), (100, 68, 42, 255), 9, 50)
    for y in (3, 7, 11, 15):
        for x in range(16):
            t[y][x] = (92, 62, 38, 255)
    if sprouts:
        for y in (2, 6, 10, 14):
            for x in (3, 8, 13):
                t[y][x] = (96, 180, 80, 255)
                t[y - 1][x] = (130, 206, 100, 255)
                t[y - 1][x - 1] = (96, 180, 80, 255)
                t[y - 1][x + 1] = (96, 180, 80, 255)
    return t


def water(lily, seed):
    t = speckled((66, 124, 204, 255), (78, 138, 214, 255), seed, 60)
    for (x, y) in ((2, 3), (9, 7), (4, 12), (12, 13)):
        x = (x + seed) % 12
        for dx in range(3):
            t[y][x + dx] = (150, 196, 240, 255)
    if lily:
        for y in range(5, 11):
            for x in range(5, 11):
                if (x - 7.5) ** 2 + (y - 7.5) ** 2 <= 8 and not (x >= 8 and y <= 7):
                    t[y][x] = (70, 150, 72, 255)
        t[6][6] = (236, 150, 190, 255)
    return t


def path(seed):
    return speckled((204, 180, 132, 255), (178, 154, 110, 255), seed, 46)


def stones():
    t = path(12)
    for (cx, cy) in ((4.5, 4.5), (11.5, 4.5), (4.5, 11.5), (11.5, 11.5)):
        for y in range(16):
            for x in range(16):
                d = (x - cx) ** 2 + (y - cy) ** 2
                if d <= 10:
                    t[y][x] = (118, 118, 128, 255) if d > 6 and y > cy else (162, 162, 170, 255)
    return t


def hedge():
    t = speckled(TILE["H"], TILE["h"], 21, 50)
    for y in range(16):
        for x in range(16):
            if noise(x // 2, y // 2, 22) < 60:
                t[y][x] = TILE["K"]
    return t


FENCE = [
    "................",
    "................",
    "................",
    "................",
    "..ff........ff..",
    "..FF........FF..",
    "FFFFFFFFFFFFFFFF",
    "ffffffffffffffff",
    "..FF........FF..",
    "..FF........FF..",
    "FFFFFFFFFFFFFFFF",
    "ffffffffffffffff",
    "..FF........FF..",
    "..FF........FF..",
    "..ff........ff..",
    "................",
]

FENCE_POST = [
    "......ffff......",
    "......FFFF......",
    "......FFFF......",
    "......FFFF......",
    ".....ffffff.....",
    ".....FFFFFF.....",
    ".....ffffff.....",
    "......FFFF......",
    "......FFFF......",
    "......FFFF......",
    "......FFFF......",
    "......FFFF......",
    ".....ffffff.....",
    ".....FFFFFF.....",
    ".....ffffff.....",
    "......FFFF......",
]

GATE = [
    "ffffffffffffffff",
    "FFFFFFFFFFFFFFFF",
    "FFFFFFFFFFFFFFFF",
    "ffffffffffffffff",
    "FFf..........fFF",
    "FFf..........fFF",
    "FFf..........fFF",
    "FFf..........fFF",
    "FFf..........fFF",
    "FFf..........fFF",
    "FFf..........fFF",
    "FFf..........fFF",
    "FFf..........fFF",
    "FFf..........fFF",
    "ffE..........Eff",
    "EEE..........EEE",
]

ROOF_LEFT = [
    "..........RRRRRR",
    "........RRRRRRRR",
    "......RRRRRRRRRR",
    ".....rrrrrrrrrrr",
    "....RRRRRRRRRRRR",
    "...RRRRRRRRRRRRR",
    "..RRRRRRRRRRRRRR",
    ".rrrrrrrrrrrrrrr",
    "RRRRRRRRRRRRRRRR",
    "RRRRRRRRRRRRRRRR",
    "RRRRRRRRRRRRRRRR",
    "rrrrrrrrrrrrrrrr",
    "RRRRRRRRRRRRRRRR",
    "RRRRRRRRRRRRRRRR",
    "rrrrrrrrrrrrrrrr",
    "EEEEEEEEEEEEEEEE",
]

ROOF_MIDDLE = [
    "RRRRRRRRRRRRRRRR",
    "RRRRRRRRRRRRRRRR",
    "RRRRRRRRRRRRRRRR",
    "rrrrrrrrrrrrrrrr",
    "RRRRRRRRRRRRRRRR",
    "RRRRRRRRRRRRRRRR",
    "RRRRRRRRRRRRRRRR",
    "rrrrrrrrrrrrrrrr",
    "RRRRRRRRRRRRRRRR",
    "RRRRRRRRRRRRRRRR",
    "RRRRRRRRRRRRRRRR",
    "rrrrrrrrrrrrrrrr",
    "RRRRRRRRRRRRRRRR",
    "RRRRRRRRRRRRRRRR",
    "rrrrrrrrrrrrrrrr",
    "EEEEEEEEEEEEEEEE",
]

WALL = [
    "mMMMMMMMMMMMMMMm",
    "mMMMMMMMMMMMMMMm",
    "mMMMMMMMMMMMMMMm",
    "mMMMMMMMMMMMMMMm",
    "mMMMMMMMMMMMMMMm",
    "mmmmmmmmmmmmmmmm",
    "mMMMMMMMMMMMMMMm",
    "mMMMMMMMMMMMMMMm",
    "mMMMMMMMMMMMMMMm",
    "mMMMMMMMMMMMMMMm",
    "mMMMMMMMMMMMMMMm",
    "mmmmmmmmmmmmmmmm",
    "mMMMMMMMMMMMMMMm",
    "mMMMMMMMMMMMMMMm",
    "mMMMMMMMMMMMMMMm",
    "xxxxxxxxxxxxxxxx",
]

WINDOW = [
    "mMMMMMMMMMMMMMMm",
    "mMMMMMMMMMMMMMMm",
    "mMMooooooooooMMm",
    "mMMoNNNoNnNNoMMm",
    "mMMoNnNoNNNNoMMm",
    "mMMoNNNoNNNNoMMm",
    "mMMooooooooooMMm",
    "mMMoNNNoNNNNoMMm",
    "mMMoNNNoNNNNoMMm",
    "mMMoNNNoNNNNoMMm",
    "mMMooooooooooMMm",
    "mMlllllllllllllm",
    "mMMMMMMMMMMMMMMm",
    "mMMMMMMMMMMMMMMm",
    "mMMMMMMMMMMMMMMm",
    "xxxxxxxxxxxxxxxx",
]

DOOR = [
    "mMMMMMMMMMMMMMMm",
    "mMMooooooooooMMm",
    "mMoOOoOOoOOoOoMm",
    "mMoOOoOOoOOoOoMm",
    "mMoOOoOOoOOoOoMm",
    "mMoOOoOOoOOoOoMm",
    "mMoOOoOOoOOoOoMm",
    "mMoOOoOOoOOoOoMm",
    "mMoOOoOOoOOoOoMm",
    "mMoOOoOOoOYoOoMm",
    "mMoOOoOOoOOoOoMm",
    "mMoOOoOOoOOoOoMm",
    "mMoOOoOOoOOoOoMm",
    "mMoOOoOOoOOoOoMm",
    "mMoOOoOOoOOoOoMm",
    "xxooooooooooooxx",
]

BUSH = [
    "................",
    "................",
    "................",
    "......bbbb......",
    "....bbBBBBbb....",
    "...bBBBBBBBBb...",
    "..bBBBPBBBBBBb..",
    "..bBBBBBBBBPBb..",
    ".bBBPBBBBBBBBBb.",
    ".bBBBBBBBPBBBBb.",
    ".bBBBBBBBBBBBBb.",
    ".bbBBBBBBBBBBbb.",
    "..bbBBBBBBBBbb..",
    "...bbbbbbbbbb...",
    "....EEEEEEEE....",
    "................",
]

ROCK = [
    "................",
    "................",
    "................",
    "................",
    "................",
    "......xxxx......",
    "....xxXXXXxx....",
    "...xXXwwXXXXx...",
    "..xXXwwXXXXXXx..",
    "..xXXXXXXXXXXx..",
    "..xXXXXXXXXXXx..",
    "..xxXXXXXXXXxx..",
    "...xxxxxxxxxx...",
    "....EEEEEEEE....",
    "................",
    "................",
]

SIGN = [
    "................",
    "................",
    "..llllllllllll..",
    "..lkkkkkkkkkkl..",
    "..lkYYkYYYkYkl..",
    "..lkkkkkkkkkkl..",
    "..lkYYYkYYkYkl..",
    "..lkkkkkkkkkkl..",
    "..llllllllllll..",
    ".......kk.......",
    ".......kk.......",
    ".......kk.......",
    ".......kk.......",
    ".......kk.......",
    "......EEEE......",
    "................",
]

BARREL = [
    "................",
    "................",
    "................",
    "....kkkkkkkk....",
    "...kllllllllk...",
    "...kkkkkkkkkk...",
    "...kllllllllk...",
    "...kllllllllk...",
    "...xxxxxxxxxx...",
    "...kllllllllk...",
    "...kllllllllk...",
    "...xxxxxxxxxx...",
    "...kllllllllk...",
    "....kkkkkkkk....",
    "....EEEEEEEE....",
    "................",
]

MARKER = [
    "Z..............Z",
    ".Z............Z.",
    "..Z..........Z..",
    "...Z........Z...",
    "....Z......Z....",
    ".....Z....Z.....",
    "......Z..Z......",
    ".......ZZ.......",
    ".......ZZ.......",
    "......Z..Z......",
    ".....Z....Z.....",
    "....Z......Z....",
    "...Z........Z...",
    "..Z..........Z..",
    ".Z............Z.",
    "Z..............Z",
]


def tree():
    """A 32 × 32 tree: a round crown over a short trunk, lit from the top left."""
    t = canvas(32, 32)
    dark, mid, light = (40, 104, 50, 255), (60, 136, 62, 255), (96, 170, 84, 255)
    for y in range(32):
        for x in range(32):
            if 13 <= x <= 18 and 20 <= y <= 29:
                t[y][x] = (122, 84, 50, 255) if x < 17 else (92, 62, 38, 255)
            d = (x - 15.5) ** 2 + (y - 12.5) ** 2
            if d <= 13.5 ** 2:
                lit = (x - 11) ** 2 + (y - 8) ** 2
                leaf = noise(x, y, 31) < 70
                t[y][x] = light if lit < 40 and not leaf else dark if d > 11.5 ** 2 or (leaf and lit > 90) else mid
    for x in range(10, 22):
        t[30][x] = (48, 40, 36, 255) if 12 <= x <= 19 else t[30][x]
    return t


def tiles():
    wood = lambda rows: pattern(rows, TILE)
    trunk = tree()
    roof_right = [list(reversed(row)) for row in pattern(ROOF_LEFT, TILE)]
    wall_left, wall_right = pattern(WALL, TILE), pattern(WALL, TILE)
    for y in range(15):
        wall_left[y][0] = wall_right[y][15] = TILE["E"]
    return grid([
        # 0: no tile; 1-4: grass, grass with tufts, yellow and pink flowers; 5: path; 6-7: soil.
        canvas(16, 16), grass(1), speckled(GRASS, (72, 140, 62, 255), 2, 30),
        flowers((240, 214, 84, 255), 3), flowers((236, 120, 170, 255), 5), path(6), soil(False), soil(True),
        # 8-10: water, water with a lily pad, rippled water; 11: stepping stones;
        # 12-13: fence across and a fence post; 14: the gate; 15: hedge.
        water(False, 7), water(True, 8), water(False, 11), stones(),
        wood(FENCE), wood(FENCE_POST), wood(GATE), hedge(),
        # 16-17: the tree's crown (drawn over the player); 18-20: roof; 21: bush; 22: rock; 23: sign.
        cut(trunk, 0, 0), cut(trunk, 16, 0), pattern(ROOF_LEFT, TILE), pattern(ROOF_MIDDLE, TILE), roof_right,
        wood(BUSH), wood(ROCK), wood(SIGN),
        # 24-25: the tree's trunk half; 26-29: walls, window and door; 30: barrel; 31: point marker.
        cut(trunk, 0, 16), cut(trunk, 16, 16), wall_left, pattern(WINDOW, TILE), pattern(DOOR, TILE), wall_right,
        wood(BARREL), wood(MARKER),
    ], 8)


# --- Characters: 16 × 16 frames, four per strip (standing, step, standing, other step), per facing. ---

DOWN = [
    "................",
    ".....EEEEEE.....",
    "....EAAAAAAE....",
    "...EAAAAAAAAE...",
    "...EAaAAAAaAE...",
    "...EaaaaaaaaE...",
    "...EaeaaaaeaE...",
    "....EaaaaaaE....",
    "...EUUUaaUUUE...",
    "..EaUUUUUUUUaE..",
    "..EaUUUUUUUUaE..",
    "...EUUuuuuUUE...",
    "....EVVVVVVE....",
    "....EVVEEVVE....",
    "....EvvEEvvE....",
    ".....EE..EE.....",
]

UP = [
    "................",
    ".....EEEEEE.....",
    "....EAAAAAAE....",
    "...EAAAAAAAAE...",
    "...EAAAAAAAAE...",
    "...EAAAAAAAAE...",
    "...EAAAAAAAAE...",
    "....EAAAAAAE....",
    "...EUUUUUUUUE...",
    "..EaUUUUUUUUaE..",
    "..EaUUUUUUUUaE..",
    "...EUUuuuuUUE...",
    "....EVVVVVVE....",
    "....EVVEEVVE....",
    "....EvvEEvvE....",
    ".....EE..EE.....",
]

SIDE = [
    "................",
    ".....EEEEEE.....",
    "....EAAAAAAE....",
    "...EAAAAAAAAE...",
    "...EAAAAAaaaE...",
    "...EAAAAaaaaE...",
    "...EAAAaaaeaE...",
    "....EAAaaaaE....",
    ".....EUUUUE.....",
    "....EUUUUUUE....",
    "....EUUaaUUE....",
    "....EUuuuuUE....",
    ".....EVVVVE.....",
    ".....EVVVVE.....",
    ".....EvvvvE.....",
    ".....EEEEEE.....",
]

# The legs of the two step frames, replacing the last four rows.
DOWN_STEP = [
    [
        "....EVVVVVVE....",
        "....EVVEEVVE....",
        "....EvvE.EVE....",
        ".....EE...E.....",
    ],
    [
        "....EVVVVVVE....",
        "....EVVEEVVE....",
        "....EVE.EvvE....",
        ".....E...EE.....",
    ],
]

SIDE_STEP = [
    [
        ".....EVVVVE.....",
        "....EVVEEVVE....",
        "...EvvE..EvvE...",
        "...EEE....EEE...",
    ],
    [
        ".....EVVVVE.....",
        ".....EVVVVE.....",
        ".....EvVvvE.....",
        "......EEEE......",
    ],
]

HAT = [
    "................",
    "......EEEE......",
    ".....EZZZZE.....",
    "...EEZZZZZZEE...",
    "..EZZZZZZZZZZE..",
    "...EEEEEEEEEE...",
]

PLAYER = {
    "E": (40, 34, 40, 255), "A": (112, 70, 40, 255), "a": (244, 204, 164, 255), "e": (34, 34, 48, 255),
    "U": (62, 96, 184, 255), "u": (42, 66, 136, 255), "V": (70, 64, 86, 255), "v": (60, 44, 36, 255),
    "Z": (0, 0, 0, 0),
}

WREN = dict(PLAYER, **{
    "A": (196, 92, 48, 255), "U": (78, 150, 84, 255), "u": (52, 110, 60, 255), "V": (78, 150, 84, 255),
    "v": (96, 60, 40, 255), "Z": (236, 206, 116, 255),
})


def character(body, steps, palette, hat):
    """The four frames of one facing: standing, first step, standing, second step."""
    def frame(legs):
        rows = body[:12] + legs if legs else body
        picture = pattern(rows, palette)
        if hat:
            picture = over(picture, pattern(HAT + ["." * 16] * 10, palette))
        return picture

    return strip([frame(None), frame(steps[0]), frame(None), frame(steps[1])])


def characters(name, palette, hat):
    return {
        f"spr_{name}_down": character(DOWN, DOWN_STEP, palette, hat),
        f"spr_{name}_up": character(UP, DOWN_STEP, palette, hat),
        f"spr_{name}_side": character(SIDE, SIDE_STEP, palette, hat),
    }


# --- Small pictures of the interface. ---

BUBBLE = [
    "..EEEEEEEE..",
    ".EWWWWWWWWE.",
    "EWWWWWWWWWWE",
    "EWWEWWEWWEWE",
    "EWWWWWWWWWWE",
    ".EWWWWWWWWE.",
    "..EEEWWEEE..",
    "....EWE.....",
    ".....E......",
]

ARROW = [
    "WWWWW",
    ".WWW.",
    "..W..",
]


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


def pictures():
    ui = {"E": (40, 34, 40, 255), "W": (250, 246, 232, 255)}
    out = {
        "spr_tiles": tiles(),
        "spr_flower": strip([flower_frame(False), flower_frame(True)]),
        "spr_splash": strip([splash_frame(0), splash_frame(2)]),
        "spr_bubble": pattern(BUBBLE, ui),
        "spr_arrow": pattern(ARROW, ui),
    }
    out.update(characters("player", PLAYER, False))
    out.update(characters("wren", WREN, True))
    return out


def main():
    args = sys.argv[1:]
    preview = None
    if "--preview" in args:
        at = args.index("--preview")
        preview = Path(args[at + 1])
        del args[at:at + 2]
    out = Path(args[0] if args else "examples/meadow/assets/sprites")
    out.mkdir(parents=True, exist_ok=True)
    for name, rows in pictures().items():
        (out / f"{name}.png").write_bytes(png(len(rows[0]), len(rows), rows))
        print(f"{name}.png {len(rows[0])}x{len(rows)}")
        if preview:
            preview.mkdir(parents=True, exist_ok=True)
            big = [[px for px in row for _ in range(8)] for row in rows for _ in range(8)]
            big = [[px if px[3] else (255, 0, 255, 255) for px in row] for row in big]
            (preview / f"{name}.png").write_bytes(png(len(big[0]), len(big), big))


if __name__ == "__main__":
    main()
