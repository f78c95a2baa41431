#!/usr/bin/env python3
"""Writes the toolbar picture fixtures of this folder (and the image reader fuzzer's seeds) from
the formats' byte layouts: 16 x 15 pictures whose top row is red and whose other rows are four
bands of four pixels, black, grey, light grey and white; and 16 x 16 ones that are out of size."""
import os
import struct
import sys

RED, BLACK, GREY, LIGHT, WHITE = 0xFF0000, 0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF
PALETTE = [BLACK, GREY, LIGHT, WHITE, RED] + [0x102030] * 251


def picture(width, height):
    """Rows top down of palette indexes."""
    return [[4 if y == 0 else x // 4 % 4 for x in range(width)] for y in range(height)]


def rgb(colour):
    return (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF


def bmp(rows, bits):
    height, width = len(rows), len(rows[0])
    stride = (width * bits // 8 + 3) & ~3
    colours = 256 if bits == 8 else 0
    data = b""
    for row in reversed(rows):  # bottom up
        if bits == 8:
            line = bytes(row)
        else:
            line = b"".join(bytes(reversed(rgb(PALETTE[i]))) for i in row)
        data += line + b"\0" * (stride - len(line))
    table = b"".join(bytes(reversed(rgb(c))) + b"\0" for c in PALETTE) if bits == 8 else b""
    offset = 14 + 40 + len(table)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(data), 2835, 2835, colours, 0)
    return struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset) + info + table + data


def pcx_rle(line):
    out, i = b"", 0
    while i < len(line):
        run = 1
        while i + run < len(line) and line[i + run] == line[i] and run < 63:
            run += 1
        if run > 1 or line[i] >= 0xC0:
            out += bytes([0xC0 | run, line[i]])
        else:
            out += bytes([line[i]])
        i += run
    return out


def pcx(rows, planes, encoded=True):
    height, width = len(rows), len(rows[0])
    line_bytes = width + (width & 1)
    header = struct.pack("<BBBBHHHHHH", 0x0A, 5, 1 if encoded else 0, 8, 0, 0, width - 1, height - 1, 72, 72)
    header += b"\0" * 48 + b"\0" + bytes([planes]) + struct.pack("<HH", line_bytes, 1)
    header += b"\0" * (128 - len(header))
    body = b""
    for row in rows:
        if planes == 1:
            scan = bytes(row) + b"\0" * (line_bytes - width)
        else:
            scan = b"".join(bytes(rgb(PALETTE[i])[p] for i in row) + b"\0" * (line_bytes - width) for p in range(3))
        body += pcx_rle(scan) if encoded else scan
    tail = b"\x0c" + b"".join(bytes(rgb(c)) for c in PALETTE) if planes == 1 else b""
    return header + body + tail


def tga(rows, kind, encoded, top_down):
    height, width = len(rows), len(rows[0])
    mapped, grey = kind == 1, kind == 3
    colour_map = b"".join(bytes(reversed(rgb(c))) for c in PALETTE[:8]) if mapped else b""
    depth = 24 if kind == 2 else 8
    header = struct.pack("<BBBHHBHHHHBB", 0, 1 if mapped else 0, kind + (8 if encoded else 0), 0,
                         8 if mapped else 0, 24 if mapped else 0, 0, 0, width, height, depth,
                         0x20 if top_down else 0)

    def pixel(i):
        if kind == 2:
            return bytes(reversed(rgb(PALETTE[i])))
        if grey:
            return bytes([rgb(PALETTE[i])[1]])
        return bytes([i])

    pixels = [pixel(i) for row in (rows if top_down else list(reversed(rows))) for i in row]
    if not encoded:
        return header + colour_map + b"".join(pixels)
    body, i = b"", 0
    while i < len(pixels):
        run = 1
        while i + run < len(pixels) and pixels[i + run] == pixels[i] and run < 128:
            run += 1
        if run > 1:
            body += bytes([0x80 | (run - 1)]) + pixels[i]
            i += run
        else:
            raw = 1
            while i + raw < len(pixels) and raw < 128 and (i + raw + 1 >= len(pixels) or pixels[i + raw] != pixels[i + raw + 1]):
                raw += 1
            body += bytes([raw - 1]) + b"".join(pixels[i:i + raw])
            i += raw
    return header + colour_map + body


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    seeds = os.path.join(here, "..", "..", "fuzz", "corpus")
    small, large = picture(16, 15), picture(16, 16)
    files = {
        "tool8.bmp": bmp(small, 8),
        "tool24.bmp": bmp(small, 24),
        "tool8.pcx": pcx(small, 1),
        "tool24.pcx": pcx(small, 3, encoded=False),
        "large24.pcx": pcx(large, 3),
        "tool8.tga": tga(small, 1, encoded=True, top_down=False),
        "tool24.tga": tga(small, 2, encoded=False, top_down=True),
        "large8.tga": tga(large, 3, encoded=True, top_down=True),
    }
    for name, data in files.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(data)
        if len(sys.argv) < 2 or sys.argv[1] != "--no-seeds":
            with open(os.path.join(seeds, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
