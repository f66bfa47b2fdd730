#!/usr/bin/env python3
"""Draws OtManager's built-in pictures and writes them as BMP, ICO and AVI files into a folder.

Usage: make_artwork.py OUTDIR

Everything is drawn here from simple shapes (discs, rounded rectangles, polygons and round-capped strokes) and a
stroke font defined below, so the build needs nothing but the Python standard library. The output is deterministic:
the same script always writes the same bytes.
"""

import math
import os
import struct
import sys

# ---------------------------------------------------------------------------------------------------------------------
# Colours (R, G, B), 0..255.

BRAND_BLUE = (31, 83, 146)
BRAND_DARK = (17, 47, 88)
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
# Bitmaps drawn with a colour key use this colour wherever they are transparent; the image lists and the glyph
# drawing take it as the mask colour (it is also the bottom-left pixel of each such bitmap).
KEY = (255, 0, 255)
# The busy clip's background, close to the dialog colour, so the clip looks right even without transparent drawing.
CLIP_BACKGROUND = (240, 240, 240)

# The standard 16-colour palette, for the icons of the 16-colour tray image list.
VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255),
    (255, 255, 255),
]


def mix(a, b, t):
    """Colour a blended towards b by t (0..1)."""
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def clamp01(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


# ---------------------------------------------------------------------------------------------------------------------
# Shapes as signed distance functions: negative inside, positive outside, in pixels. Pixel (x, y) has its centre at
# (x + 0.5, y + 0.5); y grows downwards.

def sd_disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def sd_round_rect(x0, y0, x1, y1, radius):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius

    def f(x, y):
        dx, dy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(dx, 0.0), max(dy, 0.0))
        return outside + min(max(dx, dy), 0.0) - radius
    return f


def _segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else clamp01(((px - ax) * dx + (py - ay) * dy) / length2)
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def sd_polygon(points):
    n = len(points)

    def f(x, y):
        inside = False
        best = float("inf")
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            best = min(best, _segment_distance(x, y, ax, ay, bx, by))
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                inside = not inside
        return -best if inside else best
    return f


def sd_segment(ax, ay, bx, by, width):
    return lambda x, y: _segment_distance(x, y, ax, ay, bx, by) - width / 2


def arc_points(cx, cy, rx, ry, a0, a1, steps=None):
    """Points on an elliptic arc from angle a0 to a1 (degrees, counter-clockwise on screen: y is flipped)."""
    if steps is None:
        steps = max(4, int(abs(a1 - a0) / 6))
    pts = []
    for i in range(steps + 1):
        a = math.radians(a0 + (a1 - a0) * i / steps)
        pts.append((cx + rx * math.cos(a), cy - ry * math.sin(a)))
    return pts


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def inset(shape, d):
    return lambda x, y: shape(x, y) + d


# ---------------------------------------------------------------------------------------------------------------------
# Canvas: straight (not premultiplied) RGBA, floats.

class Canvas:
    """width x height design units at `scale` pixels each: shapes, colours and boxes are given in design units, so
    the same drawing comes out at 1x, 1.5x and 2x for the DPIs of 96, 144 and 192, drawn rather than stretched."""

    def __init__(self, width, height, background=None, scale=1.0):
        self.scale = scale
        self.width, self.height = int(round(width * scale)), int(round(height * scale))
        rgba = (0.0, 0.0, 0.0, 0.0) if background is None else (*map(float, background), 1.0)
        self.px = [list(rgba) for _ in range(self.width * self.height)]

    def paint(self, shape, colour, bbox=None, hard=False, opacity=1.0):
        """Composites colour (an (R, G, B) tuple or a function of x, y giving one) over the pixels inside shape.
        hard: no anti-aliasing, a pixel is either inside (its centre is) or outside."""
        s = self.scale
        x0, y0, x1, y1 = [v * s for v in bbox] if bbox else (0, 0, self.width, self.height)
        x0, y0 = max(0, int(math.floor(x0)) - 1), max(0, int(math.floor(y0)) - 1)
        x1, y1 = min(self.width, int(math.ceil(x1)) + 1), min(self.height, int(math.ceil(y1)) + 1)
        for y in range(y0, y1):
            for x in range(x0, x1):
                ux, uy = (x + 0.5) / s, (y + 0.5) / s
                d = shape(ux, uy) * s
                cover = (1.0 if d <= 0 else 0.0) if hard else clamp01(0.5 - d)
                if cover <= 0:
                    continue
                c = colour(ux, uy) if callable(colour) else colour
                self.blend(x, y, c, cover * opacity)

    def blend(self, x, y, c, a):
        p = self.px[y * self.width + x]
        out_a = a + p[3] * (1 - a)
        if out_a <= 0:
            return
        for i in range(3):
            p[i] = (c[i] * a + p[i] * p[3] * (1 - a)) / out_a
        p[3] = out_a

    def rgb(self, x, y):
        p = self.px[y * self.width + x]
        return tuple(int(round(min(255.0, max(0.0, v)))) for v in p[:3])

    def alpha(self, x, y):
        return self.px[y * self.width + x][3]


