#!/usr/bin/python3
"""Draws every picture that Quintabell Icon Extractor ships and writes them next to this script.

Run it with Debian's Python and Pillow:  /usr/bin/python3 resources/make_resources.py

Everything is drawn from plain shapes at four times the final size and then scaled down, so edges come out
smooth. The output is the same, byte for byte, on every run: no clocks, no randomness, no fonts.

One small colour scheme runs through all pictures: slate blue-greys for surfaces and outlines, white sheets and
a clear sky blue for the accents.
"""

import math
import pathlib
import struct

from PIL import Image, ImageChops, ImageDraw, ImageFilter

OUT = pathlib.Path(__file__).resolve().parent
SS = 4  # supersampling factor

# --- colour scheme -----------------------------------------------------------------------------------------------
INK = (40, 56, 82)           # darkest slate: outlines of glyphs
SLATE = (84, 104, 134)       # outlines of sheets
SLATE_SOFT = (150, 166, 190)
SLATE_LINE = (190, 202, 220)
SHEET_TOP = (255, 255, 255)
SHEET_BOTTOM = (222, 230, 241)
FOLD = (196, 208, 226)
SKY_TOP = (128, 188, 242)
SKY_BOTTOM = (58, 124, 204)
SKY_EDGE = (36, 90, 164)
BLUE_TOP = (64, 146, 234)
BLUE_BOTTOM = (24, 88, 188)
BLUE_EDGE = (20, 64, 140)
CLOTH_TOP = (112, 134, 166)
CLOTH_BOTTOM = (74, 94, 126)
SHADOW = (30, 46, 72)


# --- geometry ----------------------------------------------------------------------------------------------------
def arc_points(cx, cy, r, a0, a1, steps):
    """Points on a circle from angle a0 to a1 (radians, screen coordinates: y grows downwards)."""
    return [(cx + r * math.cos(a0 + (a1 - a0) * i / steps), cy + r * math.sin(a0 + (a1 - a0) * i / steps))
            for i in range(steps + 1)]


def rounded_polygon(vertices, radii):
    """Outline of a convex or concave polygon whose corners are rounded with the given radii."""
    points = []
    n = len(vertices)
    for i, (px, py) in enumerate(vertices):
        r = radii[i] if isinstance(radii, (list, tuple)) else radii
        if r <= 0:
            points.append((px, py))
            continue
        ax, ay = vertices[i - 1]
        bx, by = vertices[(i + 1) % n]
        u1 = (ax - px, ay - py)
        u2 = (bx - px, by - py)
        l1 = math.hypot(*u1)
        l2 = math.hypot(*u2)
        u1 = (u1[0] / l1, u1[1] / l1)
        u2 = (u2[0] / l2, u2[1] / l2)
        cos_full = max(-1.0, min(1.0, u1[0] * u2[0] + u1[1] * u2[1]))
        half = math.acos(cos_full) / 2
        if half < 1e-6:  # a spike: nothing to round
            points.append((px, py))
            continue
        t = r / math.tan(half)
        bis = (u1[0] + u2[0], u1[1] + u2[1])
        lb = math.hypot(*bis)
        bis = (bis[0] / lb, bis[1] / lb)
        d = r / math.sin(half)
        cx, cy = px + bis[0] * d, py + bis[1] * d
        sx, sy = px + u1[0] * t, py + u1[1] * t
        ex, ey = px + u2[0] * t, py + u2[1] * t
        a0 = math.atan2(sy - cy, sx - cx)
        a1 = math.atan2(ey - cy, ex - cx)
        sweep = a1 - a0
        while sweep > math.pi:
            sweep -= 2 * math.pi
        while sweep < -math.pi:
            sweep += 2 * math.pi
        steps = max(4, int(abs(sweep) * r / 1.5))
        points.extend(arc_points(cx, cy, r, a0, a0 + sweep, min(steps, 48)))
    return points


def rect(x0, y0, x1, y1, r=0):
    return rounded_polygon([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], r)


def circle(cx, cy, r):
    return arc_points(cx, cy, r, 0, 2 * math.pi, 128)[:-1]


