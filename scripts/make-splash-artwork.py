#!/usr/bin/env python3
"""Draws the splash picture resources/BACKUP.png (676 x 599, 8-bit RGBA).

A rounded card with a soft drop shadow, a database drum inside two circling
arrows and the word BACKUP. Outside the card and its shadow the picture is
fully transparent; the shadow and the anti-aliased edges are partly
transparent. The drawing is deterministic, so the file only changes when this
script does.

Usage: make-splash-artwork.py [output.png]
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_writer import write_rgba_png  # noqa: E402

WIDTH, HEIGHT = 676, 599

CARD = (24, 18, 652, 572)          # left, top, right, bottom
CARD_RADIUS = 38
SHADOW_OFFSET = (7, 11)
SHADOW_SPREAD = 16.0
CENTRE = (338.0, 236.0)            # centre of the drum and of the arrows

FONT = {
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "C": ["01111", "10000", "10000", "10000", "10000", "10000", "01111"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
}


class Canvas:
    """Premultiplied float RGBA pixels, painted back to front."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def paint(self, box, shape, colour):
        """Paints colour(x, y) -> (r, g, b, a) over the pixels that shape covers.

        shape(x, y) gives the signed distance from the pixel centre to the
        shape's edge (negative inside); one pixel of it makes the soft edge.
        """
        left, top, right, bottom = (max(0, int(box[0])), max(0, int(box[1])),
                                    min(self.width, int(math.ceil(box[2]))),
                                    min(self.height, int(math.ceil(box[3]))))
        for y in range(top, bottom):
            cy = y + 0.5
            for x in range(left, right):
                cx = x + 0.5
                coverage = min(1.0, max(0.0, 0.5 - shape(cx, cy)))
                if coverage <= 0.0:
                    continue
                r, g, b, a = colour(cx, cy)
                a *= coverage
                p = self.pixels[y * self.width + x]
                keep = 1.0 - a
                p[0] = r * a + p[0] * keep
                p[1] = g * a + p[1] * keep
                p[2] = b * a + p[2] * keep
                p[3] = a + p[3] * keep

    def rgba_bytes(self):
        out = bytearray(self.width * self.height * 4)
        for i, (r, g, b, a) in enumerate(self.pixels):
            alpha = int(round(a * 255))
            if alpha > 0:
                out[i * 4:i * 4 + 3] = bytes(min(255, int(round(c / a * 255))) for c in (r, g, b))
            out[i * 4 + 3] = alpha
        return bytes(out)


def rounded_rect(left, top, right, bottom, radius):
    cx, cy = (left + right) / 2, (top + bottom) / 2
    hx, hy = (right - left) / 2 - radius, (bottom - top) / 2 - radius

    def distance(x, y):
        dx, dy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(dx, 0.0), max(dy, 0.0))
        return outside + min(max(dx, dy), 0.0) - radius
    return distance


def ellipse(cx, cy, rx, ry):
    def distance(x, y):
        u, v = (x - cx) / rx, (y - cy) / ry
        length = math.hypot(u, v)
        if length == 0.0:
            return -min(rx, ry)
        gradient = math.hypot(u / rx, v / ry) / length
        return (length - 1.0) / gradient
    return distance


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def box_shape(left, top, right, bottom):
    return rounded_rect(left, top, right, bottom, 0.0)


def arc(cx, cy, radius, thickness, start, end):
    """A ring segment between two angles (degrees, counter-clockwise from east)."""
    def distance(x, y):
        angle = math.degrees(math.atan2(cy - y, x - cx)) % 360.0
        span = (end - start) % 360.0
        if (angle - start) % 360.0 > span:
            return 1.0
        return abs(math.hypot(x - cx, y - cy) - radius) - thickness / 2
    return distance


def triangle(p0, p1, p2):
    points = (p0, p1, p2)

    def distance(x, y):
        worst = -1e9
        for i in range(3):
            ax, ay = points[i]
            bx, by = points[(i + 1) % 3]
            ox, oy = points[(i + 2) % 3]
            ex, ey = bx - ax, by - ay
            inside = ex * (oy - ay) - ey * (ox - ax)
            here = ex * (y - ay) - ey * (x - ax)
            # Distance to the edge's line, negative on the side of the third corner.
            worst = max(worst, -math.copysign(1.0, inside) * here / math.hypot(ex, ey))
        return worst
    return distance


def solid(r, g, b, a=1.0):
    colour = (r / 255, g / 255, b / 255, a)
    return lambda x, y: colour


def vertical_gradient(top, bottom, c0, c1):
    def colour(x, y):
        t = min(1.0, max(0.0, (y - top) / (bottom - top)))
        return tuple((c0[i] + (c1[i] - c0[i]) * t) / 255 for i in range(3)) + (1.0,)
    return colour