def stroke_bbox(points, width):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return (min(xs) - width, min(ys) - width, max(xs) + width, max(ys) + width)


def paint_polyline(canvas, points, width, colour, hard=False):
    """A round-capped, round-joined stroke. The segments are combined first so joints are not painted twice."""
    segs = [sd_segment(*points[i], *points[i + 1], width) for i in range(len(points) - 1)]
    canvas.paint(union(*segs), colour, stroke_bbox(points, width), hard)


# ---------------------------------------------------------------------------------------------------------------------
# File writers.

def _row_stride(width, bpp):
    return ((width * bpp + 31) // 32) * 4


def _bmp_info_header(width, height, bpp, image_size, colours_used=0):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bpp, 0, image_size, 2835, 2835, colours_used, 0)


def bmp24_bytes(rows, width, height):
    """A 24-bit bottom-up BMP file; rows[y][x] is (R, G, B) with y = 0 at the top."""
    stride = _row_stride(width, 24)
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray()
        for r, g, b in rows[y]:
            line += bytes((b, g, r))
        line += bytes(stride - len(line))
        data += line
    header = _bmp_info_header(width, height, 24, len(data))
    offset = 14 + len(header)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + header + bytes(data)


def canvas_rows(canvas, key=None):
    """Opaque pixel rows; with key, pixels that are mostly transparent become the key colour and the rest keep their
    own colour, so the silhouette is hard-edged against the key."""
    rows = []
    for y in range(canvas.height):
        row = []
        for x in range(canvas.width):
            if key is not None and canvas.alpha(x, y) < 0.5:
                row.append(key)
            else:
                row.append(canvas.rgb(x, y))
        rows.append(row)
    return rows