def rotated(points, cx, cy, degrees):
    a = math.radians(degrees)
    c, s = math.cos(a), math.sin(a)
    return [(cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c) for x, y in points]


# --- drawing surface ---------------------------------------------------------------------------------------------
class Canvas:
    """An RGBA picture drawn at SS times its final size, addressed in design units."""

    def __init__(self, width, height, extent=None):
        self.width, self.height = width, height
        self.k = SS * (width / extent if extent else 1)  # supersampled pixels per design unit
        self.im = Image.new("RGBA", (width * SS, height * SS), (0, 0, 0, 0))

    @property
    def size(self):
        return self.im.size

    def scaled(self, points):
        return [(x * self.k, y * self.k) for x, y in points]

    def new_mask(self):
        return Image.new("L", self.size, 0)

    def shape(self, points):
        mask = self.new_mask()
        ImageDraw.Draw(mask).polygon(self.scaled(points), fill=255)
        # Pillow fills the pixels on both edges of a polygon, so a square from 0 to n covers n + 1 pixels; keeping
        # only pixels whose right and lower neighbours are filled too brings it back to n.
        mask = ImageChops.darker(mask, shifted(mask, -1, 0))
        return ImageChops.darker(mask, shifted(mask, 0, -1))

    def inner_stroke(self, points, width, min_px=1.0):
        """The band of the given width just inside the outline (at least min_px final pixels wide)."""
        w = max(width * self.k, min_px * SS)
        band = self.new_mask()
        pts = self.scaled(points)
        ImageDraw.Draw(band).line(pts + pts[:2], fill=255, width=max(1, round(2 * w)), joint="curve")
        return ImageChops.multiply(band, self.shape(points))

    def vertical(self, top, bottom, y0, y1):
        """A full-size picture holding a top-to-bottom gradient between design rows y0 and y1."""
        h = self.size[1]
        a, b = y0 * self.k, y1 * self.k
        column = Image.new("RGBA", (1, h))
        data = []
        for y in range(h):
            t = min(1.0, max(0.0, (y + 0.5 - a) / max(1e-9, b - a)))
            data.append(tuple(round(top[i] + (bottom[i] - top[i]) * t) for i in range(3)) + (255,))
        column.putdata(data)
        return column.resize(self.size, Image.Resampling.NEAREST)

    def horizontal(self, left, right, x0, x1):
        w = self.size[0]
        a, b = x0 * self.k, x1 * self.k
        row = Image.new("RGBA", (w, 1))
        data = []
        for x in range(w):
            t = min(1.0, max(0.0, (x + 0.5 - a) / max(1e-9, b - a)))
            data.append(tuple(round(left[i] + (right[i] - left[i]) * t) for i in range(4)))
        row.putdata(data)
        return row.resize(self.size, Image.Resampling.NEAREST)

    def paint(self, mask, fill, opacity=1.0):
        """Lays a colour or a gradient picture over the canvas through a coverage mask."""
        if isinstance(fill, Image.Image):
            layer = fill.copy()
            alpha = ImageChops.multiply(layer.getchannel("A"), mask)
        else:
            layer = Image.new("RGBA", self.size, tuple(fill[:3]) + (255,))
            alpha = mask
            if len(fill) == 4:
                alpha = alpha.point(lambda v: v * fill[3] // 255)
        if opacity < 1.0:
            alpha = alpha.point(lambda v: round(v * opacity))
        layer.putalpha(alpha)
        self.im.alpha_composite(layer)

    def shadow(self, mask, dx, dy, blur, opacity, colour=SHADOW):
        """A soft shadow of a shape; offsets and blur radius in design units."""
        moved = shifted(mask, round(dx * self.k), round(dy * self.k))
        if blur > 0:
            moved = moved.filter(ImageFilter.GaussianBlur(blur * self.k))
        self.paint(moved, colour, opacity)

    def filled(self, points, fill, outline=None, width=0, min_px=1.0, opacity=1.0):
        self.paint(self.shape(points), fill, opacity)
        if outline is not None:
            self.paint(self.inner_stroke(points, width, min_px), outline, opacity)

    def result(self):
        out = self.im.resize((self.width, self.height), Image.Resampling.BOX)
        return clean_transparent(out)


def shifted(mask, dx, dy):
    """The mask moved by whole pixels, with empty pixels coming in at the edge."""
    out = Image.new(mask.mode, mask.size, 0)
    out.paste(mask, (dx, dy))
    return out


def clean_transparent(im):
    """Fully transparent pixels carry black, so that icon masks and colour data agree."""
    if im.mode != "RGBA":
        return im
    black = Image.new("RGBA", im.size, (0, 0, 0, 0))
    keep = im.getchannel("A").point(lambda v: 255 if v else 0)
    return Image.composite(im, black, keep)


# --- the program's motif: a sheet holding a picture, and the arrow that takes the picture out ----------------------
# Design units: a 256 x 256 square. The bitmaps paint outlines inside each shape; the SVG below draws the same
# shapes with its strokes centred on outlines moved in by half a stroke, so both come out alike.
DOC = [(44, 20), (148, 20), (196, 68), (196, 212), (44, 212)]
DOC_RADII = [14, 3, 3, 14, 14]
FOLD_SHAPE = [(148, 20), (148, 60), (156, 68), (196, 68)]
FOLD_RADII = [3, 8, 0, 3]
TILE = (66, 78, 160, 160, 12)
MOUNTAINS = [(66, 160), (66, 146), (96, 112), (118, 136), (132, 122), (160, 146), (160, 160)]
SUN = (136, 101, 11)
TEXT_LINES = [(66, 176, 134, 184), (66, 192, 118, 200)]
BADGE = (194, 194)
BADGE_RING = 52
BADGE_DISC = 43


def arrow_shape(cx, cy, length=56, shaft=14, head=46, head_len=26):
    """An arrow pointing down-right, centred on (cx, cy)."""
    half = length / 2
    down = [(cx - shaft / 2, cy - half), (cx + shaft / 2, cy - half), (cx + shaft / 2, cy + half - head_len),
            (cx + head / 2, cy + half - head_len), (cx, cy + half), (cx - head / 2, cy + half - head_len),
            (cx - shaft / 2, cy + half - head_len)]
    r = 3 * length / 56
    radii = [r, r, 0, r, r, r, 0]
    return rotated(rounded_polygon(down, radii), cx, cy, -45)


def draw_motif(size):
    """The program icon at one size from 32 pixels up."""
    c = Canvas(size, size, 256)
    stroke = 6
    doc = rounded_polygon(DOC, DOC_RADII)
    if size >= 48:
        c.shadow(c.shape(doc), 0, 4, 4, 0.18)
    c.filled(doc, c.vertical(SHEET_TOP, SHEET_BOTTOM, 20, 212), SLATE, stroke)
    fold = rounded_polygon(FOLD_SHAPE, FOLD_RADII)
    c.filled(fold, FOLD, SLATE, stroke * 0.8, min_px=0.75)

    x0, y0, x1, y1, r = TILE
    tile = rect(x0, y0, x1, y1, r)
    tile_mask = c.shape(tile)
    c.paint(tile_mask, c.vertical(SKY_TOP, SKY_BOTTOM, y0, y1))
    c.paint(ImageChops.multiply(c.shape(MOUNTAINS), tile_mask), (246, 250, 255), 0.95)
    c.paint(c.shape(circle(*SUN)), (255, 255, 255), 0.95)
    for lx0, ly0, lx1, ly1 in TEXT_LINES:
        c.filled(rect(lx0, ly0, lx1, ly1, 4), SLATE_LINE)
    c.paint(c.inner_stroke(tile, 4, min_px=0.75), SKY_EDGE)

    bx, by = BADGE
    ring = circle(bx, by, BADGE_RING)
    if size >= 48:
        c.shadow(c.shape(ring), 0, 3, 3, 0.22)
    c.filled(ring, (255, 255, 255), SLATE, 3, min_px=0.6)
    disc = circle(bx, by, BADGE_DISC)
    c.filled(disc, c.vertical(BLUE_TOP, BLUE_BOTTOM, by - BADGE_DISC, by + BADGE_DISC))
    c.paint(c.shape(arrow_shape(bx, by)), (255, 255, 255))
    return c.result()


def draw_motif_16():
    """The program icon redrawn on the 16-pixel grid: outlines on pixel borders, only the parts that still read."""
    c = Canvas(16, 16)
    doc = rounded_polygon([(2, 0), (9, 0), (13, 4), (13, 15), (2, 15)], [1, 0, 0, 1, 1])
    c.filled(doc, c.vertical(SHEET_TOP, SHEET_BOTTOM, 0, 15), SLATE, 1)
    c.filled([(9, 0), (9, 4), (13, 4)], FOLD, SLATE, 0.75)
    tile = rect(4, 3, 10, 9, 1)
    c.paint(c.shape(tile), c.vertical(SKY_TOP, SKY_BOTTOM, 3, 9))
    c.paint(ImageChops.multiply(c.shape([(4, 9), (4, 8), (6.5, 5.5), (8, 7), (8.5, 6.5), (10, 8), (10, 9)]),
                                c.shape(tile)), (246, 250, 255))
    c.filled(rect(4, 11, 7, 12), SLATE_LINE)
    c.filled(circle(11.5, 11.5, 4.5), c.vertical(BLUE_TOP, BLUE_BOTTOM, 7, 16), BLUE_EDGE, 0.6, min_px=0.6)
    arrow = [(9, 9), (10, 10), (11, 11), (12, 12), (13, 13), (12, 13), (11, 13), (13, 12), (13, 11)]
    for x, y in arrow:
        c.paint(c.shape(rect(x, y, x + 1, y + 1)), (255, 255, 255))
    return c.result()


APP_SVG = """<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <title>Quintabell Icon Extractor</title>
  <defs>
    <linearGradient id="sheet" x1="0" y1="20" x2="0" y2="212" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="{sheet_top}"/>
      <stop offset="1" stop-color="{sheet_bottom}"/>
    </linearGradient>
    <linearGradient id="sky" x1="0" y1="78" x2="0" y2="160" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="{sky_top}"/>
      <stop offset="1" stop-color="{sky_bottom}"/>
    </linearGradient>
    <linearGradient id="badge" x1="0" y1="151" x2="0" y2="237" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="{blue_top}"/>
      <stop offset="1" stop-color="{blue_bottom}"/>
    </linearGradient>
  </defs>
  <path d="M58 23 H148 L196 71 V201 A14 14 0 0 1 182 215 H58 A14 14 0 0 1 44 201 V37 A14 14 0 0 1 58 23 Z"
        fill="{shadow}" fill-opacity="0.14"/>
  <path d="M58 23 H146.76 L193 69.24 V198 A11 11 0 0 1 182 209 H58 A11 11 0 0 1 47 198 V34 A11 11 0 0 1 58 23 Z"
        fill="url(#sheet)" stroke="{slate}" stroke-width="6" stroke-linejoin="round"/>
  <path d="M150.4 25.8 V60 A5.6 5.6 0 0 0 156 65.6 H190.2 Z" fill="{fold}" stroke="{slate}" stroke-width="4.8"
        stroke-linejoin="round"/>
  <rect x="66" y="176" width="68" height="8" rx="4" fill="{line}"/>
  <rect x="66" y="192" width="52" height="8" rx="4" fill="{line}"/>
  <rect x="66" y="78" width="94" height="82" rx="12" fill="url(#sky)"/>
  <path d="M66 146 L96 112 L118 136 L132 122 L160 146 V148 A12 12 0 0 1 148 160 H78 A12 12 0 0 1 66 148 Z"
        fill="#F6FAFF" fill-opacity="0.95"/>
  <circle cx="136" cy="101" r="11" fill="#FFFFFF" fill-opacity="0.95"/>
  <rect x="68" y="80" width="90" height="78" rx="10" fill="none" stroke="{sky_edge}" stroke-width="4"/>
  <circle cx="194" cy="197" r="52" fill="{shadow}" fill-opacity="0.18"/>
  <circle cx="194" cy="194" r="50.5" fill="#FFFFFF" stroke="{slate}" stroke-width="3"/>
  <circle cx="194" cy="194" r="43" fill="url(#badge)"/>
  <path d="M187 166 H201 V196 H217 L194 222 L171 196 H187 Z" fill="#FFFFFF" transform="rotate(-45 194 194)"/>
</svg>
"""


def hex_colour(rgb):
    return "#%02X%02X%02X" % tuple(rgb[:3])


def app_svg():
    return APP_SVG.format(sheet_top=hex_colour(SHEET_TOP), sheet_bottom=hex_colour(SHEET_BOTTOM),
                          sky_top=hex_colour(SKY_TOP), sky_bottom=hex_colour(SKY_BOTTOM),
                          blue_top=hex_colour(BLUE_TOP), blue_bottom=hex_colour(BLUE_BOTTOM),
                          shadow=hex_colour(SHADOW), slate=hex_colour(SLATE), fold=hex_colour(FOLD),
                          line=hex_colour(SLATE_LINE), sky_edge=hex_colour(SKY_EDGE))


# --- the three icon buttons' pictures (256-unit design square) -----------------------------------------------------
def draw_home(size):
    c = Canvas(size, size, 256)
    body = rect(62, 112, 194, 226, 12)
    c.shadow(c.shape(body), 0, 4, 3, 0.16)
    c.filled(rect(166, 40, 198, 104, 4), c.vertical(CLOTH_TOP, CLOTH_BOTTOM, 40, 104), INK, 8)
    c.filled(body, c.vertical(SHEET_TOP, SHEET_BOTTOM, 112, 226), INK, 9)
    door = rounded_polygon([(108, 226), (108, 170), (148, 170), (148, 226)], [0, 20, 20, 0])
    c.filled(door, c.vertical(BLUE_TOP, BLUE_BOTTOM, 170, 226), BLUE_EDGE, 7)
    c.paint(c.shape(circle(139, 199, 4.5)), (255, 255, 255))
    roof = rounded_polygon([(128, 20), (244, 122), (222, 146), (128, 64), (34, 146), (12, 122)],
                           [12, 10, 10, 4, 10, 10])
    c.shadow(c.shape(roof), 0, 4, 3, 0.18)
    c.filled(roof, c.vertical(BLUE_TOP, BLUE_BOTTOM, 20, 146), BLUE_EDGE, 8)
    return c.result()


def draw_signup(size):
    c = Canvas(size, size, 256)
    bust = arc_points(106, 236, 86, math.pi, 2 * math.pi, 96)
    bust = [(20, 236)] + bust[1:-1] + [(192, 236)]
    head = circle(106, 82, 48)
    c.shadow(c.shape(bust), 0, 4, 3, 0.16)
    c.filled(bust, c.vertical(CLOTH_TOP, CLOTH_BOTTOM, 150, 236), INK, 9)
    c.shadow(c.shape(head), 0, 4, 3, 0.16)
    c.filled(head, c.vertical(SHEET_TOP, SHEET_BOTTOM, 34, 130), INK, 9)
    ring = circle(192, 188, 56)
    c.shadow(c.shape(ring), 0, 4, 3, 0.2)
    c.filled(ring, (255, 255, 255), INK, 5, min_px=0.6)
    disc = circle(192, 188, 45)
    c.filled(disc, c.vertical(BLUE_TOP, BLUE_BOTTOM, 143, 233))
    plus = rounded_polygon([(184, 158), (200, 158), (200, 180), (222, 180), (222, 196), (200, 196), (200, 218),
                            (184, 218), (184, 196), (162, 196), (162, 180), (184, 180)],
                           [4, 4, 0, 4, 4, 0, 4, 4, 0, 4, 4, 0])
    c.paint(c.shape(plus), (255, 255, 255))
    return c.result()


def draw_about(size):
    c = Canvas(size, size, 256)
    disc = circle(128, 128, 112)
    c.shadow(c.shape(disc), 0, 5, 4, 0.2)
    c.filled(disc, c.vertical(BLUE_TOP, BLUE_BOTTOM, 16, 240), BLUE_EDGE, 8)
    c.paint(c.inner_stroke(circle(128, 128, 104), 5, min_px=0.5), (255, 255, 255), 0.35)
    c.paint(c.shape(circle(128, 72, 19)), (255, 255, 255))
    stem = rounded_polygon([(106, 108), (144, 108), (144, 186), (160, 186), (160, 204), (96, 204), (96, 186),
                            (112, 186), (112, 126), (106, 126)], [5, 5, 0, 4, 4, 4, 4, 0, 0, 4])
    c.paint(c.shape(stem), (255, 255, 255))
    return c.result()


# --- the link's pointing hand (32 x 32 pixels, fingertip at the hot spot) -------------------------------------------
HAND_HOTSPOT = (12, 1)


def capsule(x0, y0, x1, y1, r):
    """A stadium from (x0, y0) to (x1, y1) with half-width r."""
    a = math.atan2(y1 - y0, x1 - x0)
    return (arc_points(x1, y1, r, a - math.pi / 2, a + math.pi / 2, 24)
            + arc_points(x0, y0, r, a + math.pi / 2, a + 3 * math.pi / 2, 24))


def draw_hand():
    # Design units are pixels and shape edges lie on pixel borders, so the 1-pixel outline stays crisp. The
    # index finger's inside spans columns 10 to 14 and its outline tops out in row 1: pixel (12, 1) is the tip.
    c = Canvas(32, 32)
    parts = [
        capsule(12.5, 4.5, 12.5, 18.0, 2.5),     # index finger, pointing up
        capsule(17.5, 12.5, 17.5, 18.0, 2.5),    # middle finger, curled
        capsule(22.5, 13.5, 22.5, 19.0, 2.5),    # ring finger
        capsule(27.0, 15.0, 27.0, 20.0, 2.0),    # little finger
        capsule(12.0, 23.5, 6.5, 17.5, 2.3),     # thumb
        rounded_polygon([(10, 16), (29, 16), (29, 22), (26, 27), (13, 27), (10, 24)], [0, 0, 3, 1, 1, 3]),  # palm
    ]
    body = c.new_mask()
    for part in parts:
        body = ImageChops.lighter(body, c.shape(part))
    c.paint(body.filter(ImageFilter.MaxFilter(2 * SS + 1)), INK)
    c.paint(body, c.vertical((255, 255, 255), (226, 233, 243), 2, 27))
    # creases that tell the fingers apart
    for x, y0, y1, colour in [(15, 11, 19, INK), (20, 12, 19, SLATE_SOFT), (25, 14, 20, SLATE_SOFT)]:
        c.paint(ImageChops.multiply(c.shape(rect(x, y0, x + 1, y1, 0.5)), body), colour)
    cuff = c.shape(rect(13, 27, 26, 30))
    c.paint(cuff.filter(ImageFilter.MaxFilter(2 * SS + 1)), INK)
    c.paint(cuff, c.vertical(BLUE_TOP, BLUE_BOTTOM, 27, 30))
    return c.result()


# --- icon and cursor files -----------------------------------------------------------------------------------------
def and_mask_rows(transparent, width, height):
    """1 bit a pixel, set where the picture is transparent; rows padded to 32 bits, bottom row first."""
    stride = (width + 31) // 32 * 4
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray(stride)
        for x in range(width):
            if transparent[y * width + x]:
                row[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(row))
    return b"".join(rows)


def bitmap_header(width, height, bit_count, image_size):
    # The height counts the colour rows and the mask rows together.
    return struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, bit_count, 0, image_size, 0, 0, 0, 0)


