#!/usr/bin/python3
"""Checks a picture of fluxcombiner-report: the SVG must be well-formed XML, and the PNG
that a renderer made of it is decoded here (8-bit RGB or RGBA, not interlaced, as
rsvg-convert writes it) to count, inside a box, the pixels of each given colour: pixels
that are the colour blended with the white background, at least half of it, as the
edges of a smoothed line are.

usage: svg_check.py SVG PNG LEFT TOP RIGHT BOTTOM RRGGBB...
prints "well-formed WIDTHxHEIGHT", then "RRGGBB COUNT" for each colour.
"""
import struct
import sys
import xml.etree.ElementTree as ElementTree
import zlib

RESIDUE = 12  # the largest difference in any channel from a blend of the colour with white
COVERAGE = 0.5  # the least share of the colour in such a blend


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, header = 8, [], None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    width, height, depth, colour_type, _, _, interlace = header
    if depth != 8 or colour_type not in (2, 6) or interlace != 0:
        raise ValueError("unsupported PNG layout %r" % (header,))
    bpp = 4 if colour_type == 6 else 3
    raw = zlib.decompress(b"".join(idat))
    stride = width * bpp
    rows, previous, i = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        if kind == 1:
            for x in range(bpp, stride):
                line[x] = (line[x] + line[x - bpp]) & 255
        elif kind == 2:
            line = bytearray((a + b) & 255 for a, b in zip(line, previous))
        elif kind == 3:
            for x in range(stride):
                left = line[x - bpp] if x >= bpp else 0
                line[x] = (line[x] + ((left + previous[x]) >> 1)) & 255
        elif kind == 4:
            for x in range(stride):
                a = line[x - bpp] if x >= bpp else 0
                b = previous[x]
                c = previous[x - bpp] if x >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        previous = line
    return width, height, bpp, rows


def is_blend(pixel, colour):
    """Whether pixel = a * colour + (1 - a) * white for some a >= COVERAGE."""
    depth = [255 - c for c in colour]
    share = sum((255 - p) * d for p, d in zip(pixel, depth)) / sum(d * d for d in depth)
    if share < COVERAGE:
        return False
    return all(abs(p - (255 - share * d)) <= RESIDUE for p, d in zip(pixel, depth))


def main(args):
    svg, png, box, colours = args[0], args[1], [int(v) for v in args[2:6]], args[6:]
    root = ElementTree.parse(svg).getroot()
    if root.tag != "{http://www.w3.org/2000/svg}svg":
        raise ValueError("the root element is %s" % root.tag)
    width, height, bpp, rows = read_png(png)
    print("well-formed %dx%d" % (width, height))
    wanted = [tuple(int(c[k:k + 2], 16) for k in (0, 2, 4)) for c in colours]
    counts = [0] * len(wanted)
    left, top, right, bottom = box
    for y in range(max(top, 0), min(bottom, height)):
        row = rows[y]
        for x in range(max(left, 0), min(right, width)):
            pixel = row[x * bpp:x * bpp + 3]
            if pixel[0] == pixel[1] == pixel[2] == 255:
                continue
            for k, colour in enumerate(wanted):
                if is_blend(pixel, colour):
                    counts[k] += 1
    for colour, count in zip(colours, counts):
        print("%s %d" % (colour, count))


if __name__ == "__main__":
    main(sys.argv[1:])