def _and_mask(canvas):
    stride = _row_stride(canvas.width, 1)
    data = bytearray()
    for y in range(canvas.height - 1, -1, -1):
        line = bytearray(stride)
        for x in range(canvas.width):
            if canvas.alpha(x, y) < 0.5:
                line[x // 8] |= 0x80 >> (x % 8)
        data += line
    return data


def icon_image_32(canvas):
    w, h = canvas.width, canvas.height
    xor = bytearray()
    for y in range(h - 1, -1, -1):
        for x in range(w):
            a = canvas.alpha(x, y)
            r, g, b = canvas.rgb(x, y) if a > 0 else (0, 0, 0)
            xor += bytes((b, g, r, int(round(a * 255))))
    mask = _and_mask(canvas)
    return _bmp_info_header(w, h * 2, 32, len(xor) + len(mask)) + bytes(xor) + bytes(mask)


def icon_image_4(canvas):
    """A 16-colour icon image. The canvas must hold palette colours only (drawn with hard edges)."""
    w, h = canvas.width, canvas.height
    stride = _row_stride(w, 4)
    xor = bytearray()
    for y in range(h - 1, -1, -1):
        line = bytearray(stride)
        for x in range(w):
            index = 0
            if canvas.alpha(x, y) >= 0.5:
                c = canvas.rgb(x, y)
                index = min(range(16), key=lambda i: sum((c[k] - VGA16[i][k]) ** 2 for k in range(3)))
            line[x // 2] |= index << (4 if x % 2 == 0 else 0)
        xor += line
    mask = _and_mask(canvas)
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in VGA16)
    return _bmp_info_header(w, h * 2, 4, len(xor) + len(mask), 16) + palette + bytes(xor) + bytes(mask)


def ico_bytes(images):
    """An ICO file from (width, height, bpp, image bytes) entries."""
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = len(head) + 16 * len(images)
    entries, blobs = b"", b""
    for w, h, bpp, blob in images:
        colours = 16 if bpp == 4 else 0
        entries += struct.pack("<BBBBHHII", w % 256, h % 256, colours, 0, 1, bpp, len(blob), offset)
        blobs += blob
        offset += len(blob)
    return head + entries + blobs


def _chunk(fourcc, payload):
    pad = b"\0" if len(payload) % 2 else b""
    return fourcc + struct.pack("<I", len(payload)) + payload + pad


def _list(kind, payload):
    return _chunk(b"LIST", kind + payload)


def avi_bytes(frames, width, height, palette, microseconds_per_frame):
    """An uncompressed, bottom-up, 8-bit AVI clip. frames: lists of rows of palette indices, y = 0 at the top."""
    stride = _row_stride(width, 8)
    frame_size = stride * height
    frame_data = []
    for rows in frames:
        data = bytearray()
        for y in range(height - 1, -1, -1):
            data += bytes(rows[y]) + bytes(stride - width)
        frame_data.append(bytes(data))
    count = len(frames)
    fps_den = microseconds_per_frame // math.gcd(microseconds_per_frame, 1000000)
    fps_num = 1000000 // math.gcd(microseconds_per_frame, 1000000)

    avih = struct.pack("<14I", microseconds_per_frame, frame_size * fps_num // fps_den + 1, 0, 0x10, count, 0, 1,
                       frame_size, width, height, 0, 0, 0, 0)
    strh = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"vids", b"DIB ", 0, 0, 0, 0, fps_den, fps_num, 0, count,
                       frame_size, 0xFFFFFFFF, 0, 0, 0, width, height)
    strf = _bmp_info_header(width, height, 8, frame_size, 256)
    strf += b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    hdrl = _list(b"hdrl", _chunk(b"avih", avih) + _list(b"strl", _chunk(b"strh", strh) + _chunk(b"strf", strf)))

    movi_payload = b""
    index = b""
    for data in frame_data:
        # Index offsets count from the "movi" identifier.
        index += struct.pack("<4sIII", b"00db", 0x10, 4 + len(movi_payload), len(data))
        movi_payload += _chunk(b"00db", data)
    body = b"AVI " + hdrl + _list(b"movi", movi_payload) + _chunk(b"idx1", index)
    return b"RIFF" + struct.pack("<I", len(body)) + body


# ---------------------------------------------------------------------------------------------------------------------
# The tray icons: a blue badge with a white ring, and a status lamp at the bottom right.

TRAY_STATES = {
    # name: (lamp colour, lamp colour in 16 colours, checking, amber mark)
    "stopped": ((208, 40, 36), (255, 0, 0), False, False),
    "check_stopped": ((255, 168, 160), (128, 0, 0), True, False),
    "running": ((38, 168, 62), (0, 255, 0), False, False),
    "check_running": ((168, 236, 170), (0, 128, 0), True, False),
    # Running, but the server does not answer: the running image with an amber mark at the top right.
    "not_answering": ((38, 168, 62), (0, 255, 0), False, True),
}

AMBER = (245, 166, 20)
AMBER16 = (255, 255, 0)


