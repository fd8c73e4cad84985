#!/usr/bin/env python3
"""Draws the pictures of the main window, all 8-bit RGBA PNG files:

  resources/logo.png                       100 x 111, the logo at the top right
  resources/button.png                      32 x 32, the image of the action button
  resources/icons/hicolor/NxN/apps/backup_donne.png
                                            the application icon, N = 16 ... 256

The motif is a database drum with a green circling arrow in front of it. The
background is fully transparent; edges and the logo's shadow are partly
transparent. The drawing is deterministic, so the files change only when this
script does.

Usage: make-window-artwork.py [resources folder]
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_writer import write_rgba_png  # noqa: E402

ICON_SIZES = (16, 32, 48, 64, 128, 256)


class Layer:
    """A shape (inside(x, y) -> bool) painted with colour(x, y) -> (r, g, b, a)."""

    def __init__(self, inside, colour):
        self.inside = inside
        self.colour = colour


def render(width, height, layers, scale, origin=(0.0, 0.0), samples=4):
    """Paints the layers back to front; coordinates are (pixel - origin) / scale.

    Each pixel is sampled on a samples x samples grid, which gives the soft edges.
    Returns the RGBA bytes, rows from the top, colours not premultiplied.
    """
    out = bytearray(width * height * 4)
    step = 1.0 / samples
    offsets = [(i + 0.5) * step for i in range(samples)]
    for py in range(height):
        for px in range(width):
            r = g = b = a = 0.0  # premultiplied
            for layer in layers:
                hits = 0
                for oy in offsets:
                    y = (py + oy - origin[1]) / scale
                    for ox in offsets:
                        x = (px + ox - origin[0]) / scale
                        if layer.inside(x, y):
                            hits += 1
                if not hits:
                    continue
                cx = (px + 0.5 - origin[0]) / scale
                cy = (py + 0.5 - origin[1]) / scale
                lr, lg, lb, la = layer.colour(cx, cy)
                la *= hits / (samples * samples)
                keep = 1.0 - la
                r, g, b, a = lr * la + r * keep, lg * la + g * keep, lb * la + b * keep, la + a * keep
            i = (py * width + px) * 4
            alpha = round(a * 255)
            if alpha:
                out[i:i + 3] = bytes(min(255, round(c / a * 255)) for c in (r, g, b))
            out[i + 3] = alpha
    return bytes(out)


def in_ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def on_lower_ellipse_edge(cx, cy, rx, ry, width):
    def inside(x, y):
        if y < cy or abs(x - cx) > rx:
            return False
        d = math.hypot((x - cx) / rx, (y - cy) / ry)
        return abs(d - 1.0) * min(rx, ry) <= width / 2
    return inside


def on_ellipse_edge(cx, cy, rx, ry, width):
    def inside(x, y):
        d = math.hypot((x - cx) / rx, (y - cy) / ry)
        return abs(d - 1.0) * min(rx, ry) <= width / 2
    return inside


def in_drum(cx, rx, ry, top, bottom):
    lower = in_ellipse(cx, bottom, rx, ry)
    return lambda x, y: (abs(x - cx) <= rx and top <= y <= bottom) or lower(x, y)


def in_arc(cx, cy, radius, width, start, sweep):
    """A ring segment from `start` through `sweep` degrees, counter-clockwise on screen."""
    def inside(x, y):
        if abs(math.hypot(x - cx, y - cy) - radius) > width / 2:
            return False
        angle = math.degrees(math.atan2(cy - y, x - cx))
        return (angle - start) % 360.0 <= sweep
    return inside


def in_triangle(p0, p1, p2):
    def side(a, b, x, y):
        return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0])

    def inside(x, y):
        s0, s1, s2 = side(p0, p1, x, y), side(p1, p2, x, y), side(p2, p0, x, y)
        return (s0 >= 0 and s1 >= 0 and s2 >= 0) or (s0 <= 0 and s1 <= 0 and s2 <= 0)
    return inside


def either(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def solid(r, g, b, a=1.0):
    colour = (r / 255, g / 255, b / 255, a)
    return lambda x, y: colour


def drum_shading(cx, rx):
    def colour(x, y):
        t = max(-1.0, min(1.0, (x - cx) / rx))
        light = 1.0 - 0.45 * (t + 0.35) ** 2
        return (0.16 * light + 0.05, 0.47 * light + 0.08, 0.74 * light + 0.12, 1.0)
    return colour


def arrow(cx, cy, radius, width, start, sweep):
    """The circling arrow: ring segment plus a head at its counter-clockwise end."""
    end = math.radians(start + sweep)
    tip = math.radians(start + sweep + 28.0)
    ux, uy = math.cos(end), -math.sin(end)
    head = in_triangle((cx + (radius - width * 1.25) * ux, cy + (radius - width * 1.25) * uy),
                       (cx + (radius + width * 1.25) * ux, cy + (radius + width * 1.25) * uy),
                       (cx + radius * math.cos(tip), cy - radius * math.sin(tip)))
    return either(in_arc(cx, cy, radius, width, start, sweep), head)


def motif():
    """The drum and the arrow in a unit square (x and y from 0 to 1)."""
    cx, rx, ry, top, bottom = 0.42, 0.30, 0.085, 0.18, 0.76
    layers = [
        Layer(in_drum(cx, rx, ry, top, bottom), drum_shading(cx, rx)),
        Layer(on_lower_ellipse_edge(cx, top + (bottom - top) / 3, rx, ry, 0.03), solid(18, 62, 108)),
        Layer(on_lower_ellipse_edge(cx, top + 2 * (bottom - top) / 3, rx, ry, 0.03), solid(18, 62, 108)),
        Layer(in_ellipse(cx, top, rx, ry), solid(176, 218, 246)),
        Layer(on_ellipse_edge(cx, top, rx, ry, 0.025), solid(52, 112, 166)),
    ]
    ax, ay, radius, width, start, sweep = 0.71, 0.70, 0.19, 0.075, 200.0, 250.0
    layers.append(Layer(arrow(ax, ay, radius, width + 0.06, start - 6.0, sweep + 4.0),
                        solid(255, 255, 255, 0.9)))
    layers.append(Layer(arrow(ax, ay, radius, width, start, sweep), solid(38, 160, 62)))
    return layers


def logo():
    """The motif on 100 x 100 pixels with a soft shadow below it, 111 pixels high."""
    def shadow_colour(x, y):
        d = math.hypot((x - 0.45) / 0.40, (y - 1.03) / 0.07)
        return (0.1, 0.15, 0.2, 0.45 * max(0.0, 1.0 - d) ** 0.7)
    return [Layer(in_ellipse(0.45, 1.03, 0.40, 0.07), shadow_colour)] + motif()


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "resources")

    write_rgba_png(os.path.join(folder, "logo.png"), 100, 111, render(100, 111, logo(), 100.0))
    write_rgba_png(os.path.join(folder, "button.png"), 32, 32, render(32, 32, motif(), 32.0))
    for size in ICON_SIZES:
        icon_folder = os.path.join(folder, "icons", "hicolor", "%dx%d" % (size, size), "apps")
        os.makedirs(icon_folder, exist_ok=True)
        samples = 4 if size <= 64 else 3
        write_rgba_png(os.path.join(icon_folder, "backup_donne.png"), size, size,
                       render(size, size, motif(), float(size), samples=samples))


if __name__ == "__main__":
    main()
