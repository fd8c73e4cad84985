"""Writes 8-bit RGBA PNG files chunk by chunk.

The files carry IHDR, pHYs, cHRM, IDAT and IEND and nothing else: no gamma
chunk, so readers use the samples as stored.
"""

import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"

# sRGB primaries and white point, in units of 1/100000.
SRGB_CHROMATICITIES = (31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000)


def chunk(kind, data):
    """One chunk: length, type, data and the CRC of type and data."""
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def dots_per_metre(dpi):
    return round(dpi / 0.0254)


def rgba_png_bytes(width, height, rgba, dpi=96, chromaticities=SRGB_CHROMATICITIES):
    """The bytes of a non-interlaced 8-bit RGBA PNG.

    rgba holds width * height * 4 bytes, rows from the top, samples in the
    order red, green, blue, alpha.
    """
    if width <= 0 or height <= 0:
        raise ValueError("empty picture")
    stride = width * 4
    if len(rgba) != stride * height:
        raise ValueError("expected %d bytes, got %d" % (stride * height, len(rgba)))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    density = dots_per_metre(dpi)
    physical = struct.pack(">IIB", density, density, 1)
    chromaticity = struct.pack(">8I", *chromaticities)

    raw = bytearray()
    for y in range(height):
        raw.append(0)  # filter type None
        raw += rgba[y * stride:(y + 1) * stride]

    return (SIGNATURE
            + chunk(b"IHDR", header)
            + chunk(b"pHYs", physical)
            + chunk(b"cHRM", chromaticity)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def write_rgba_png(path, width, height, rgba, dpi=96, chromaticities=SRGB_CHROMATICITIES):
    """Writes rgba (see rgba_png_bytes) to path as a PNG file."""
    with open(path, "wb") as f:
        f.write(rgba_png_bytes(width, height, rgba, dpi, chromaticities))