def draw_badge(canvas, s, hard):
    """The product badge on a 16-unit grid scaled by s: rounded square with a ring."""
    if hard:
        canvas.paint(sd_round_rect(0.5 * s, 0.5 * s, 13.5 * s, 13.5 * s, 2.5 * s), VGA16[4], hard=True)
        canvas.paint(sd_disc(7 * s, 7 * s, 4.4 * s), WHITE, hard=True)
        canvas.paint(sd_disc(7 * s, 7 * s, 2.4 * s), VGA16[4], hard=True)
        return
    top, bottom = (58, 120, 196), BRAND_DARK
    canvas.paint(sd_round_rect(0.5 * s, 0.5 * s, 13.5 * s, 13.5 * s, 2.5 * s),
                 lambda x, y: mix(top, bottom, clamp01(y / (14 * s))))
    ring = sd_disc(7 * s, 7 * s, 4.4 * s)
    hole = sd_disc(7 * s, 7 * s, 2.5 * s)
    canvas.paint(lambda x, y: max(ring(x, y), -hole(x, y)), WHITE)


def draw_lamp(canvas, s, colour, checking, hard):
    cx = cy = 11.5 * s
    canvas.paint(sd_disc(cx, cy, 4.5 * s), WHITE, hard=hard)
    if hard:
        canvas.paint(sd_disc(cx, cy, 3.5 * s), colour, hard=True)
        if checking:
            canvas.paint(sd_disc(cx, cy, 1.5 * s), WHITE, hard=True)
        return
    dark = mix(colour, BLACK, 0.45)
    canvas.paint(sd_disc(cx, cy, 3.6 * s), dark)
    canvas.paint(sd_disc(cx, cy, 2.9 * s),
                 lambda x, y: mix(colour, WHITE, 0.55 * clamp01(1 - math.hypot(x - cx + s, y - cy + s) / (3 * s))))
    if checking:
        # The checking lamp is lighter with a white centre, so the poll shows as a short flash.
        canvas.paint(sd_disc(cx, cy, 1.3 * s), WHITE)


def draw_amber_mark(canvas, s, hard):
    """A round amber mark with a dark bar, on a white rim, at the badge's top right corner."""
    cx, cy = 11.8 * s, 4.2 * s
    canvas.paint(sd_disc(cx, cy, 3.7 * s), WHITE, hard=hard)
    canvas.paint(sd_disc(cx, cy, 2.8 * s), AMBER16 if hard else AMBER, hard=hard)
    bar = sd_segment(cx, cy - 1.4 * s, cx, cy + 0.4 * s, 1.0 * s)
    canvas.paint(bar, BLACK if hard else mix(AMBER, BLACK, 0.7), hard=hard)


def tray_icon(state, size, bpp):
    colour, colour16, checking, mark = TRAY_STATES[state]
    s = size / 16
    canvas = Canvas(size, size)
    hard = bpp == 4
    draw_badge(canvas, s, hard)
    draw_lamp(canvas, s, colour16 if hard else colour, checking, hard)
    if mark:
        draw_amber_mark(canvas, s, hard)
    return canvas


def app_icon(size):
    s = size / 16
    canvas = Canvas(size, size)
    draw_badge(canvas, s, False)
    return canvas


# ---------------------------------------------------------------------------------------------------------------------
# The status balls of the service list, 16 x 16 on the key colour.

BALLS = {
    "na_ball": (150, 150, 150),
    "stop_ball": (206, 34, 30),
    "run_ball": (34, 160, 52),
}


def ball(colour, scale=1.0):
    canvas = Canvas(16, 16, scale=scale)
    cx, cy = 8.0, 8.0
    canvas.paint(sd_disc(cx, cy, 7.0), mix(colour, BLACK, 0.5))
    hx, hy = cx - 2.2, cy - 2.4

    def shade(x, y):
        d = math.hypot(x - hx, y - hy) / 8.5
        return mix(mix(colour, WHITE, 0.75), mix(colour, BLACK, 0.2), clamp01(d))
    canvas.paint(sd_disc(cx, cy, 6.0), shade)
    canvas.paint(sd_disc(hx + 0.2, hy, 1.4), WHITE, opacity=0.8)
    return canvas


# ---------------------------------------------------------------------------------------------------------------------
# The glyphs of the start, stop and restart buttons, 24 x 24 on the key colour, normal and disabled.