def draw_shadow(canvas):
    left, top, right, bottom = CARD
    dx, dy = SHADOW_OFFSET
    card = rounded_rect(left + dx, top + dy, right + dx, bottom + dy, CARD_RADIUS)

    def colour(x, y):
        d = card(x, y)
        strength = 0.5 * min(1.0, max(0.0, 1.0 - (d + 4.0) / SHADOW_SPREAD)) ** 2
        return (0.02, 0.05, 0.12, strength)

    canvas.paint((0, 0, WIDTH, HEIGHT),
                 lambda x, y: card(x, y) - SHADOW_SPREAD + 4.0, colour)


def draw_card(canvas):
    left, top, right, bottom = CARD
    canvas.paint(CARD, rounded_rect(*CARD, CARD_RADIUS),
                 vertical_gradient(top, bottom, (38, 110, 170), (14, 44, 84)))
    # Inner rim and a faint gloss over the upper part.
    outer = rounded_rect(left + 6, top + 6, right - 6, bottom - 6, CARD_RADIUS - 6)
    canvas.paint(CARD, lambda x, y: abs(outer(x, y)) - 1.0, solid(255, 255, 255, 0.28))
    gloss = rounded_rect(left + 8, top + 8, right - 8, top + 200, CARD_RADIUS - 8)
    canvas.paint(CARD, gloss, lambda x, y: (1.0, 1.0, 1.0, 0.10 * (1.0 - (y - top) / 200)))


def draw_drum(canvas):
    cx, cy = CENTRE
    rx, ry, height = 92.0, 26.0, 150.0
    top, bottom = cy - height / 2, cy + height / 2
    body = union(box_shape(cx - rx, top, cx + rx, bottom), ellipse(cx, bottom, rx, ry))

    def shaded(x, y):
        t = (x - cx) / rx
        light = 0.93 - 0.30 * t * t - 0.08 * t
        return (light * 0.93, light * 0.96, light, 1.0)

    box = (cx - rx - 2, top - ry - 2, cx + rx + 2, bottom + ry + 2)
    canvas.paint(box, body, shaded)
    for level in (top + height / 3, top + 2 * height / 3):
        ring = ellipse(cx, level, rx, ry)
        canvas.paint(box, lambda x, y, ring=ring, level=level:
                     abs(ring(x, y)) - 1.6 if y > level else 1.0, solid(70, 95, 125))
    canvas.paint(box, ellipse(cx, top, rx, ry), solid(246, 250, 255))
    canvas.paint(box, lambda x, y: abs(ellipse(cx, top, rx, ry)(x, y)) - 1.2, solid(150, 170, 195))


def draw_arrows(canvas):
    cx, cy = CENTRE
    radius, thickness = 168.0, 16.0
    colour = solid(255, 196, 64)
    box = (cx - radius - 30, cy - radius - 30, cx + radius + 30, cy + radius + 30)
    for start, end in ((110.0, 230.0), (290.0, 50.0)):
        canvas.paint(box, arc(cx, cy, radius, thickness, start, end - 8.0), colour)
        # Arrow head at the end of the arc, pointing along the circle.
        angle = math.radians(end - 8.0)
        tip_angle = math.radians(end + 8.0)
        ox, oy = math.cos(angle), -math.sin(angle)
        base_in = (cx + (radius - 22) * ox, cy + (radius - 22) * oy)
        base_out = (cx + (radius + 22) * ox, cy + (radius + 22) * oy)
        tip = (cx + radius * math.cos(tip_angle), cy - radius * math.sin(tip_angle))
        canvas.paint(box, triangle(base_in, base_out, tip), colour)


def draw_word(canvas, word, cell, top):
    gap = cell * 1.5
    glyph_width = 5 * cell
    width = len(word) * glyph_width + (len(word) - 1) * gap
    left = (WIDTH - width) / 2
    for index, letter in enumerate(word):
        x0 = left + index * (glyph_width + gap)
        squares = [(x0 + column * cell, top + row * cell)
                   for row, bits in enumerate(FONT[letter])
                   for column, bit in enumerate(bits) if bit == "1"]
        canvas.paint((x0 - 1, top - 1, x0 + glyph_width + 1, top + 7 * cell + 1),
                     squares_shape(squares, cell), solid(255, 255, 255))


def squares_shape(squares, size):
    """Disjoint squares on a grid; the pixel's covered area makes its edge."""
    def overlap(a0, a1, b0, b1):
        return max(0.0, min(a1, b1) - max(a0, b0))

    def distance(x, y):
        covered = sum(overlap(x - 0.5, x + 0.5, sx, sx + size) * overlap(y - 0.5, y + 0.5, sy, sy + size)
                      for sx, sy in squares)
        return 0.5 - covered
    return distance


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "resources", "BACKUP.png")
    canvas = Canvas(WIDTH, HEIGHT)
    draw_shadow(canvas)
    draw_card(canvas)
    draw_arrows(canvas)
    draw_drum(canvas)
    draw_word(canvas, "BACKUP", 11, 452)
    write_rgba_png(output, WIDTH, HEIGHT, canvas.rgba_bytes())


if __name__ == "__main__":
    main()
