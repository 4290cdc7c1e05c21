#!/usr/bin/python3
"""Independent decode of a one-frame icon or cursor file: writes the frame's pixels as raw RGBA rows, top-down."""
import sys

from PIL import Image

with Image.open(sys.argv[1]) as image:
    image.load()
    rgba = image.convert("RGBA")
    with open(sys.argv[2], "wb") as out:
        out.write(rgba.tobytes())
