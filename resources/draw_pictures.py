#!/usr/bin/env python3
"""Draws the program's two pictures with nothing but the standard library.

  MainIcon.png  100 x 100, 24-bit: two overlapping photo prints in black
                frames, a purple one behind and a green one in front.
  MainIcon.ico  the same picture as a Windows icon (one 24-bit DIB entry).
  Island.png    64 x 64, 16 colours: an island outline filled in cyan on white,
                the picture of the About window's map button.
  icons/hicolor/NxN/apps/update-minipic.png and .../scalable/apps/update-minipic.svg
                the same two prints for the desktop's menus and file managers,
                at the icon theme's usual sizes, on a transparent ground.

Run it from any folder; it writes beside itself. The output is deterministic,
so re-running it changes nothing unless the drawing below changes.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


# ---------------------------------------------------------------- PNG / ICO

def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png_rgb(path, width, height, pixels):
    raw = bytearray()
    for y in range(height):
        raw.append(0)  # filter: none
        for x in range(width):
            raw.extend(pixels[y][x])
    data = (b"\x89PNG\r\n\x1a\n"
            + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + png_chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + png_chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


def write_png_4bit(path, width, height, palette, indexes):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        row = indexes[y]
        for x in range(0, width, 2):
            hi = row[x]
            lo = row[x + 1] if x + 1 < width else 0
            raw.append((hi << 4) | lo)
    plte = b"".join(bytes(c) for c in palette)
    data = (b"\x89PNG\r\n\x1a\n"
            + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 4, 3, 0, 0, 0))
            + png_chunk(b"PLTE", plte)
            + png_chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + png_chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


def write_png_rgba(path, width, height, pixels):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixels[y][x])
    data = (b"\x89PNG\r\n\x1a\n"
            + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + png_chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + png_chunk(b"IEND", b""))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def write_ico_24bit(path, width, height, pixels):
    # One BITMAPINFOHEADER image: height doubled for the AND mask, rows bottom-up,
    # each padded to four bytes; an all-zero mask keeps every pixel opaque.
    xor_stride = (width * 3 + 3) & ~3
    and_stride = ((width + 31) // 32) * 4
    xor = bytearray()
    for y in reversed(range(height)):
        row = bytearray()
        for x in range(width):
            r, g, b = pixels[y][x]
            row.extend((b, g, r))
        row.extend(b"\0" * (xor_stride - len(row)))
        xor.extend(row)
    mask = b"\0" * (and_stride * height)
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 24, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    image = header + bytes(xor) + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width if width < 256 else 0, height if height < 256 else 0,
                        0, 0, 1, 24, len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(directory + entry + image)


# ---------------------------------------------------------------- the icon

def rotated_rect(cx, cy, w, h, degrees):
    a = math.radians(degrees)
    ca, sa = math.cos(a), math.sin(a)
    pts = []
    for dx, dy in ((-w / 2, -h / 2), (w / 2, -h / 2), (w / 2, h / 2), (-w / 2, h / 2)):
        pts.append((cx + dx * ca - dy * sa, cy + dx * sa + dy * ca))
    return pts


def local_coords(px, py, cx, cy, degrees):
    """The point in the print's own axes (origin at its centre)."""
    a = math.radians(-degrees)
    dx, dy = px - cx, py - cy
    return dx * math.cos(a) - dy * math.sin(a), dx * math.sin(a) + dy * math.cos(a)


class Print:
    """One photo print: black frame, white border, a coloured picture with a
    darker hill and a pale sun, so that it reads as a photograph."""

    def __init__(self, cx, cy, w, h, degrees, sky, hill, sun):
        self.cx, self.cy, self.w, self.h, self.deg = cx, cy, w, h, degrees
        self.sky, self.hill, self.sun = sky, hill, sun

    def colour_at(self, px, py):
        u, v = local_coords(px, py, self.cx, self.cy, self.deg)
        hw, hh = self.w / 2, self.h / 2
        if abs(u) > hw or abs(v) > hh:
            return None
        frame = 2.6
        if abs(u) > hw - frame or abs(v) > hh - frame:
            return (0, 0, 0)
        border = 5.5
        if abs(u) > hw - border or abs(v) > hh - border:
            return (255, 255, 255)
        # Picture area, in 0..1 coordinates.
        iw, ih = self.w - 2 * border, self.h - 2 * border
        s = (u + iw / 2) / iw
        t = (v + ih / 2) / ih
        if math.hypot(s - 0.72, t - 0.28) < 0.12:
            return self.sun
        ridge = 0.62 - 0.22 * math.sin(math.pi * min(max((s - 0.05) / 0.7, 0), 1))
        if t > ridge:
            return self.hill
        return self.sky


ICON_UNITS = 100  # the prints are placed in a 100 x 100 square


def icon_prints():
    back = Print(40, 42, 64, 50, -14, sky=(150, 60, 190), hill=(90, 25, 120), sun=(235, 205, 245))
    front = Print(60, 60, 64, 50, 8, sky=(60, 190, 80), hill=(20, 110, 40), sun=(220, 245, 200))
    return back, front


