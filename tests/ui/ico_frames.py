#!/usr/bin/python3
"""Pictures for icon fixtures and their independent decode, through Pillow.

  ico_frames.py pictures DIR SIDE...   writes DIR/SIDE.png, an opaque SIDE x SIDE pattern that shows any flip or shift
  ico_frames.py decode ICO DIR         writes each frame of the icon file as DIR/WxH.rgba: raw RGBA rows, top-down
"""
import os
import sys

from PIL import IcoImagePlugin, Image


def pictures(folder, sides):
    for side in sides:
        side = int(side)
        image = Image.new("RGBA", (side, side))
        image.putdata([((x * 37 + y * 3) % 256, (y * 53 + side) % 256, (x * y) % 256, 255)
                       for y in range(side) for x in range(side)])
        image.save(os.path.join(folder, "%d.png" % side))


def decode(icon, folder):
    with open(icon, "rb") as stream:
        ico = IcoImagePlugin.IcoFile(stream)
        for size in ico.sizes():
            frame = ico.getimage(size).convert("RGBA")
            with open(os.path.join(folder, "%dx%d.rgba" % frame.size), "wb") as out:
                out.write(frame.tobytes())


if sys.argv[1] == "pictures":
    pictures(sys.argv[2], sys.argv[3:])
else:
    decode(sys.argv[2], sys.argv[3])