GLYPH_SIZE = 24


def glyph_start(scale=1.0):
    canvas = Canvas(GLYPH_SIZE, GLYPH_SIZE, scale=scale)
    outer = sd_polygon([(6, 3), (20.5, 12), (6, 21)])
    light, dark = (96, 204, 96), (20, 120, 36)
    canvas.paint(outer, mix(dark, BLACK, 0.3))
    canvas.paint(inset(outer, 1.3), lambda x, y: mix(light, dark, clamp01((y - 3) / 18)))
    return canvas


def glyph_stop(scale=1.0):
    canvas = Canvas(GLYPH_SIZE, GLYPH_SIZE, scale=scale)
    outer = sd_round_rect(5, 5, 19, 19, 2.5)
    light, dark = (240, 108, 96), (168, 24, 20)
    canvas.paint(outer, mix(dark, BLACK, 0.3))
    canvas.paint(inset(outer, 1.3), lambda x, y: mix(light, dark, clamp01((y - 5) / 14)))
    return canvas


def glyph_restart(scale=1.0):
    canvas = Canvas(GLYPH_SIZE, GLYPH_SIZE, scale=scale)
    cx, cy, r = 12.0, 12.5, 7.0
    arc = arc_points(cx, cy, r, r, 60, -220)
    # The arc runs clockwise from the upper right round to the upper left; the head sits at its end and points
    # along the direction of travel.
    end_x, end_y = arc[-1]
    a = math.radians(-220)
    tx, ty = math.sin(a), math.cos(a)
    nx, ny = -ty, tx
    tip = (end_x + tx * 4.6, end_y + ty * 4.6)
    head = [tip, (end_x + nx * 4.4 - tx * 0.8, end_y + ny * 4.4 - ty * 0.8),
            (end_x - nx * 4.4 - tx * 0.8, end_y - ny * 4.4 - ty * 0.8)]
    light, dark = (92, 150, 222), BRAND_DARK
    fill = (lambda x, y: mix(light, dark, clamp01((y - 4) / 17)))
    edge = mix(dark, BLACK, 0.3)
    head_shape = sd_polygon(head)
    outline = union(*[sd_segment(*arc[i], *arc[i + 1], 5.2) for i in range(len(arc) - 1)], head_shape)
    canvas.paint(outline, edge, stroke_bbox(arc + head, 6))
    inner = union(*[sd_segment(*arc[i], *arc[i + 1], 2.8) for i in range(len(arc) - 1)], inset(head_shape, 1.2))
    canvas.paint(inner, fill, stroke_bbox(arc + head, 6))
    return canvas


def disabled_rows(canvas):
    """The classic disabled look: the silhouette in grey over a white copy shifted one pixel down and right."""
    w, h = canvas.width, canvas.height
    solid = [[canvas.alpha(x, y) >= 0.5 for x in range(w)] for y in range(h)]
    rows = [[KEY] * w for _ in range(h)]
    for y in range(h):
        for x in range(w):
            if x > 0 and y > 0 and solid[y - 1][x - 1]:
                rows[y][x] = WHITE
    for y in range(h):
        for x in range(w):
            if solid[y][x]:
                rows[y][x] = (128, 128, 128)
    return rows


# ---------------------------------------------------------------------------------------------------------------------
# A stroke font for the logo's capitals, on a grid with the baseline at y = 0 and the cap height at y = 10 (y up).
# Each letter: (advance width, strokes), a stroke being a list of points.

