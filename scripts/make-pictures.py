#!/usr/bin/env python3
"""Draws the installer's own pictures into resources/: the splash SPLASH_SKR (468 x 60), the logo
strip LOGO_SKR (360 x 33), both 24-bit BMP, the program icon APP_ICON (ICO with 16, 32 and
48 pixel images, 32-bit with alpha) and the same emblem as the launchers' icon APP_ICON_PNG (PNG,
128 pixels, with alpha), which the installer writes out as it is: it needs no image library. Python's standard library only; the output is the same on
every run, so the committed files can be checked against this script."""
import math
import os
import struct
import sys
import zlib

# A 5 x 7 pixel font, only the letters the pictures use.
GLYPHS = {
    'A': ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    'D': ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    'E': ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    'I': ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    'P': ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    'R': ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    'S': ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    'T': ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    'U': ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    'V': ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    ' ': ["00000"] * 7,
}

NAVY = (11, 30, 58)
TEAL = (27, 111, 138)
FOAM = (120, 200, 210)
GOLD = (242, 196, 88)
SHADOW = (4, 12, 24)
WHITE = (245, 248, 250)


class Canvas:
    def __init__(self, width, height, colour=(0, 0, 0), alpha=255):
        self.width, self.height = width, height
        self.pixels = [[list(colour) + [alpha] for _ in range(width)] for _ in range(height)]

    def blend(self, x, y, colour, cover=1.0):
        if 0 <= x < self.width and 0 <= y < self.height and cover > 0:
            p = self.pixels[y][x]
            cover = min(cover, 1.0)
            for i in range(3):
                p[i] = round(p[i] * (1 - cover) + colour[i] * cover)
            p[3] = round(p[3] + (255 - p[3]) * cover)

    def gradient(self, left, right):
        for x in range(self.width):
            t = x / max(1, self.width - 1)
            colour = [round(left[i] + (right[i] - left[i]) * t) for i in range(3)]
            for y in range(self.height):
                self.pixels[y][x][:3] = colour

    def waves(self, colour, count, amplitude, strength):
        # Soft sine lines across the picture.
        for k in range(count):
            base = self.height * (k + 1) / (count + 1)
            for x in range(self.width):
                y = base + amplitude * math.sin(x / 23.0 + k * 1.7)
                for yy in (math.floor(y), math.floor(y) + 1):
                    self.blend(x, yy, colour, strength * (1 - abs(y - yy)))

    def disc(self, cx, cy, radius, colour, ring=None):
        # An anti-aliased disc, sampled 4 x 4 per pixel; ring draws only a band that wide.
        for y in range(int(cy - radius) - 1, int(cy + radius) + 2):
            for x in range(int(cx - radius) - 1, int(cx + radius) + 2):
                inside = 0
                for sy in range(4):
                    for sx in range(4):
                        d = math.hypot(x + (sx + 0.5) / 4 - cx, y + (sy + 0.5) / 4 - cy)
                        if d <= radius and (ring is None or d >= radius - ring):
                            inside += 1
                self.blend(x, y, colour, inside / 16)

    def sail(self, cx, cy, size, colour):
        # The emblem's sail: a triangle over a curved hull, sampled 4 x 4 per pixel.
        def covered(px, py):
            u, v = (px - cx) / size, (py - cy) / size
            mast = -0.05 <= u <= 0.45 and -0.55 <= v <= 0.2 and u <= 0.45 * (v + 0.55) / 0.75
            hull = -0.5 <= u <= 0.55 and 0.28 <= v <= 0.28 + 0.18 * math.cos(u * 2.6)
            return mast or hull
        for y in range(int(cy - size), int(cy + size) + 1):
            for x in range(int(cx - size), int(cx + size) + 1):
                inside = sum(covered(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4)
                             for sy in range(4) for sx in range(4))
                self.blend(x, y, colour, inside / 16)

    def text(self, x, y, word, scale, colour, shadow=SHADOW):
        for offset, tint in ((max(1, scale // 2), shadow), (0, colour)):
            cx = x + offset
            for letter in word:
                for row, bits in enumerate(GLYPHS[letter]):
                    for col, bit in enumerate(bits):
                        if bit == '1':
                            for dy in range(scale):
                                for dx in range(scale):
                                    self.blend(cx + col * scale + dx, y + offset + row * scale + dy, tint)
                cx += 6 * scale

    def frame(self, colour):
        for x in range(self.width):
            self.blend(x, 0, colour, 0.6)
            self.blend(x, self.height - 1, colour, 0.6)
        for y in range(self.height):
            self.blend(0, y, colour, 0.6)
            self.blend(self.width - 1, y, colour, 0.6)


def text_width(word, scale):
    return (6 * len(word) - 1) * scale


def emblem(canvas, cx, cy, radius):
    canvas.disc(cx, cy, radius, TEAL)
    canvas.disc(cx, cy, radius, FOAM, ring=max(1.0, radius / 8))
    canvas.sail(cx, cy, radius * 0.8, WHITE)


def bmp_bytes(canvas):
    stride = (canvas.width * 3 + 3) & ~3
    rows = bytearray()
    for y in range(canvas.height - 1, -1, -1):
        row = bytearray()
        for r, g, b, _ in canvas.pixels[y]:
            row += bytes((b, g, r))
        rows += row + bytes(stride - len(row))
    header = struct.pack('<IiiHHIIiiII', 40, canvas.width, canvas.height, 1, 24, 0, len(rows),
                         2835, 2835, 0, 0)
    return b'BM' + struct.pack('<IHHI', 14 + len(header) + len(rows), 0, 0, 14 + len(header)) \
        + header + rows


def ico_bytes(canvases):
    images = []
    for c in canvases:
        colour = bytearray()
        for y in range(c.height - 1, -1, -1):
            for r, g, b, a in c.pixels[y]:
                colour += bytes((b, g, r, a))
        mask_stride = ((c.width + 31) // 32) * 4
        mask = bytearray()
        for y in range(c.height - 1, -1, -1):
            bits = bytearray(mask_stride)
            for x in range(c.width):
                if c.pixels[y][x][3] == 0:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bits
        header = struct.pack('<IiiHHIIiiII', 40, c.width, c.height * 2, 1, 32, 0,
                             len(colour) + len(mask), 0, 0, 0, 0)
        images.append((c.width, header + colour + mask))
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    return out


def png_bytes(canvas):
    rows = b''.join(b'\x00' + bytes(v for pixel in row for v in pixel) for row in canvas.pixels)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + \
            struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack('>IIBBBBB', canvas.width, canvas.height, 8, 6, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(rows, 9)) \
        + chunk(b'IEND', b'')


def splash():
    c = Canvas(468, 60)
    c.gradient(NAVY, TEAL)
    c.waves(FOAM, 3, 4.0, 0.25)
    emblem(c, 34, 30, 23)
    c.text(70, 10, "RIVAREDA", 4, GOLD)
    c.text(468 - 14 - text_width("SETUP", 2), 38, "SETUP", 2, WHITE)
    c.frame(FOAM)
    return c


def logo():
    c = Canvas(360, 33)
    c.gradient(NAVY, TEAL)
    c.waves(FOAM, 2, 3.0, 0.25)
    emblem(c, 17, 16, 13)
    c.text(38, 6, "RIVAREDA", 3, GOLD)
    c.text(360 - 10 - text_width("SETUP", 2), 12, "SETUP", 2, WHITE)
    return c


def icon(size):
    c = Canvas(size, size, alpha=0)
    emblem(c, size / 2, size / 2, size / 2 - 0.5)
    return c


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'resources')
    out = sys.argv[1] if len(sys.argv) > 1 else root
    os.makedirs(out, exist_ok=True)
    files = {
        'splash.bmp': bmp_bytes(splash()),
        'logo.bmp': bmp_bytes(logo()),
        'app.ico': ico_bytes([icon(16), icon(32), icon(48)]),
        'app.png': png_bytes(icon(128)),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