def icon_image_32(im):
    width, height = im.size
    rgba = clean_transparent(im.convert("RGBA"))
    raw = rgba.tobytes("raw", "BGRA")
    stride = width * 4
    colour = b"".join(raw[y * stride:(y + 1) * stride] for y in range(height - 1, -1, -1))
    mask = and_mask_rows([a == 0 for a in rgba.getchannel("A").getdata()], width, height)
    return bitmap_header(width, height, 32, len(colour) + len(mask)) + colour + mask


def icon_image_8(im):
    """256 colours: index 0 is black and stands under every transparent pixel; the others come from the picture."""
    width, height = im.size
    rgba = im.convert("RGBA")
    pixels = list(rgba.getdata())
    transparent = [p[3] < 128 for p in pixels]
    opaque = [p[:3] for p, t in zip(pixels, transparent) if not t]
    strip = Image.new("RGB", (max(1, len(opaque)), 1))
    strip.putdata(opaque or [(0, 0, 0)])
    quantised = strip.quantize(colors=255, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    flat = quantised.getpalette()[:255 * 3]
    palette = [(0, 0, 0)] + [tuple(flat[i:i + 3]) for i in range(0, len(flat), 3)]
    palette += [(0, 0, 0)] * (256 - len(palette))
    opaque_index = iter(quantised.getdata())
    indices = bytes(0 if t else next(opaque_index) + 1 for t in transparent)
    stride = (width + 3) // 4 * 4
    colour = b"".join(indices[y * width:(y + 1) * width].ljust(stride, b"\0") for y in range(height - 1, -1, -1))
    mask = and_mask_rows(transparent, width, height)
    quad = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return bitmap_header(width, height, 8, len(colour) + len(mask)) + quad + colour + mask


def write_icon_file(path, images, hotspot=None):
    """An .ico (or, with a hot spot, a .cur) of the given (picture, bits per pixel) pairs, in that order."""
    blobs = [(im.size, bpp, icon_image_8(im) if bpp == 8 else icon_image_32(im)) for im, bpp in images]
    kind = 2 if hotspot else 1
    data = struct.pack("<HHH", 0, kind, len(blobs))
    offset = 6 + 16 * len(blobs)
    for (width, height), bpp, blob in blobs:
        field1, field2 = hotspot if hotspot else (1, bpp)
        data += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, field1, field2, len(blob), offset)
        offset += len(blob)
    data += b"".join(blob for _, _, blob in blobs)
    path.write_bytes(data)