def _font():
    def arc(cx, cy, rx, ry, a0, a1):
        return [(x, 2 * cy - y) for x, y in arc_points(cx, cy, rx, ry, a0, a1)]

    o = arc(3.8, 5, 3.8, 5, 0, 360)
    s = arc(3.5, 7.5, 3.2, 2.5, 25, 270) + arc(3.5, 2.5, 3.4, 2.5, 90, -155)[1:]
    g = arc(3.9, 5, 3.9, 5, 38, 355)
    r_bowl = [(0, 0), (0, 10), (3.9, 10)] + arc(3.9, 7.4, 2.8, 2.6, 90, -90)[1:] + [(0, 4.8)]
    return {
        "O": (7.6, [o]),
        "S": (7.0, [s]),
        "T": (7.0, [[(0, 10), (7, 10)], [(3.5, 10), (3.5, 0)]]),
        "R": (7.0, [r_bowl, [(3.4, 4.8), (7.0, 0)]]),
        "E": (6.2, [[(6.2, 10), (0, 10), (0, 0), (6.2, 0)], [(0, 5), (5.2, 5)]]),
        "L": (6.0, [[(0, 10), (0, 0), (6.0, 0)]]),
        "V": (7.4, [[(0, 10), (3.7, 0), (7.4, 10)]]),
        "M": (8.6, [[(0, 0), (0, 10), (4.3, 2.2), (8.6, 10), (8.6, 0)]]),
        "A": (7.4, [[(0, 0), (3.7, 10), (7.4, 0)], [(1.3, 3.4), (6.1, 3.4)]]),
        "N": (7.2, [[(0, 0), (0, 10), (7.2, 0), (7.2, 10)]]),
        "G": (7.8, [g + [(7.8, 4.6), (4.4, 4.6)]]),
        " ": (4.0, []),
    }


FONT = _font()


def text_strokes(text, x, baseline, scale, spacing):
    """The strokes of text in canvas pixels, starting at x with the baseline at y = baseline."""
    strokes = []
    for ch in text:
        advance, letter = FONT[ch]
        for stroke in letter:
            strokes.append([(x + px * scale, baseline - py * scale) for px, py in stroke])
        x += (advance + spacing) * scale
    return strokes, x


def text_width(text, scale, spacing):
    return (sum(FONT[ch][0] + spacing for ch in text) - spacing) * scale


def paint_text(canvas, text, x, baseline, scale, spacing, weight, colour):
    strokes, _ = text_strokes(text, x, baseline, scale, spacing)
    width = weight * scale
    for stroke in strokes:
        paint_polyline(canvas, stroke, width, colour)


# ---------------------------------------------------------------------------------------------------------------------
# The logo: 290 x 76, the badge, "OSTREL" and "SERVER MANAGER" on a blue band.

LOGO_WIDTH, LOGO_HEIGHT = 290, 76


def logo(scale=1.0):
    w, h = LOGO_WIDTH, LOGO_HEIGHT
    canvas = Canvas(w, h, BRAND_DARK, scale)
    light = (52, 112, 184)
    canvas.paint(lambda x, y: -1.0, lambda x, y: mix(light, BRAND_DARK, clamp01(0.15 + x / w * 0.6 + y / h * 0.35)))
    # Faint concentric arcs behind the badge.
    for radius, alpha in ((54, 0.10), (70, 0.07), (86, 0.05)):
        ring = sd_disc(38, 38, radius)
        canvas.paint(lambda x, y, ring=ring: abs(ring(x, y)) - 1.5, WHITE, opacity=alpha)
    # The badge, as in the tray icon, 48 pixels wide.
    s = 3.0
    badge = Canvas(48, 48, scale=scale)
    draw_badge(badge, s, False)
    ox, oy = int(round(12 * scale)), int(round(14 * scale))
    for y in range(badge.height):
        for x in range(badge.width):
            a = badge.alpha(x, y)
            if a > 0:
                canvas.blend(ox + x, oy + y, badge.rgb(x, y), a)
    # Lettering.
    x0 = 74
    big_scale, small_scale = 2.7, 1.08
    paint_text(canvas, "OSTREL", x0 + 1, 42, big_scale, 2.6, 1.7, WHITE)
    title_width = text_width("OSTREL", big_scale, 2.6)
    small_spacing = 2.9
    small_width = text_width("SERVER MANAGER", small_scale, small_spacing)
    # Stretch the subtitle's spacing a little so that both lines end together.
    small_spacing += (title_width - small_width) / small_scale / (len("SERVER MANAGER") - 1)
    paint_text(canvas, "SERVER MANAGER", x0 + 1, 62, small_scale, small_spacing, 1.5, (196, 214, 236))
    # A thin rule between the lines.
    canvas.paint(sd_segment(x0 + 1, 49.5, x0 + 1 + title_width, 49.5, 1.0), (120, 160, 214), opacity=0.8)
    return canvas


