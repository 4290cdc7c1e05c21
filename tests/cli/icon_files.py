"""Icon files, cursor files and Windows programs made at test time for the thumbnailer's tests: each frame a solid
colour of its own with a transparent band along its top, so that a thumbnail shows which frame it came from and
that its alpha survived. Programs are linked from a resource script by the MinGW binutils, PE32+ and PE32, as the
reader tests link theirs (tests/iconread/program_fixtures.cpp)."""

import io
import os
import struct
import subprocess
from dataclasses import dataclass

from PIL import Image


@dataclass(frozen=True)
class Frame:
    side: int
    bits: int          # 4, 8, 16 (5 bits a channel) or 32 as a DIB; 32 with png=True as a PNG frame
    colour: tuple      # (r, g, b), opaque below the transparent band
    png: bool = False


TOOLCHAINS = {
    "PE32+": ("x86_64-w64-mingw32-windres", "x86_64-w64-mingw32-ld"),
    "PE32": ("i686-w64-mingw32-windres", "i686-w64-mingw32-ld"),
}


def band(side):
    """Rows at the top left transparent: a quarter of the frame."""
    return max(1, side // 4)


def frame_picture(frame):
    """The frame as Pillow sees it: RGBA, transparent band on top."""
    picture = Image.new("RGBA", (frame.side, frame.side), frame.colour + (255,))
    picture.paste((0, 0, 0, 0), (0, 0, frame.side, band(frame.side)))
    return picture


def _dib(frame):
    side, bits = frame.side, frame.bits
    header = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, bits, 0, 0, 0, 0, 0, 0)
    transparent_rows = band(side)
    if bits == 32:
        rows = []
        for y in range(side - 1, -1, -1):  # bottom-up
            alpha = 0 if y < transparent_rows else 255
            rows.append(bytes((frame.colour[2], frame.colour[1], frame.colour[0], alpha)) * side)
        colour = b"".join(rows)
    elif bits == 16:
        red, green, blue = (channel >> 3 for channel in frame.colour)
        pixel = struct.pack("<H", red << 10 | green << 5 | blue)
        row_bytes = (side * 16 + 31) // 32 * 4
        rows = []
        for y in range(side - 1, -1, -1):
            row = (bytes(2) if y < transparent_rows else pixel) * side
            rows.append(row + bytes(row_bytes - len(row)))
        colour = b"".join(rows)
    else:
        # Entry 0 the frame's colour, entry 1 black under the mask; the transparent band is masked.
        palette = bytes((frame.colour[2], frame.colour[1], frame.colour[0], 0, 0, 0, 0, 0)) + bytes(4 * ((1 << bits) - 2))
        row_bytes = (side * bits + 31) // 32 * 4
        rows = []
        for y in range(side - 1, -1, -1):
            index = 1 if y < transparent_rows else 0
            if bits == 8:
                row = bytes([index]) * side
            else:  # 4 bits
                row = bytes([index << 4 | index]) * (side // 2)
            rows.append(row + bytes(row_bytes - len(row)))
        colour = palette + b"".join(rows)
    mask_row_bytes = (side + 31) // 32 * 4
    mask = b""
    for y in range(side - 1, -1, -1):
        bits_row = (b"\xff" if y < transparent_rows else b"\x00") * ((side + 7) // 8)
        mask += bits_row + bytes(mask_row_bytes - len(bits_row))
    return header + colour + mask


def frame_bytes(frame):
    if frame.png:
        buffer = io.BytesIO()
        frame_picture(frame).save(buffer, "PNG")
        return buffer.getvalue()
    return _dib(frame)


def icon_file(frames, cursor=False):
    """An icon (or cursor) file holding the frames in the order given."""
    data = [frame_bytes(frame) for frame in frames]
    header = struct.pack("<HHH", 0, 2 if cursor else 1, len(frames))
    offset = 6 + 16 * len(frames)
    entries = b""
    for frame, payload in zip(frames, data):
        side_byte = 0 if frame.side >= 256 else frame.side
        colours = (1 << frame.bits) if frame.bits < 8 else 0
        planes, bits = (0, 0) if cursor else (1, frame.bits)  # a cursor keeps its hot spot there
        entries += struct.pack("<BBBBHHII", side_byte, side_byte, colours, 0, planes, bits, len(payload), offset)
        offset += len(payload)
    return header + entries + b"".join(data)


def link_program(folder, name, frames, architecture):
    """A Windows program of nothing but one icon group holding the frames; returns its path."""
    folder = os.path.abspath(folder)
    ico = os.path.join(folder, name + ".ico")
    with open(ico, "wb") as file:
        file.write(icon_file(frames))
    script = os.path.join(folder, name + ".rc")
    with open(script, "w") as file:
        file.write(f'1 ICON "{name}.ico"\n')
    windres, linker = TOOLCHAINS[architecture]
    program = os.path.join(folder, name + ".exe")
    subprocess.run([windres, "--preprocessor=cat", "-O", "coff", "-o", program + ".o", name + ".rc"], cwd=folder,
                   check=True, capture_output=True)
    subprocess.run([linker, "--subsystem", "windows", "-e", "0", "-o", program, program + ".o"], cwd=folder,
                   check=True, capture_output=True)
    return program


def expected_thumbnail(frame, side):
    """The frame scaled as a thumbnail of `side` is: fitted within it, never past twice its own size."""
    target = max(1, round(frame.side * min(side / frame.side, 2.0)))
    picture = frame_picture(frame)
    return picture if target == frame.side else picture.resize((target, target), Image.BILINEAR)


def difference(actual, expected):
    """Mean absolute difference per channel (0-255) of two RGBA pictures of one size; colour counts only where
    either is not transparent."""
    assert actual.size == expected.size, f"size {actual.size}, expected {expected.size}"
    total = 0
    count = 0
    for a, e in zip(actual.convert("RGBA").getdata(), expected.convert("RGBA").getdata()):
        total += abs(a[3] - e[3])
        if a[3] or e[3]:
            total += sum(abs(x - y) for x, y in zip(a[:3], e[:3]))
        count += 4
    return total / count