# --- the main window's background (515 x 217, behind a 514 x 230 client area) --------------------------------------
HEADER_BOTTOM = 66
FORM1_BUTTONS = [(24, 8, 49, 49), (88, 8, 49, 49), (160, 8, 49, 49),
                 (104, 160, 97, 25), (224, 160, 97, 25), (344, 160, 97, 25)]
PREVIEW = (248, 96, 32, 32)


def button_shadows(c, buttons, opacity):
    # The buttons' windows are rounded rectangles one pixel larger than the control; a soft shadow around that
    # shape lifts them off the background.
    shapes = c.new_mask()
    for x, y, w, h in buttons:
        shapes = ImageChops.lighter(shapes, c.shape(rect(x, y, x + w + 1, y + h + 1, 9)))
    c.shadow(shapes, 0, 1.2, 1.6, opacity)


def sweeping_bands(c, centre, radii):
    """Faint wide arcs across the lower right corner, the one ornament both windows share."""
    for i, r in enumerate(radii):
        c.paint(c.inner_stroke(circle(*centre, r), 18 - 4 * i), (150, 176, 212), 0.10 - 0.01 * i)


def draw_form1_background():
    width, height = 515, 217
    c = Canvas(width, height)
    whole = c.shape(rect(0, 0, width, height))
    c.paint(whole, c.vertical((248, 250, 252), (233, 238, 245), HEADER_BOTTOM, height))
    sweeping_bands(c, (600, 330), (290, 250, 210))

    header = c.shape(rect(0, 0, width, HEADER_BOTTOM))
    c.shadow(header, 0, 1.5, 3, 0.16)
    c.paint(header, c.vertical((236, 241, 248), (212, 223, 238), 0, HEADER_BOTTOM))
    c.paint(c.shape(rect(0, HEADER_BOTTOM - 1, width, HEADER_BOTTOM)), (180, 196, 218))
    c.paint(c.shape(rect(0, HEADER_BOTTOM - 2, width, HEADER_BOTTOM - 1)),
            c.horizontal(BLUE_TOP + (200,), BLUE_TOP + (0,), 0, 300))
    c.paint(c.shape(rect(0, 0, width, 1)), (255, 255, 255), 0.8)

    button_shadows(c, FORM1_BUTTONS, 0.35)

    x, y, w, h = PREVIEW
    well = rect(x - 7, y - 6, x + w + 7, y + h + 6, 6)
    c.shadow(c.shape(well), 0, 1, 2, 0.18)
    c.filled(well, (255, 255, 255), (200, 211, 226), 1)
    return c.result().convert("RGB")


