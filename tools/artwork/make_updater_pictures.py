#!/usr/bin/env python3
"""Draws the Updater's built-in pictures: the step arrow (BMP) and the busy animation (AVI), with the file writers
OtManager's artwork uses.

Usage: make_updater_pictures.py OUTPUT_DIR   writes arrow.bmp and movie.avi there.
"""
import math
import sys

from make_artwork import avi_bytes, bmp24_bytes


def arrow_rows():
    """A black triangle pointing right on white, 6 x 13."""
    rows = []
    for y in range(13):
        width = 6 - abs(y - 6)
        rows.append([(0, 0, 0) if x < width else (255, 255, 255) for x in range(6)])
    return rows


def movie(frames=12, size=48, microseconds=90000):
    """An uncompressed bottom-up 8-bit AVI (rows drawn from the top): a ring of twelve dots with a dark head going round on white."""
    # Entry 0 is the white background (the top-left pixel, drawn transparent); 1..255 are greys, darker last.
    palette = [(255, 255, 255)] + [(255 - i,) * 3 for i in range(1, 256)]
    clip = []
    centre = (size - 1) / 2
    for f in range(frames):
        rows = [[0] * size for _ in range(size)]
        for d in range(frames):
            angle = 2 * math.pi * d / frames - math.pi / 2
            cx = centre + 17 * math.cos(angle)
            cy = centre + 17 * math.sin(angle)
            age = (f - d) % frames  # 0 for the head
            shade = max(40, 230 - age * 18)
            for y in range(size):
                for x in range(size):
                    if (x - cx) ** 2 + (y - cy) ** 2 <= 3.6 ** 2:
                        rows[y][x] = max(rows[y][x], shade)
        clip.append(rows)
    return avi_bytes(clip, size, size, palette, microseconds)


def main():
    out = sys.argv[1]
    with open(out + "/arrow.bmp", "wb") as f:
        f.write(bmp24_bytes(arrow_rows(), 6, 13))
    with open(out + "/movie.avi", "wb") as f:
        f.write(movie())


if __name__ == "__main__":
    main()
