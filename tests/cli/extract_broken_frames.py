"""`icon-extractor --extract` on icons whose PNG pictures are broken (a bad checksum, a broken compressed stream,
data that ends early): the image library's own messages never reach standard error; the file still gets its type's
icon (exit 0); --verbose says that the file's own icon is broken, naming the file and the frame or picture; --quiet
and the default print nothing."""

import os
import struct
import sys
import tempfile
import unittest
import zlib

import cli_support

PROGRAM = None


def chunks(png):
    """(offset, type, data) of each chunk of a PNG."""
    offset = 8
    while offset < len(png):
        length, kind = struct.unpack_from(">I4s", png, offset)
        yield offset, kind, png[offset + 8:offset + 8 + length]
        offset += 12 + length


def with_bad_header_checksum(png):
    broken = bytearray(png)
    broken[29] ^= 0xFF  # the IHDR chunk's CRC
    return bytes(broken)


def with_broken_pixel_stream(png):
    """The IDAT chunk's zlib header spoilt, its CRC made right again: only decoding finds the fault."""
    broken = bytearray(png)
    for offset, kind, data in chunks(png):
        if kind == b"IDAT":
            spoilt = b"\x78\x00" + data[2:]
            broken[offset + 8:offset + 8 + len(data)] = spoilt
            broken[offset + 8 + len(data):offset + 12 + len(data)] = struct.pack(">I", zlib.crc32(b"IDAT" + spoilt))
            return bytes(broken)
    raise AssertionError("no IDAT")


def cut_short(png):
    return png[:len(png) // 2]


def dib_frame(side):
    """A 32-bit bitmap frame of one colour with its mask, as icon files store it."""
    header = struct.pack("<IiiHHIIiiII", 40, side, side * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"\x40\x80\xc0\xff" * side * side + b"\0" * (4 * side)


def icon_file(frames):
    """An icon file of (side, bytes) frames."""
    directory = struct.pack("<HHH", 0, 1, len(frames))
    offset = 6 + 16 * len(frames)
    data = b""
    for side, frame in frames:
        directory += struct.pack("<BBBBHHII", side % 256, side % 256, 0, 0, 1, 32, len(frame), offset + len(data))
        data += frame
    return directory + data


PNG32 = None


def png32():
    global PNG32
    if PNG32 is None:
        PNG32 = cli_support.png_bytes(32, (10, 200, 60, 255))
    return PNG32


def inputs(folder):
    """name -> (bytes, what --verbose says is broken: None when the own icon is fine)."""
    picture = os.path.join(folder, "broken-picture.png")
    cli_support.write(picture, with_bad_header_checksum(png32()))
    return {
        "bad-checksum.ico": (icon_file([(32, with_bad_header_checksum(png32()))]),
                             "frame 32x32, PNG: IHDR: CRC error"),
        "broken-stream.ico": (icon_file([(32, with_broken_pixel_stream(png32()))]), "frame 32x32, PNG: IDAT: "),
        "cut-short.ico": (icon_file([(32, cut_short(png32()))]), "frame 32x32, PNG: "),
        # The broken frame is passed over for the next one: the own icon is drawn after all.
        "one-good-frame.ico": (icon_file([(32, with_bad_header_checksum(png32())), (16, dib_frame(16))]), None),
        "broken-picture.desktop": (f"[Desktop Entry]\nType=Application\nName=B\nIcon={picture}\n".encode(),
                                   f"{picture}: IHDR: CRC error"),
    }


class ExtractBrokenFrames(unittest.TestCase):
    def test_library_messages_never_leak(self):
        with tempfile.TemporaryDirectory() as folder:
            for name, (content, broken) in inputs(folder).items():
                cli_support.write(os.path.join(folder, name), content)
                written = {}
                for verbosity in ("--quiet", "--normal", "--verbose"):
                    with self.subTest(name=name, verbosity=verbosity):
                        arguments = [] if verbosity == "--normal" else [verbosity]
                        result = cli_support.extract(PROGRAM, [*arguments, "-o", "out.ico", name], folder)
                        self.assertEqual(result.returncode, 0, result.stderr)
                        self.assertNotIn("libpng", result.stderr + result.stdout)
                        with open(os.path.join(folder, "out.ico"), "rb") as file:
                            written[verbosity] = file.read()
                        self.assertEqual(len(written[verbosity]), cli_support.ICON_FILE_SIZE)
                        if verbosity != "--verbose" or broken is None:
                            self.assertEqual(result.stderr, "")
                            continue
                        lines = result.stderr.splitlines()
                        self.assertEqual(len(lines), 1, result.stderr)
                        self.assertTrue(lines[0].startswith(f"icon-extractor: {name}: its own icon is broken ({broken}"),
                                        lines[0])
                        self.assertTrue(lines[0].endswith("); the file type's icon is written"), lines[0])
                        self.assertTrue(result.stdout.startswith(f"{name} -> out.ico ("), result.stdout)
                self.assertEqual(len(set(written.values())), 1, "the icon depends on the verbosity")


if __name__ == "__main__":
    cli_support.run_unittests(sys.modules[__name__])