# --- the About window's background (490 x 282, behind a 487 x 278 client area) -------------------------------------
ABOUT_PICTURE = (64, 80, 128, 128)
ABOUT_BUTTONS = [(216, 136, 113, 28), (344, 136, 113, 28), (272, 216, 113, 20)]
ABOUT_CARD = (50, 68, 206, 222)


def draw_about_background():
    width, height = 490, 282
    c = Canvas(width, height)
    whole = c.shape(rect(0, 0, width, height))
    c.paint(whole, c.vertical((249, 251, 253), (228, 234, 243), 0, height))
    sweeping_bands(c, (560, 360), (330, 290, 250))
    c.paint(c.shape(rect(0, 0, width, 6)), c.horizontal(BLUE_BOTTOM + (255,), BLUE_TOP + (255,), 0, width))
    c.paint(c.shape(rect(0, 6, width, 7)), (255, 255, 255), 0.6)
    x0, y0, x1, y1 = ABOUT_CARD
    card = rect(x0, y0, x1, y1, 12)
    c.shadow(c.shape(card), 0, 2, 4, 0.20)
    c.filled(card, c.vertical((255, 255, 255), (243, 246, 250), y0, y1), (206, 215, 229), 1)
    button_shadows(c, ABOUT_BUTTONS, 0.35)
    return c.result().convert("RGB")


