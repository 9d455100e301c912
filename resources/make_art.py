#!/usr/bin/env python3
"""Draws the module's icon (sfx.ico, resource 100) and side picture
(sfx.bmp, resource 101). Standard library only, so the art can be redrawn on
any machine:  python3 resources/make_art.py  (writes next to this script).

Motif: an amber parcel with a blue arrow pointing into it, the picture adds a
banded night-blue gradient. The picture is RLE-compressed with 256 colours
and the icon holds 16 and 32 pixels, to keep the module small.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SS = 4  # supersampling per axis


def lerp(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(len(a)))


def in_poly(x, y, pts):
    inside = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def parcel_layers(cx, top, w):
    """Shapes of the parcel + arrow motif, in drawing order: (test, rgba).
    cx: centre x, top: y of the arrow tip's top, w: parcel width."""
    h = w * 0.62
    box_top = top + w * 0.55
    left, right = cx - w / 2, cx + w / 2
    lid = w * 0.16
    amber = (232, 160, 48, 255)
    amber_dark = (176, 104, 24, 255)
    amber_light = (250, 204, 110, 255)
    tape = (255, 238, 190, 255)
    blue = (40, 110, 220, 255)
    blue_dark = (20, 60, 150, 255)
    layers = [
        # shadow under the parcel
        (lambda x, y: ((x - cx) / (w * 0.55)) ** 2 + ((y - (box_top + h + w * 0.03)) / (w * 0.07)) ** 2 <= 1,
         (0, 0, 0, 70)),
        # body
        (lambda x, y: left <= x <= right and box_top + lid <= y <= box_top + h, amber),
        # right-hand shading
        (lambda x, y: cx + w * 0.28 <= x <= right and box_top + lid <= y <= box_top + h, amber_dark),
        # lid, slightly wider
        (lambda x, y: left - w * 0.04 <= x <= right + w * 0.04 and box_top <= y <= box_top + lid, amber_light),
        # tape down the middle
        (lambda x, y: abs(x - cx) <= w * 0.07 and box_top <= y <= box_top + h, tape),
        # arrow: shaft and head, with a dark outline drawn first
        (lambda x, y: in_poly(x, y, arrow(cx, top, w, 0.045)), blue_dark),
        (lambda x, y: in_poly(x, y, arrow(cx, top, w, 0.0)), blue),
    ]
    return layers


def arrow(cx, top, w, grow):
    g = w * grow
    sw = w * 0.12 + g       # half shaft width
    hw = w * 0.30 + g       # half head width
    shaft_bottom = top + w * 0.50
    tip = top + w * 0.82 + g
    return [(cx - sw, top - g), (cx + sw, top - g), (cx + sw, shaft_bottom),
            (cx + hw, shaft_bottom), (cx, tip), (cx - hw, shaft_bottom),
            (cx - sw, shaft_bottom)]


def render(width, height, background, layers):
    """Returns rows (top first) of RGBA tuples, supersampled."""
    rows = []
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    x = px + (sx + 0.5) / SS
                    y = py + (sy + 0.5) / SS
                    r, g, b, a = background(x, y)
                    a /= 255.0
                    for test, (lr, lg, lb, la) in layers:
                        if test(x, y):
                            t = la / 255.0
                            r = r * (1 - t) + lr * t
                            g = g * (1 - t) + lg * t
                            b = b * (1 - t) + lb * t
                            a = a * (1 - t) + t
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SS * SS
            alpha = acc[3] / n
            if alpha > 0:
                row.append((int(acc[0] / acc[3] + 0.5), int(acc[1] / acc[3] + 0.5),
                            int(acc[2] / acc[3] + 0.5), int(alpha * 255 + 0.5)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def icon_image(size):
    layers = parcel_layers(size / 2, size * 0.04, size * 0.74)
    rows = render(size, size, lambda x, y: (0, 0, 0, 0), layers)
    # BITMAPINFOHEADER with doubled height (XOR + AND mask), 32 bpp, bottom-up
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b''.join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    andmask = b''
    for row in reversed(rows):
        bits = bytearray(mask_row)
        for x, (_, _, _, a) in enumerate(row):
            if a < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        andmask += bytes(bits)
    return header + xor + andmask


def write_icon(path, sizes):
    images = [icon_image(s) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, img in zip(sizes, images):
        out += struct.pack('<BBBBHHII', s % 256, s % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    out += b''.join(images)
    with open(path, 'wb') as f:
        f.write(out)


def quantise(rows, reserved):
    """A palette of at most 256 colours: the `reserved` colours first (the
    gradient rows), then the most frequent remaining colours at 5 bits per
    channel; every pixel maps to its nearest entry."""
    palette = list(reserved)
    counts = {}
    for row in rows:
        for (r, g, b, _) in row:
            key = (r >> 3, g >> 3, b >> 3)
            counts[key] = counts.get(key, 0) + 1
    known = set(palette)
    for key, _ in sorted(counts.items(), key=lambda kv: -kv[1]):
        if len(palette) >= 256:
            break
        col = (key[0] << 3 | 4, key[1] << 3 | 4, key[2] << 3 | 4)
        if col not in known:
            palette.append(col)
            known.add(col)
    cache = {}

    def nearest(c):
        if c not in cache:
            cache[c] = min(range(len(palette)),
                           key=lambda i: sum((palette[i][k] - c[k]) ** 2 for k in range(3)))
        return cache[c]
    return palette, [[nearest(p[:3]) for p in row] for row in rows]


def rle8(indices, width):
    """BI_RLE8 encoding of bottom-up rows."""
    out = bytearray()
    for row in indices:
        x = 0
        while x < width:
            run = 1
            while x + run < width and run < 255 and row[x + run] == row[x]:
                run += 1
            out += bytes((run, row[x]))
            x += run
        out += b'\0\0'  # end of line
    out[-2:] = b'\0\1'  # end of bitmap
    return bytes(out)


def write_picture(path, width, height):
    top_col = (18, 34, 78)
    bottom_col = (24, 110, 128)
    shades = 48
    gradient = [lerp(top_col, bottom_col, i / (shades - 1)) for i in range(shades)]

    def background(x, y):
        # banded gradient: whole rows of one colour keep the picture small
        r, g, b = gradient[min(shades - 1, int(y / height * shades))]
        return (r, g, b, 255)

    w = width * 0.62
    layers = parcel_layers(width / 2, height * 0.10, w)
    layers.append((lambda x, y: width * 0.2 <= x <= width * 0.8 and abs(y - height * 0.42) <= 0.6,
                   (200, 220, 240, 160)))
    rows = render(width, height, background, layers)
    palette, indices = quantise(rows, gradient)
    pixels = rle8(list(reversed(indices)), width)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 8, 1, len(pixels), 2835, 2835,
                       len(palette), 0)
    pal = b''.join(bytes((b, g, r, 0)) for (r, g, b) in palette)
    offset = 14 + len(info) + len(pal)
    filehdr = struct.pack('<2sIHHI', b'BM', offset + len(pixels), 0, 0, offset)
    with open(path, 'wb') as f:
        f.write(filehdr + info + pal + pixels)


if __name__ == '__main__':
    write_icon(os.path.join(HERE, 'sfx.ico'), [16, 32])
    # 61 x 186 dialog units of the picture control at the 8-point dialog font
    write_picture(os.path.join(HERE, 'sfx.bmp'), 91, 300)
