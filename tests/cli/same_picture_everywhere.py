"""Icon and cursor files whose directories other readers accept although they disagree with the frames (entry
sizes too large, sides halved, a count past the entries, the cursor files wrestool writes) give one picture on
every path: the file's own icon as Browse draws it (`--extract --format png`), its group as the icons window and
`--icon 0` take it, and the thumbnail of both thumbnailers. A Mac icon's pictures written at their own size are
those it holds. Each is compared with Pillow's decode of the frame, pixel
for pixel, colour and alpha.

Usage: same_picture_everywhere.py PROGRAM THUMBNAILER GROUP_FIXTURE_WRITER"""

import io
import os
import struct
import subprocess
import sys
import tempfile
import unittest

import cli_support

from PIL import Image

PROGRAM = THUMBNAILER = FIXTURE_WRITER = None


def picture(side):
    """RGBA with every kind of alpha: opaque, clear, half and nearly clear, over a colour ramp."""
    image = Image.new("RGBA", (side, side))
    for y in range(side):
        for x in range(side):
            alpha = (255, 0, 128, 7)[(x * 4 // side + y * 4 // side) % 4]
            image.putpixel((x, y), (x * 255 // side, y * 255 // side, (x + y) * 127 // side, alpha))
    return image


def icotool_icon(folder):
    """A 16 and 32 pixel icon file as icotool writes it (32-bit BMP frames)."""
    names = []
    for side in (16, 32):
        name = os.path.join(folder, "frame%d.png" % side)
        picture(side).save(name)
        names.append(name)
    output = os.path.join(folder, "made.ico")
    subprocess.run(["icotool", "-c", "-o", output, *names], check=True, capture_output=True)
    with open(output, "rb") as file:
        return file.read()


def with_entries(data, change):
    """The icon file with `change(index, fields)` applied to each directory entry's fields (a list)."""
    data = bytearray(data)
    count = struct.unpack_from("<H", data, 4)[0]
    for index in range(count):
        offset = 6 + 16 * index
        fields = list(struct.unpack_from("<BBBBHHII", data, offset))
        change(index, fields)
        struct.pack_into("<BBBBHHII", data, offset, *fields)
    return bytes(data)


def sizes_too_large(index, fields):
    fields[6] += 1000  # the last one then runs past the end of the file


def sides_halved(index, fields):
    fields[0] //= 2
    fields[1] //= 2


def count_past_the_entries(data):
    data = bytearray(data)
    struct.pack_into("<H", data, 4, 9)
    return bytes(data)


def rgba(path):
    with Image.open(path) as image:
        image.load()
        return image.size, image.convert("RGBA").tobytes()


def pillow_frame(data, side):
    """Pillow's decode of the `side` frame of an icon or cursor file's bytes."""
    with Image.open(io.BytesIO(data)) as image:
        if image.format == "ICO":
            image.size = (side, side)
        image.load()
        return image.size, image.mode, image.convert("RGBA").tobytes()


class SamePictureEverywhere(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.folder = scratch.name

    def run_ok(self, arguments):
        run = subprocess.run(arguments, cwd=self.folder, env=cli_support.headless_environment(),
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, "%s: %s" % (arguments, run.stderr))
        return run.stdout

    def paths(self, name, side, group_option):
        """The picture of each path, at the frame's own size."""
        made = {
            "browse": [PROGRAM, "--extract", "--format", "png", "-o", "browse.png", name],
            "group": [PROGRAM, "--extract", group_option, "0", "--format", "png", "-o", "group.png", name],
            "thumbnailer": [THUMBNAILER, "-s", str(side), name, "thumbnailer.png"],
            "thumbnail": [PROGRAM, "--thumbnail", "-s", str(side), name, "thumbnail.png"],
        }
        pictures = {}
        for path, arguments in made.items():
            self.run_ok(arguments)
            pictures[path] = rgba(os.path.join(self.folder, path + ".png"))
        return pictures

    def test_damaged_directories_of_an_icon_file(self):
        clean = icotool_icon(self.folder)
        expected_size, _, expected = pillow_frame(clean, 32)
        self.assertEqual(expected_size, (32, 32))
        cases = {
            "sizes too large": with_entries(clean, sizes_too_large),
            "sides halved": with_entries(clean, sides_halved),
            "count past the entries": count_past_the_entries(clean),
        }
        for case, data in cases.items():
            with self.subTest(case=case):
                cli_support.write(os.path.join(self.folder, "damaged.ico"), data)
                self.assertIn("(mended:", self.run_ok([PROGRAM, "--list", "damaged.ico"]))
                for path, (size, pixels) in self.paths("damaged.ico", 32, "--icon").items():
                    self.assertEqual(size, (32, 32), path)
                    self.assertTrue(pixels == expected, "%s differs from Pillow's decode" % path)

    def test_mac_icon_at_its_own_size(self):
        """png2icns stores 128 as packed runs with a mask and 32 as PNG: each, written at its own size, is the
        picture Pillow decodes, also where alpha is nearly clear and under clear pixels."""
        names = []
        for side in (32, 128):
            names.append(os.path.join(self.folder, "frame%d.png" % side))
            picture(side).save(names[-1])
        subprocess.run(["png2icns", os.path.join(self.folder, "made.icns"), *names], check=True, capture_output=True)
        for side in (128, 32):
            with self.subTest(side=side):
                with Image.open(os.path.join(self.folder, "made.icns")) as image:
                    image.size = (side, side, 1)  # Pillow picks a Mac icon's picture by side and scale
                    image.load()
                    expected = image.convert("RGBA").tobytes()
                self.run_ok([PROGRAM, "--extract", "--format", "png", "--size", str(side), "-o", "own.png",
                             "made.icns"])
                self.assertEqual(rgba(os.path.join(self.folder, "own.png")), ((side, side), expected))
                for way in ([THUMBNAILER], [PROGRAM, "--thumbnail"]):
                    self.run_ok([*way, "-s", str(side), "made.icns", "thumbnail.png"])
                    self.assertEqual(rgba(os.path.join(self.folder, "thumbnail.png")), ((side, side), expected), way)

    def test_cursor_files_that_wrestool_writes(self):
        subprocess.run([FIXTURE_WRITER, self.folder], check=True)
        written = os.path.join(self.folder, "wrestool")
        os.mkdir(written)
        subprocess.run(["wrestool", "-x", "-t", "12", "-o", written, os.path.join(self.folder, "groups.dll")],
                       check=True, capture_output=True)
        cursors = sorted(os.listdir(written))
        self.assertEqual(len(cursors), 2, cursors)
        for name in cursors:
            with self.subTest(name=name):
                path = os.path.join(written, name)
                with open(path, "rb") as file:
                    size, mode, expected = pillow_frame(file.read(), 0)
                self.assertIn("(mended:", self.run_ok([PROGRAM, "--list", path]))
                for way, (made_size, pixels) in self.paths(path, size[0], "--cursor").items():
                    self.assertEqual(made_size, size, way)
                    if mode == "RGBA":
                        self.assertTrue(pixels == expected, "%s differs from Pillow's decode" % way)
                        continue
                    # Pillow leaves out a cursor's mask below 32 bits: the colours of the opaque pixels agree.
                    opaque = [i for i in range(0, len(pixels), 4) if pixels[i + 3] == 255]
                    self.assertTrue(opaque, way)
                    self.assertTrue(all(pixels[i:i + 3] == expected[i:i + 3] for i in opaque),
                                    "%s differs from Pillow's decode" % way)


if __name__ == "__main__":
    THUMBNAILER = os.path.abspath(sys.argv.pop(2))
    FIXTURE_WRITER = os.path.abspath(sys.argv.pop(2))
    cli_support.run_unittests(sys.modules[__name__])