def draw_about_picture(background):
    """The motif at 128 x 128, edges blended into the card it sits on, with one transparent palette index."""
    x, y, w, h = ABOUT_PICTURE
    motif = draw_motif(w)
    behind = background.crop((x, y, x + w, y + h)).convert("RGBA")
    blended = Image.alpha_composite(behind, motif)
    pixels = list(blended.getdata())
    transparent = [a < 40 for a in motif.getchannel("A").getdata()]
    opaque = [p[:3] for p, t in zip(pixels, transparent) if not t]
    strip = Image.new("RGB", (len(opaque), 1))
    strip.putdata(opaque)
    quantised = strip.quantize(colors=255, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    flat = quantised.getpalette()[:255 * 3]
    used = len(flat) // 3
    clear_index = used
    palette = flat + [255, 255, 255] + [0, 0, 0] * (256 - used - 1)
    opaque_index = iter(quantised.getdata())
    picture = Image.new("P", (w, h))
    picture.putdata([clear_index if t else next(opaque_index) for t in transparent])
    picture.putpalette(palette)
    return picture, clear_index


# --- writing ------------------------------------------------------------------------------------------------------
def main():
    motifs = {size: draw_motif(size) for size in (32, 48, 256)}
    motifs[16] = draw_motif_16()
    write_icon_file(OUT / "app.ico", [(motifs[32], 8), (motifs[48], 8), (motifs[16], 8),
                                      (motifs[32], 32), (motifs[48], 32), (motifs[16], 32)])
    for size, im in sorted(motifs.items()):
        im.save(OUT / f"app_{size}.png", optimize=False)
    (OUT / "app.svg").write_text(app_svg(), encoding="utf-8")

    for name, draw in (("home", draw_home), ("signup", draw_signup), ("about", draw_about)):
        write_icon_file(OUT / f"{name}.ico", [(draw(32), 32), (draw(48), 32)])

    write_icon_file(OUT / "link_hand.cur", [(draw_hand(), 32)], hotspot=HAND_HOTSPOT)

    draw_form1_background().save(OUT / "form1_background.bmp")

    about_background = draw_about_background()
    about_background.save(OUT / "about_background.jpg", quality=92, subsampling=0, optimize=False)
    picture, clear_index = draw_about_picture(about_background)
    picture.save(OUT / "about_picture.gif", transparency=clear_index, optimize=False)


if __name__ == "__main__":
    main()
