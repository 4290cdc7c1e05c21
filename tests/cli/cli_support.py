"""Shared by the command-line tests: running `icon-extractor --extract` as a user would, without any display,
and a small folder of assorted input files made at test time."""

import argparse
import os
import struct
import subprocess
import sys
import unittest

RUN_TIMEOUT_SECONDS = 120
ICON_FILE_SIZE = 2238


def headless_environment():
    """The caller's environment without any display or platform choice: the program has to manage alone."""
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"):
        env.pop(name, None)
    return env


def extract(program, arguments, cwd, timeout=RUN_TIMEOUT_SECONDS):
    """Runs `program --extract arguments...` in `cwd`; returns the finished process (text output)."""
    return subprocess.run([program, "--extract", *arguments], cwd=cwd, env=headless_environment(),
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout)


def write(path, content):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as file:
        file.write(content if isinstance(content, bytes) else content.encode())


def png_bytes(side, rgba=(30, 120, 200, 255)):
    """A small PNG of one colour, made with Pillow (Debian's, under /usr/bin/python3)."""
    import io
    from PIL import Image
    buffer = io.BytesIO()
    Image.new("RGBA", (side, side), rgba).save(buffer, "PNG")
    return buffer.getvalue()


def make_inputs(folder):
    """Assorted inputs: text in two folders under the same name, a program source, a picture, a folder."""
    write(os.path.join(folder, "a.txt"), "hello\n")
    write(os.path.join(folder, "docs", "a.txt"), "hello again\n")
    write(os.path.join(folder, "main.cpp"), "int main() {}\n")
    write(os.path.join(folder, "picture.png"), png_bytes(16))
    write(os.path.join(folder, "-dash.txt"), "a name that looks like an option\n")
    os.makedirs(os.path.join(folder, "photos"), exist_ok=True)


def icon_directory(data):
    """The directory of an icon file: (count, [entry dicts]) with the fields as stored."""
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    entries = []
    for index in range(count):
        width, height, colours, reserved_byte, planes, bits, size, offset = struct.unpack_from(
            "<BBBBHHII", data, 6 + 16 * index)
        entries.append(dict(width=width or 256, height=height or 256, colours=colours, reserved=reserved_byte,
                            planes=planes, bits=bits, size=size, offset=offset))
    return reserved, kind, entries


def files_under(folder):
    """Every file below `folder`, as paths relative to it."""
    found = set()
    for root, _, names in os.walk(folder):
        for name in names:
            found.add(os.path.relpath(os.path.join(root, name), folder))
    return found


def run_unittests(module):
    """Runs a test module's cases with the program under test, given as the first argument, in module.PROGRAM."""
    parser = argparse.ArgumentParser(description=module.__doc__)
    parser.add_argument("program")
    arguments, rest = parser.parse_known_args()
    module.PROGRAM = os.path.abspath(arguments.program)
    unittest.main(module=module, argv=[sys.argv[0], *rest], verbosity=2)
