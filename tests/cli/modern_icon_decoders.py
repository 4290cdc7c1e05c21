"""The modern icon (`--format ico32`) as other programs read it: its directory agrees with every frame, each mask
bit is set exactly where alpha is 0, and Pillow, icotool, ImageMagick and GDK-Pixbuf decode it without complaint,
with the right sizes and alpha. GDK-Pixbuf skips PNG frames, so it has to fall back to the largest bitmap frame."""

import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

import cli_support

PROGRAM = None
SIDES = [16, 24, 32, 48, 256]
LARGEST_BITMAP_SIDE = 48


def check_output(command):
    result = subprocess.run(command, capture_output=True, text=True, timeout=60,
                            env=cli_support.headless_environment())
    return result.returncode, result.stdout, result.stderr


class ModernIconDecoders(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        folder = cls.scratch.name
        cli_support.make_inputs(folder)
        cls.inputs = ["a.txt", "main.cpp", "picture.png", "photos"]
        result = cli_support.extract(PROGRAM, ["--format", "ico32", "-o", "out", *cls.inputs], folder)
        assert result.returncode == 0, result.stderr
        cls.icons = [os.path.join(folder, "out", name + ".ico") for name in cls.inputs]

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_directory_matches_every_frame_and_the_masks_follow_alpha(self):
        for path in self.icons:
            with self.subTest(icon=os.path.basename(path)):
                with open(path, "rb") as file:
                    data = file.read()
                reserved, kind, entries = cli_support.icon_directory(data)
                self.assertEqual((reserved, kind), (0, 1))
                self.assertEqual([entry["width"] for entry in entries], SIDES)
                offset = 6 + 16 * len(entries)
                for entry in entries:
                    side = entry["width"]
                    self.assertEqual((entry["height"], entry["colours"], entry["reserved"]), (side, 0, 0))
                    self.assertEqual((entry["planes"], entry["bits"]), (1, 32))
                    self.assertEqual(entry["offset"], offset)
                    frame = data[offset:offset + entry["size"]]
                    self.assertEqual(len(frame), entry["size"])
                    if side == 256:
                        self.assertEqual(frame[:8], b"\x89PNG\r\n\x1a\n")
                        self.assertEqual(struct.unpack(">IIBB", frame[16:26]), (256, 256, 8, 6))
                    else:
                        self.check_bitmap_frame(frame, side)
                    offset += entry["size"]
                self.assertEqual(offset, len(data))

    def check_bitmap_frame(self, frame, side):
        size, width, height, planes, bits, compression, image_size = struct.unpack_from("<IiiHHII", frame, 0)
        mask_stride = (side + 31) // 32 * 4
        self.assertEqual((size, width, height, planes, bits, compression), (40, side, 2 * side, 1, 32, 0))
        self.assertEqual(image_size, side * side * 4 + mask_stride * side)
        self.assertEqual(len(frame), 40 + image_size)
        colour = frame[40:40 + side * side * 4]
        mask = frame[40 + side * side * 4:]
        alphas = set()
        for row in range(side):
            for x in range(side):
                alpha = colour[(row * side + x) * 4 + 3]
                bit = (mask[row * mask_stride + x // 8] >> (7 - x % 8)) & 1
                self.assertEqual(bit, 1 if alpha == 0 else 0, f"mask bit of pixel {x} in stored row {row}")
                alphas.add(alpha)
        self.assertIn(0, alphas)
        self.assertGreater(max(alphas), 200, "an icon is mostly opaque")

    def test_pillow_reads_every_size_with_alpha(self):
        from PIL import Image
        for path in self.icons:
            with self.subTest(icon=os.path.basename(path)):
                with Image.open(path) as image:
                    self.assertEqual(image.format, "ICO")
                    self.assertEqual(sorted(image.info["sizes"]), [(side, side) for side in SIDES])
                    for side in SIDES:
                        image.size = (side, side)
                        image.load()
                        self.assertEqual(image.mode, "RGBA")
                        self.assertEqual(image.size, (side, side))
                        low, high = image.getextrema()[3]
                        self.assertEqual(low, 0, f"transparent pixels in the {side} frame")
                        self.assertGreater(high, 200, f"opaque pixels in the {side} frame")

    def test_icotool_lists_every_frame(self):
        for path in self.icons:
            with self.subTest(icon=os.path.basename(path)):
                status, out, err = check_output(["icotool", "-l", path])
                self.assertEqual((status, err), (0, ""))
                listed = [(int(width), int(depth)) for width, depth in
                          re.findall(r"--width=(\d+) --height=\d+ --bit-depth=(\d+)", out)]
                self.assertEqual(listed, [(side, 32) for side in SIDES])

    def test_imagemagick_identifies_every_frame(self):
        for path in self.icons:
            with self.subTest(icon=os.path.basename(path)):
                status, out, err = check_output(["identify", "-format", "%w %h %A\n", path])
                self.assertEqual((status, err), (0, ""))
                frames = [line.split() for line in out.splitlines()]
                self.assertEqual([(int(w), int(h)) for w, h, _ in frames], [(side, side) for side in SIDES])
                self.assertTrue(all(alpha.lower() in ("blend", "true") for _, _, alpha in frames), out)

    def test_gdk_pixbuf_falls_back_to_a_bitmap_frame(self):
        for path in self.icons:
            with self.subTest(icon=os.path.basename(path)):
                status, out, err = check_output(["gdk-pixbuf-csource", "--struct", path])
                self.assertEqual((status, err), (0, ""))
                self.assertIn("RGBA", out.splitlines()[0])
                width = int(re.search(r"(\d+), /\* width \*/", out).group(1))
                height = int(re.search(r"(\d+), /\* height \*/", out).group(1))
                self.assertEqual((width, height), (LARGEST_BITMAP_SIDE, LARGEST_BITMAP_SIDE))


if __name__ == "__main__":
    cli_support.run_unittests(sys.modules[__name__])