def draw_icon(size=100, samples=4, transparent=False):
    """size x size pixels of RGB, or RGBA with a transparent ground."""
    back, front = icon_prints()
    scale = ICON_UNITS / size
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0, 0, 0]
            covered = 0
            for sy in range(samples):
                for sx in range(samples):
                    px = (x + (sx + 0.5) / samples) * scale
                    py = (y + (sy + 0.5) / samples) * scale
                    c = front.colour_at(px, py)
                    if c is None:
                        c = back.colour_at(px, py)
                    if c is None:
                        if transparent:
                            continue
                        c = (255, 255, 255)
                    covered += 1
                    for i in range(3):
                        acc[i] += c[i]
            n = samples * samples
            if not transparent:
                row.append(tuple(int(round(a / n)) for a in acc))
            elif covered == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(int(round(a / covered)) for a in acc) + (int(round(255 * covered / n)),))
        pixels.append(row)
    return pixels


def svg_colour(c):
    return "#%02x%02x%02x" % c


def svg_print(p, ident):
    """One print as SVG, in its own rotated axes, mirroring Print.colour_at."""
    hw, hh = p.w / 2, p.h / 2
    frame, border = 2.6, 5.5
    iw, ih = p.w - 2 * border, p.h - 2 * border
    x0, y0 = -iw / 2, -ih / 2
    ridge = []
    for i in range(41):
        s = i / 40
        t = 0.62 - 0.22 * math.sin(math.pi * min(max((s - 0.05) / 0.7, 0), 1))
        ridge.append("%.2f,%.2f" % (x0 + s * iw, y0 + t * ih))
    hill = "M%.2f,%.2f L%s L%.2f,%.2f Z" % (x0, y0 + ih, " L".join(ridge), x0 + iw, y0 + ih)
    return "\n".join([
        '  <g transform="translate(%g %g) rotate(%g)">' % (p.cx, p.cy, p.deg),
        '    <clipPath id="%s"><rect x="%.2f" y="%.2f" width="%.2f" height="%.2f"/></clipPath>'
        % (ident, x0, y0, iw, ih),
        '    <rect x="%g" y="%g" width="%g" height="%g" fill="#000000"/>' % (-hw, -hh, p.w, p.h),
        '    <rect x="%g" y="%g" width="%g" height="%g" fill="#ffffff"/>'
        % (-hw + frame, -hh + frame, p.w - 2 * frame, p.h - 2 * frame),
        '    <g clip-path="url(#%s)">' % ident,
        '      <rect x="%.2f" y="%.2f" width="%.2f" height="%.2f" fill="%s"/>' % (x0, y0, iw, ih, svg_colour(p.sky)),
        '      <path d="%s" fill="%s"/>' % (hill, svg_colour(p.hill)),
        '      <ellipse cx="%.2f" cy="%.2f" rx="%.2f" ry="%.2f" fill="%s"/>'
        % (x0 + 0.72 * iw, y0 + 0.28 * ih, 0.12 * iw, 0.12 * ih, svg_colour(p.sun)),
        '    </g>',
        '  </g>'])


def write_icon_svg(path):
    back, front = icon_prints()
    text = "\n".join([
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 %d %d">'
        % (ICON_UNITS, ICON_UNITS),
        svg_print(back, "back-picture"),
        svg_print(front, "front-picture"),
        '</svg>', ''])
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


# The sizes of the hicolor theme that menus, docks and file managers ask for.
THEME_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


# ---------------------------------------------------------------- the island

# The classic 16-colour palette: black, maroon, green, olive, navy, purple,
# teal, silver, grey, red, lime, yellow, blue, fuchsia, aqua (cyan), white.
VGA16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
         (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
         (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
NAVY, WHITE, CYAN = 4, 15, 14


def island_radius(theta):
    return 23.0 * (1 + 0.16 * math.sin(3 * theta + 0.4) + 0.09 * math.cos(5 * theta + 1.3)
                   + 0.05 * math.sin(9 * theta))


def inside_island(x, y):
    dx, dy = x - 31.5, y - 32.5
    return math.hypot(dx, dy) <= island_radius(math.atan2(dy, dx))


def draw_island(size=64):
    land = [[inside_island(x + 0.5, y + 0.5) for x in range(size)] for y in range(size)]
    indexes = []
    for y in range(size):
        row = []
        for x in range(size):
            if not land[y][x]:
                row.append(WHITE)
                continue
            edge = any(not (0 <= x + dx < size and 0 <= y + dy < size and land[y + dy][x + dx])
                       for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            row.append(NAVY if edge else CYAN)
        indexes.append(row)
    return indexes


def main():
    icon = draw_icon()
    write_png_rgb(os.path.join(HERE, "MainIcon.png"), 100, 100, icon)
    write_ico_24bit(os.path.join(HERE, "MainIcon.ico"), 100, 100, icon)
    write_png_4bit(os.path.join(HERE, "Island.png"), 64, 64, VGA16, draw_island())
    theme = os.path.join(HERE, "icons", "hicolor")
    for size in THEME_SIZES:
        write_png_rgba(os.path.join(theme, "%dx%d" % (size, size), "apps", "update-minipic.png"),
                       size, size, draw_icon(size, samples=max(4, 400 // size), transparent=True))
    write_icon_svg(os.path.join(theme, "scalable", "apps", "update-minipic.svg"))


if __name__ == "__main__":
    main()
