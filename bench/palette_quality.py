#!/usr/bin/python3
"""Palette quality of the 8-bit read beside pngquant's, on the same pictures, in one run.

Six 32 x 32 pictures of more than 256 colours are made here, the same on every run: a gradient, a hue wheel, noise
and three photo-like scenes (drawn at 128 x 128, passed through JPEG and scaled down, as a photo crop would be).
Each is reduced to 256 colours twice: by the program's palette (palette_quality_tool) and by the pngquant program
with dithering off (--nofs --speed 1, 256 colours). The error of a pixel is the distance between its colour and
the colour it comes back as, in 8-bit RGB (sqrt(dr^2 + dg^2 + db^2)); the table gives the mean over the pixels and
the largest. The target: the program's mean and largest error no higher than pngquant's, picture by picture.
For the record, a last column gives the error of Qt's own 8-bit conversion (the reference of the conversion
benchmark: a fixed colour cube with dithering), when the tool was built with Qt.

Usage: /usr/bin/python3 bench/palette_quality.py [build/default/bench/palette_quality_tool]
(Debian's Pillow runs under /usr/bin/python3.)
"""
import colorsys
import io
import math
import random
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from PIL import Image, ImageDraw, ImageFilter

SIDE = 32


def gradient():
    picture = Image.new("RGB", (SIDE, SIDE))
    picture.putdata([(x * 255 // 31, y * 255 // 31, (x + y) * 255 // 62) for y in range(SIDE) for x in range(SIDE)])
    return picture


def hue_wheel():
    picture = Image.new("RGB", (SIDE, SIDE))
    pixels = []
    for y in range(SIDE):
        for x in range(SIDE):
            dx, dy = x - 15.5, y - 15.5
            hue = (math.atan2(dy, dx) / (2 * math.pi)) % 1.0
            saturation = min(1.0, math.hypot(dx, dy) / 16.0)
            r, g, b = colorsys.hsv_to_rgb(hue, saturation, 1.0)
            pixels.append((round(r * 255), round(g * 255), round(b * 255)))
    picture.putdata(pixels)
    return picture


def noise():
    rng = random.Random(1)
    picture = Image.new("RGB", (SIDE, SIDE))
    picture.putdata([(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(SIDE * SIDE)])
    return picture


def texture(size, seed, strength):
    """Grey grain around 128, the same for a given seed."""
    rng = random.Random(seed)
    grain = Image.new("L", (size, size))
    grain.putdata([max(0, min(255, round(rng.gauss(128, strength)))) for _ in range(size * size)])
    return grain.filter(ImageFilter.GaussianBlur(1.2))


def as_photo_crop(scene):
    """What a camera and a crop make of a scene: JPEG at quality 88, then scaled down to 32 x 32."""
    encoded = io.BytesIO()
    scene.save(encoded, "JPEG", quality=88)
    encoded.seek(0)
    return Image.open(encoded).convert("RGB").resize((SIDE, SIDE), Image.LANCZOS)


def shaded_disc(draw_on, centre, radius, colour, light=(-0.4, -0.5)):
    """A sphere lit from the top left: a radial ramp from a highlight to the shadowed rim."""
    cx, cy = centre
    for r in range(radius, 0, -1):
        t = r / radius
        shade = 0.35 + 0.75 * (1 - t)
        fill = tuple(max(0, min(255, round(c * shade + 40 * (1 - t) ** 3))) for c in colour)
        offset = (light[0] * (radius - r), light[1] * (radius - r))
        box = (cx + offset[0] - r, cy + offset[1] - r, cx + offset[0] + r, cy + offset[1] + r)
        draw_on.ellipse(box, fill=fill)


def landscape():
    size = 128
    scene = Image.new("RGB", (size, size))
    draw = ImageDraw.Draw(scene)
    for y in range(size):
        t = y / size
        draw.line([(0, y), (size, y)], fill=(round(70 + 120 * t), round(120 + 90 * t), round(210 + 30 * t)))
    draw.ellipse((88, 14, 112, 38), fill=(255, 236, 170))
    scene = scene.filter(ImageFilter.GaussianBlur(3))
    draw = ImageDraw.Draw(scene)
    draw.polygon([(0, 70), (30, 52), (60, 66), (95, 48), (128, 62), (128, 128), (0, 128)], fill=(62, 104, 58))
    draw.polygon([(0, 92), (40, 80), (80, 94), (128, 84), (128, 128), (0, 128)], fill=(96, 132, 60))
    draw.rectangle((0, 108, 128, 128), fill=(60, 92, 130))
    grain = texture(size, 2, 40)
    scene = Image.blend(scene, Image.merge("RGB", (grain, grain, grain)), 0.18)
    return as_photo_crop(scene.filter(ImageFilter.GaussianBlur(0.8)))


def portrait():
    size = 128
    scene = Image.new("RGB", (size, size), (38, 44, 60))
    draw = ImageDraw.Draw(scene)
    rng = random.Random(3)
    for _ in range(9):  # out-of-focus lights behind
        x, y, r = rng.randrange(size), rng.randrange(size // 2), rng.randrange(8, 20)
        draw.ellipse((x - r, y - r, x + r, y + r), fill=(rng.randrange(120, 255), rng.randrange(80, 200), 60))
    scene = scene.filter(ImageFilter.GaussianBlur(6))
    draw = ImageDraw.Draw(scene)
    draw.ellipse((30, 18, 100, 100), fill=(58, 36, 24))  # hair
    shaded_disc(draw, (64, 66), 30, (236, 180, 150))  # face
    draw.rectangle((34, 100, 94, 128), fill=(150, 30, 40))  # shirt
    grain = texture(size, 4, 30)
    scene = Image.blend(scene, Image.merge("RGB", (grain, grain, grain)), 0.12)
    return as_photo_crop(scene.filter(ImageFilter.GaussianBlur(1.0)))


def fruit_bowl():
    size = 128
    scene = Image.new("RGB", (size, size), (120, 84, 52))
    table = texture(size, 5, 60)
    scene = Image.blend(scene, Image.merge("RGB", (table, table.point(lambda v: v * 0.8), table.point(lambda v: v * 0.5))), 0.35)
    draw = ImageDraw.Draw(scene)
    shaded_disc(draw, (40, 70), 24, (220, 40, 30))  # apple
    shaded_disc(draw, (84, 62), 22, (250, 160, 20))  # orange
    shaded_disc(draw, (62, 96), 20, (110, 190, 40))  # lime
    shaded_disc(draw, (98, 100), 14, (120, 40, 140))  # plum
    return as_photo_crop(scene.filter(ImageFilter.GaussianBlur(0.7)))


PICTURES = [
    ("gradient", gradient),
    ("hue wheel", hue_wheel),
    ("noise", noise),
    ("photo: landscape", landscape),
    ("photo: portrait", portrait),
    ("photo: fruit bowl", fruit_bowl),
]


def errors(original, reduced):
    distances = [math.dist(a, b) for a, b in zip(original.getdata(), reduced.convert("RGB").getdata())]
    return sum(distances) / len(distances), max(distances)


def with_pngquant(picture, folder):
    source, target = folder / "in.png", folder / "out.png"
    picture.save(source)
    subprocess.run(["pngquant", "--nofs", "--speed", "1", "--force", "--output", str(target), "256", str(source)],
                   check=True)
    return Image.open(target)


def with_program(tool, picture, folder, *options):
    source, target = folder / "in.ppm", folder / "out.ppm"
    picture.save(source)
    subprocess.run([tool, *options, str(source), str(target)], check=True)
    return Image.open(target)


def tool_has_qt(tool):
    """Whether the tool was built with Qt's conversion beside the program's (it refuses --qt otherwise)."""
    return subprocess.run([tool, "--qt", "/dev/null", "/dev/null"], capture_output=True).returncode != 2


def main():
    tool = sys.argv[1] if len(sys.argv) > 1 else "build/default/bench/palette_quality_tool"
    if not shutil.which("pngquant"):
        sys.exit("palette_quality: the pngquant program is missing (Debian package pngquant)")
    version = subprocess.run(["pngquant", "--version"], capture_output=True, text=True).stdout.strip()
    print(f"palette quality, 32 x 32 pictures reduced to 256 colours: this program vs pngquant {version} "
          "(--nofs --speed 1)")
    with_qt = tool_has_qt(tool)
    qt_heading = "   Qt's path (mean / largest)" if with_qt else ""
    print(f"{'picture':<18} {'colours':>7} {'mean error':>18} {'largest error':>20}  target{qt_heading}")
    print(f"{'':<18} {'':>7} {'ours':>8} {'pngquant':>9} {'ours':>9} {'pngquant':>10}")
    all_met = True
    with tempfile.TemporaryDirectory() as scratch:
        folder = Path(scratch)
        for name, make in PICTURES:
            picture = make()
            colours = len(set(picture.getdata()))
            ours_mean, ours_max = errors(picture, with_program(tool, picture, folder))
            theirs_mean, theirs_max = errors(picture, with_pngquant(picture, folder))
            met = ours_mean <= theirs_mean and ours_max <= theirs_max
            all_met = all_met and met
            qt_column = ""
            if with_qt:
                qt_mean, qt_max = errors(picture, with_program(tool, picture, folder, "--qt"))
                qt_column = f"  {qt_mean:>16.2f} / {qt_max:.2f}"
            print(f"{name:<18} {colours:>7} {ours_mean:>8.2f} {theirs_mean:>9.2f} {ours_max:>9.2f} {theirs_max:>10.2f}"
                  f"  {'met' if met else 'NOT met':<7}{qt_column}")
    print(f"palette at least as good as pngquant on every picture: {'met' if all_met else 'NOT met'}")


if __name__ == "__main__":
    main()