# ---------------------------------------------------------------------------------------------------------------------
# The busy clip: 12 frames of 48 x 48, a ring of twelve dots whose bright head goes round clockwise.

CLIP_SIZE = 48
CLIP_FRAMES = 12
CLIP_MICROSECONDS_PER_FRAME = 90000


def clip_palette():
    """Index 0 is the background; 1..255 blend from the background to the brand blue."""
    return [tuple(int(round(c)) for c in mix(CLIP_BACKGROUND, BRAND_BLUE, i / 255)) for i in range(256)]


def clip_frame(frame):
    size = CLIP_SIZE
    centre = size / 2
    level = [[0.0] * size for _ in range(size)]
    for dot in range(CLIP_FRAMES):
        age = (frame - dot) % CLIP_FRAMES
        strength = max(0.14, 1.0 - age / 8.0)
        radius = 3.2 + 1.2 * strength
        a = math.radians(90 - dot * 30)
        cx, cy = centre + 16 * math.cos(a), centre - 16 * math.sin(a)
        disc = sd_disc(cx, cy, radius)
        for y in range(int(cy - radius) - 1, int(cy + radius) + 2):
            for x in range(int(cx - radius) - 1, int(cx + radius) + 2):
                cover = clamp01(0.5 - disc(x + 0.5, y + 0.5))
                level[y][x] = max(level[y][x], cover * strength)
    return [[int(round(v * 255)) for v in row] for row in level]


# ---------------------------------------------------------------------------------------------------------------------

SCALES = (("", 1.0), ("_150", 1.5), ("_200", 2.0))


def write(outdir, name, data):
    with open(os.path.join(outdir, name), "wb") as f:
        f.write(data)


def make_manager(outdir):
    for state in TRAY_STATES:
        # The small-icon sizes of 96, 120, 144 and 192 DPI, so the tray icon is drawn, not scaled, at each.
        write(outdir, state + ".ico", ico_bytes([
            (size, size, 32, icon_image_32(tray_icon(state, size, 32))) for size in (16, 20, 24, 32)]))
        write(outdir, state + "4.ico", ico_bytes([
            (size, size, 4, icon_image_4(tray_icon(state, size, 4))) for size in (16, 32)]))
    write(outdir, "OtManager.ico", ico_bytes([
        (size, size, 32, icon_image_32(app_icon(size))) for size in (16, 32, 48)]))
    # The balls, button glyphs and logo at 1x, 1.5x and 2x ("", "_150", "_200"), for 96, 144 and 192 DPI.
    for suffix, scale in SCALES:
        for name, colour in BALLS.items():
            canvas = ball(colour, scale)
            write(outdir, name + suffix + ".bmp", bmp24_bytes(canvas_rows(canvas, KEY), canvas.width, canvas.height))
        for name, draw in (("start", glyph_start), ("stop", glyph_stop), ("restart", glyph_restart)):
            canvas = draw(scale)
            write(outdir, name + suffix + ".bmp", bmp24_bytes(canvas_rows(canvas, KEY), canvas.width, canvas.height))
            write(outdir, name + "_disabled" + suffix + ".bmp",
                  bmp24_bytes(disabled_rows(canvas), canvas.width, canvas.height))
        canvas = logo(scale)
        write(outdir, "logo" + suffix + ".bmp", bmp24_bytes(canvas_rows(canvas), canvas.width, canvas.height))
    frames = [clip_frame(f) for f in range(CLIP_FRAMES)]
    write(outdir, "busy.avi", avi_bytes(frames, CLIP_SIZE, CLIP_SIZE, clip_palette(), CLIP_MICROSECONDS_PER_FRAME))


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    os.makedirs(argv[1], exist_ok=True)
    make_manager(argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
