#!/usr/bin/env python3
"""Draws the Updater's built-in pictures: the step arrow (BMP) and the busy animation (AVI).

Usage: MakePictures.py OUTPUT_DIR   writes arrow.bmp (and arrow_150.bmp, arrow_200.bmp, the arrow drawn for 144 and
192 DPI) and movie.avi there.
"""
import math
import struct
import sys


def bmp24(width, height, pixel):
    """A bottom-up 24-bit BMP; pixel(x, y) gives (r, g, b) with y counted from the top."""
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in reversed(range(height)):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += bytes(stride - len(row))
        rows.append(bytes(row))
    data = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(data), 0, 0, 14 + len(info))
    return header + info + data


def arrow_pixel(x, y):
    """A black triangle pointing right on white, 6 x 13."""
    width = 6 - abs(y - 6)
    return (0, 0, 0) if x < width else (255, 255, 255)


def scaled_arrow_pixel(scale):
    """The same triangle drawn at `scale` times the size (for 144 and 192 DPI): a pixel is black when its centre
    lies inside the triangle's outline scaled up."""
    height = int(round(13 * scale))
    def pixel(x, y):
        cy = (y + 0.5) / scale
        width = 6.5 - abs(cy - 6.5)
        return (0, 0, 0) if (x + 0.5) / scale < width else (255, 255, 255)
    return int(round(6 * scale)), height, pixel


def chunk(fourcc, payload):
    pad = b"\0" if len(payload) % 2 else b""
    return fourcc + struct.pack("<I", len(payload)) + payload + pad


def list_chunk(kind, payload):
    return chunk(b"LIST", kind + payload)


def movie(frames=12, size=48, microseconds=90000):
    """An uncompressed bottom-up 8-bit AVI: a ring of twelve dots with a dark head going round on white."""
    palette = bytearray()
    for i in range(256):
        # Entry 0 is the white background (the top-left pixel, drawn transparent); 1..255 are greys, darker last.
        level = 255 - i if i else 255
        palette += bytes((level, level, level, 0))
    frame_bytes = size * size
    frame_data = []
    centre = (size - 1) / 2
    for f in range(frames):
        pixels = bytearray(frame_bytes)
        for d in range(frames):
            angle = 2 * math.pi * d / frames - math.pi / 2
            cx = centre + 17 * math.cos(angle)
            cy = centre + 17 * math.sin(angle)
            age = (f - d) % frames  # 0 for the head
            shade = max(40, 230 - age * 18)
            for y in range(size):
                for x in range(size):
                    if (x - cx) ** 2 + (y - cy) ** 2 <= 3.6 ** 2:
                        row = size - 1 - y  # bottom-up
                        pixels[row * size + x] = max(pixels[row * size + x], shade)
        frame_data.append(bytes(pixels))

    avih = struct.pack("<IIIIIIIIII4I", microseconds, frame_bytes * 1000000 // microseconds, 0, 0x10, frames, 0, 1,
                       frame_bytes, size, size, 0, 0, 0, 0)
    strh = struct.pack("<4s4sIHHIIIIIIiI4h", b"vids", b"DIB ", 0, 0, 0, 0, microseconds // 10000, 100, 0, frames,
                       frame_bytes, -1, 0, 0, 0, size, size)
    strf = struct.pack("<IiiHHIIiiII", 40, size, size, 1, 8, 0, frame_bytes, 0, 0, 256, 0) + bytes(palette)
    hdrl = list_chunk(b"hdrl", chunk(b"avih", avih) + list_chunk(b"strl", chunk(b"strh", strh) + chunk(b"strf", strf)))
    movi_payload = b""
    index = b""
    for data in frame_data:
        index += struct.pack("<4sIII", b"00db", 0x10, 4 + len(movi_payload), len(data))
        movi_payload += chunk(b"00db", data)
    body = b"AVI " + hdrl + list_chunk(b"movi", movi_payload) + chunk(b"idx1", index)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main():
    out = sys.argv[1]
    with open(out + "/arrow.bmp", "wb") as f:
        f.write(bmp24(6, 13, arrow_pixel))
    for suffix, scale in (("_150", 1.5), ("_200", 2.0)):
        with open(out + "/arrow" + suffix + ".bmp", "wb") as f:
            f.write(bmp24(*scaled_arrow_pixel(scale)))
    with open(out + "/movie.avi", "wb") as f:
        f.write(movie())


if __name__ == "__main__":
    main()
