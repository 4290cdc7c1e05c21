#!/usr/bin/python3
"""Independent decodes for the carrier tests, written as raw rows top-down:

  carrier_oracle.py icns FILE SIZE OUT     Pillow's decode of the Mac icon's SIZE image, RGBA
  carrier_oracle.py cur FILE SIZE OUT      Pillow's decode of a one-frame cursor file of that size, RGBA
  carrier_oracle.py xcursor FILE SIZE OUT  the first image of nominal size SIZE of an X cursor file, read here from
                                           the file format's own layout (not through libXcursor), as its stored
                                           premultiplied 0xAARRGGBB words in little-endian order; prints WxH
"""
import struct
import sys

IMAGE_TYPE = 0xFFFD0002


def xcursor(path, nominal, out):
    with open(path, "rb") as f:
        data = f.read()
    magic, header, _version, ntoc = struct.unpack_from("<4sIII", data, 0)
    assert magic == b"Xcur"
    for i in range(ntoc):
        kind, subtype, position = struct.unpack_from("<III", data, header + 12 * i)
        if kind != IMAGE_TYPE or subtype != nominal:
            continue
        _size, _kind, _subtype, _version, width, height = struct.unpack_from("<IIIIII", data, position)
        pixels = data[position + 36 : position + 36 + 4 * width * height]
        with open(out, "wb") as o:
            o.write(pixels)
        print(f"{width}x{height}")
        return
    sys.exit(f"no image of nominal size {nominal}")


def icns(path, size, out):
    from PIL import IcnsImagePlugin

    # The element list's own reader: the size picked exactly, whatever larger (Retina) elements the file has.
    with open(path, "rb") as f:
        image = IcnsImagePlugin.IcnsFile(f).getimage((size, size, 1))
    assert image.size == (size, size), image.size
    with open(out, "wb") as o:
        o.write(image.convert("RGBA").tobytes())


def cur(path, size, out):
    from PIL import Image

    with Image.open(path) as image:
        image.load()
        assert image.size == (size, size), image.size
        with open(out, "wb") as o:
            o.write(image.convert("RGBA").tobytes())


if __name__ == "__main__":
    kind, path, size, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    {"icns": icns, "xcursor": xcursor, "cur": cur}[kind](path, size, out)
