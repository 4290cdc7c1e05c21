"""The thumbnailer, run as a file manager runs it (`icon-extractor-thumbnailer -s SIZE INPUT OUTPUT`, what the
entry names) and as a user types it (`icon-extractor --thumbnail ...`, the same code): the frame chosen for each
size from each kind of source, compared with Pillow's decoding of that frame; files without an icon of their own and
hostile files, which must end with a non-zero exit, quickly, and leave no file; the caps it puts on itself; that it
loads no Qt; and that a one-file `--extract` of an icon starts no Qt platform and looks into no icon theme."""

import os
import re
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image

sys.dont_write_bytecode = True  # keep the source folder clean of __pycache__
import cli_support  # noqa: E402
from icon_files import Frame, difference, expected_thumbnail, frame_picture, icon_file, link_program  # noqa: E402

PROGRAM = None
THUMBNAILER = None
RED, GREEN, BLUE, YELLOW, CYAN = (200, 30, 30), (30, 160, 60), (40, 60, 200), (220, 200, 20), (20, 190, 200)

# The sources of the frame-choice table.
ONLY_16_AND_32 = (Frame(16, 32, RED), Frame(32, 32, GREEN))
ONLY_256 = (Frame(256, 32, BLUE, png=True),)
EIGHT_BIT_ONLY = (Frame(16, 8, RED), Frame(32, 8, GREEN), Frame(48, 8, YELLOW))
ONE_SIZE_THREE_DEPTHS = (Frame(32, 4, RED), Frame(32, 32, CYAN), Frame(32, 8, GREEN))

# (source, size asked for, index of the frame expected): nearest size, shrinking preferred to enlarging, then the
# greatest depth; the picture fits within the size but is never enlarged past twice the frame.
CHOICES = (
    (ONLY_16_AND_32, 48, 1), (ONLY_16_AND_32, 128, 1), (ONLY_16_AND_32, 256, 1), (ONLY_16_AND_32, 512, 1),
    (ONLY_16_AND_32, 24, 1), (ONLY_16_AND_32, 16, 0),
    (ONLY_256, 48, 0), (ONLY_256, 128, 0), (ONLY_256, 256, 0), (ONLY_256, 512, 0),
    (EIGHT_BIT_ONLY, 48, 2), (EIGHT_BIT_ONLY, 128, 2), (EIGHT_BIT_ONLY, 256, 2), (EIGHT_BIT_ONLY, 512, 2),
    (EIGHT_BIT_ONLY, 40, 2), (EIGHT_BIT_ONLY, 24, 1),
    (ONE_SIZE_THREE_DEPTHS, 48, 1), (ONE_SIZE_THREE_DEPTHS, 256, 1),
)

# Hostile or broken files: each must fail, within the caps, writing nothing.
def hostile_files():
    dib = icon_file((Frame(32, 32, RED),))
    truncated = dib[: len(dib) // 2]
    png_frame = icon_file((Frame(64, 32, RED, png=True),))
    broken_png = png_frame[: len(png_frame) - 40] + bytes(40)
    stub = b"MZ" + bytes(58) + (64).to_bytes(4, "little") + b"PE\0\0" + bytes(200)
    looping = bytearray(b"MZ" + bytes(0x200))
    looping[0x3C:0x40] = (0x40).to_bytes(4, "little")
    return {
        "empty.ico": b"",
        "truncated.ico": truncated,
        "broken-png.ico": broken_png,
        "stub.exe": stub,
        "no-pe-header.dll": bytes(looping),
        "random.exe": b"MZ" + os.urandom(4096),
    }


def thumbnail(arguments, cwd, timeout=20, command=None):
    """Runs the light executable (or `command`, a list) with the arguments."""
    return subprocess.run([*(command or [THUMBNAILER]), *arguments], cwd=cwd, env=cli_support.headless_environment(),
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout)


class ThumbnailTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="thumbnail-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def write(self, name, data):
        path = os.path.join(self.folder, name)
        cli_support.write(path, data)
        return path

    def made(self, source_path, size):
        output = os.path.join(self.folder, "out.png")
        if os.path.exists(output):
            os.remove(output)
        run = thumbnail(["-s", str(size), source_path, output], self.folder)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual((run.stdout, run.stderr), ("", ""), "a thumbnail that succeeds prints nothing")
        with Image.open(output) as picture:
            self.assertEqual(picture.format, "PNG")
            return picture.convert("RGBA")

    def check_choice(self, frames, size, chosen, path):
        picture = self.made(path, size)
        expected = expected_thumbnail(frames[chosen], size)
        exact = expected.size == (frames[chosen].side,) * 2
        self.assertLessEqual(difference(picture, expected), 0.0 if exact else 6.0,
                             f"{os.path.basename(path)} at {size}: not frame {chosen} {frames[chosen]}")

    def test_frame_choice_and_fit_from_icon_files(self):
        for frames, size, chosen in CHOICES:
            with self.subTest(frames=frames, size=size):
                self.check_choice(frames, size, chosen, self.write("source.ico", icon_file(frames)))

    def test_programs_pe32_and_pe32_plus(self):
        frames = (Frame(16, 8, RED), Frame(32, 32, GREEN), Frame(48, 32, YELLOW), Frame(256, 32, BLUE, png=True))
        for architecture in ("PE32+", "PE32"):
            program = link_program(self.folder, "app" + architecture.replace("+", "plus"), frames, architecture)
            # The smallest frame that fills the thumbnail, shrunk: 128 takes the 256 frame, not 48 enlarged.
            for size, chosen in ((48, 2), (128, 3), (192, 3), (256, 3), (32, 1)):
                with self.subTest(architecture=architecture, size=size):
                    self.check_choice(frames, size, chosen, program)

    def test_sixteen_bit_frames_as_pillow_reads_them(self):
        path = self.write("sixteen.ico", icon_file((Frame(32, 16, YELLOW),)))
        with Image.open(path) as expected:
            # Five bits a channel widened to eight: one step of rounding apart at most.
            self.assertLessEqual(difference(self.made(path, 32), expected.convert("RGBA")), 1.0)

    def test_cursor_file(self):
        frames = (Frame(32, 32, CYAN),)
        self.check_choice(frames, 128, 0, self.write("pointer.cur", icon_file(frames, cursor=True)))

    def test_files_without_an_icon_of_their_own_get_none(self):
        sources = {"notes.txt": b"hello\n", "app.desktop": b"[Desktop Entry]\nType=Application\nIcon=folder\n",
                   "picture.png": cli_support.png_bytes(32)}
        for name, data in sources.items():
            with self.subTest(name=name):
                self.expect_failure(self.write(name, data))
        with self.subTest(name="a folder"):
            self.expect_failure(self.folder)
        with self.subTest(name="missing"):
            self.expect_failure(os.path.join(self.folder, "missing.exe"))

    def test_mac_icon_elements_in_jpeg_2000(self):
        """png2icns stores pictures of 256 pixels and more as JPEG 2000: they are read as Pillow reads them, also
        where the icon holds nothing else."""
        picture = Image.new("RGBA", (256, 256), (10, 200, 30, 128))
        picture.putpixel((5, 5), (255, 0, 0, 255))
        source = os.path.join(self.folder, "large.png")
        picture.save(source)
        small = os.path.join(self.folder, "small.png")
        Image.new("RGBA", (16, 16), (0, 0, 255, 255)).save(small)
        for name, sources in (("mixed.icns", [source, small]), ("only-jpeg2000.icns", [source])):
            with self.subTest(name=name):
                path = os.path.join(self.folder, name)
                subprocess.run(["png2icns", path, *sources], check=True, capture_output=True)
                with open(path, "rb") as file:
                    self.assertIn(b"jP  \r\n\x87\n", file.read())
                with Image.open(path) as expected:
                    expected.size = (256, 256)
                    expected.load()
                    self.assertEqual(difference(self.made(path, 256), expected.convert("RGBA")), 0.0)

    def test_entries_that_lie_about_a_whole_frame_are_hints(self):
        # As Pillow and ImageMagick read them: the frame's own header says what it is.
        dib = icon_file((Frame(32, 32, RED),))
        lying_size = bytearray(dib)
        lying_size[14:18] = (0x7FFFFFF0).to_bytes(4, "little")  # frame size past the end
        lying_sides = bytearray(dib)
        lying_sides[6:8] = (16, 8)
        files = {"count-65535.ico": bytes((0, 0, 1, 0, 0xFF, 0xFF)) + dib[6:], "lying-size.ico": bytes(lying_size),
                 "lying-sides.ico": bytes(lying_sides)}
        for name, data in files.items():
            with self.subTest(name=name):
                self.check_choice((Frame(32, 32, RED),), 32, 0, self.write(name, data))

    def test_hostile_files_fail_quickly_and_write_nothing(self):
        for name, data in hostile_files().items():
            with self.subTest(name=name):
                self.expect_failure(self.write(name, data))

    def test_a_file_past_the_memory_cap_is_abandoned(self):
        if "libasan" in subprocess.run(["ldd", THUMBNAILER], capture_output=True, text=True).stdout:
            self.skipTest("no memory cap under AddressSanitizer")
        # A 1024-pixel frame needs 4 MiB for its pixels alone; a cap already tighter than the program's own stays.
        source = self.write("large.ico", icon_file((Frame(1024, 32, BLUE, png=True),)))
        self.expect_failure(source, size=1024,
                            limit=lambda: resource.setrlimit(resource.RLIMIT_DATA, (6 << 20, 6 << 20)))

    def expect_failure(self, source, size=256, limit=None):
        output = os.path.join(self.folder, "never.png")
        started = time.monotonic()
        run = subprocess.run([THUMBNAILER, "-s", str(size), source, output], cwd=self.folder,
                             env=cli_support.headless_environment(), stdin=subprocess.DEVNULL, capture_output=True,
                             text=True, timeout=20, preexec_fn=limit)
        self.assertLess(time.monotonic() - started, 5.0)
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertFalse(os.path.exists(output), "a failed thumbnail leaves no file")
        self.assertIn(source, run.stderr)
        self.assertEqual(sorted(os.listdir(self.folder)).count("never.png"), 0)
        self.assertEqual([name for name in os.listdir(self.folder) if ".icon-extractor-" in name], [],
                         "a failed thumbnail leaves no temporary file")

    def test_usage(self):
        for command, typed in (([THUMBNAILER], "icon-extractor-thumbnailer"),
                               ([PROGRAM, "--thumbnail"], "icon-extractor --thumbnail")):
            for arguments in ([], ["a"], ["a", "b", "c"], ["-s", "0", "a", "b"], ["-s", "1025", "a", "b"],
                              ["--size"], ["--bogus", "a", "b"]):
                with self.subTest(command=typed, arguments=arguments):
                    run = thumbnail(arguments, self.folder, command=command)
                    self.assertEqual(run.returncode, 2)
                    self.assertIn(f"usage: {typed} [-s SIZE] INPUT OUTPUT", run.stderr)
            run = thumbnail(["--help"], self.folder, command=command)
            self.assertEqual(run.returncode, 0)
            self.assertTrue(run.stdout.startswith(f"usage: {typed} [-s SIZE] INPUT OUTPUT\n"), run.stdout)
            self.assertEqual([line for line in run.stdout.splitlines() if len(line) > 80], [])

    def test_the_program_mode_makes_the_same_file(self):
        frames = (Frame(16, 8, RED), Frame(48, 32, YELLOW), Frame(256, 32, BLUE, png=True))
        source = self.write("same.ico", icon_file(frames))
        for size in (32, 128, 256):
            with self.subTest(size=size):
                made = []
                for index, command in enumerate(([THUMBNAILER], [PROGRAM, "--thumbnail"])):
                    output = os.path.join(self.folder, f"same-{index}.png")
                    self.assertEqual(thumbnail(["-s", str(size), source, output], self.folder, command=command)
                                     .returncode, 0)
                    with open(output, "rb") as file:
                        made.append(file.read())
                self.assertEqual(made[0], made[1])

    def test_an_existing_output_is_replaced_whole(self):
        frames = (Frame(48, 32, GREEN),)
        source = self.write("a.ico", icon_file(frames))
        output = self.write("out.png", b"old")
        self.check_choice(frames, 48, 0, source)
        self.assertEqual(sorted(os.listdir(self.folder)), ["a.ico", "out.png"], "no temporary file is left")
        self.assertNotEqual(open(output, "rb").read(), b"old")


def animated_cursor(frame_file):
    """An .ani of one step whose frame is `frame_file` (an icon or cursor file), as RIFF ACON holds it."""
    def chunk(tag, data):
        return tag + len(data).to_bytes(4, "little") + data + (b"\0" if len(data) % 2 else b"")
    header = struct.pack("<9I", 36, 1, 1, 0, 0, 0, 0, 10, 1)  # one frame, one step, frames are icon files
    body = b"ACON" + chunk(b"anih", header) + chunk(b"LIST", b"fram" + chunk(b"icon", frame_file))
    return chunk(b"RIFF", body)


def windows_installer(folder, name, icon_path):
    """A Windows Installer package built by wixl whose product icon (ARPPRODUCTICON) is the file at icon_path."""
    cli_support.write(os.path.join(folder, "readme.txt"), b"read me\n")
    shutil.copy(icon_path, os.path.join(folder, name + ".icon"))
    source = f"""<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
 <Product Id="*" Name="Sample" Language="1033" Version="1.0.0" Manufacturer="Sample"
          UpgradeCode="6f1b6c1e-0d43-4c55-9a57-2f1b0e9c1a01">
  <Package InstallerVersion="200" Compressed="yes"/>
  <Media Id="1" Cabinet="sample.cab" EmbedCab="yes"/>
  <Icon Id="product.ico" SourceFile="{name}.icon"/> <Property Id="ARPPRODUCTICON" Value="product.ico"/>
  <Directory Id="TARGETDIR" Name="SourceDir"><Directory Id="ProgramFilesFolder"><Directory Id="INSTALLDIR" Name="S">
   <Component Id="Main" Guid="6f1b6c1e-0d43-4c55-9a57-2f1b0e9c1a02"><File Id="readme" Source="readme.txt"/></Component>
  </Directory></Directory></Directory>
  <Feature Id="Complete" Level="1"><ComponentRef Id="Main"/></Feature>
 </Product>
</Wix>
"""
    cli_support.write(os.path.join(folder, name + ".wxs"), source.encode())
    subprocess.run(["wixl", "-o", name, name + ".wxs"], cwd=folder, check=True, capture_output=True)
    return os.path.join(folder, name)


class CarrierThumbnailTest(unittest.TestCase):
    """The other kinds of file that carry an icon: animated cursors and Mac icons in the light executable; X cursors,
    installers and AppImages in both, through the carriers' module (the light executable hands over only a picture
    that needs Qt, an SVG or XPM); Internet shortcuts in the program's own --thumbnail (the carriers' entry), which
    draws what Browse draws but never a theme's icon, and never past twice the picture's own size."""

    setUp = ThumbnailTest.setUp
    write = ThumbnailTest.write
    made = ThumbnailTest.made
    check_choice = ThumbnailTest.check_choice
    expect_failure = ThumbnailTest.expect_failure

    def made_by_program(self, source_path, size):
        output = os.path.join(self.folder, "out.png")
        if os.path.exists(output):
            os.remove(output)
        run = thumbnail(["--thumbnail", "-s", str(size), source_path, output], self.folder, command=[PROGRAM])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual((run.stdout, run.stderr), ("", ""), "a thumbnail that succeeds prints nothing")
        with Image.open(output) as picture:
            return picture.convert("RGBA")

    def test_animated_cursor_shows_its_first_frame(self):
        frames = (Frame(32, 32, CYAN), Frame(48, 32, YELLOW))
        path = self.write("busy.ani", animated_cursor(icon_file(frames, cursor=True)))
        for size, chosen in ((48, 1), (256, 1), (32, 0)):
            with self.subTest(size=size):
                self.check_choice(frames, size, chosen, path)

    def test_mac_icon_by_its_elements(self):
        sides = (16, 32, 128)
        pngs = []
        for side in sides:
            pngs.append(self.write(f"mac{side}.png", b""))
            frame_picture(Frame(side, 32, (RED, GREEN, BLUE)[sides.index(side)])).save(pngs[-1])
        path = os.path.join(self.folder, "app.icns")
        subprocess.run(["png2icns", path, *pngs], check=True, capture_output=True)
        for size, side in ((128, 128), (256, 128), (48, 128), (64, 128), (96, 128), (32, 32), (16, 16), (24, 32)):
            with self.subTest(size=size):
                chosen = Frame(side, 32, (RED, GREEN, BLUE)[sides.index(side)])
                self.assertLessEqual(difference(self.made(path, size), expected_thumbnail(chosen, size)),
                                     0.0 if size == side else 6.0)

    def test_headless_runs_leave_the_desktop_alone(self):
        """Asked to use GTK's platform theme, without a runtime folder: no GTK (it would need a display), no
        message, and nothing left in the temporary folder, also when the run is killed."""
        cursor_png = self.write("arrow.png", b"")
        frame_picture(Frame(24, 32, GREEN)).save(cursor_png)
        cli_support.write(os.path.join(self.folder, "arrow.cfg"), b"24 3 3 arrow.png\n")
        subprocess.run(["xcursorgen", "arrow.cfg", "left_ptr"], cwd=self.folder, check=True)
        temporary = os.path.join(self.folder, "tmp")
        os.mkdir(temporary)
        env = cli_support.headless_environment()
        env.pop("XDG_RUNTIME_DIR", None)
        env.update(QT_QPA_PLATFORMTHEME="gtk3", TMPDIR=temporary)
        output = os.path.join(self.folder, "cursor.png")
        notes = os.path.join(self.folder, "notes.txt")
        cli_support.write(notes, b"notes\n")  # its type's icon needs Qt's GUI side in --extract and --list
        for arguments in (["--thumbnail", "-s", "48", "left_ptr", output],
                          ["--extract", "-o", os.path.join(self.folder, "notes.ico"), notes],
                          ["--list", notes, "left_ptr"]):
            with self.subTest(mode=arguments[0]):
                run = subprocess.run([PROGRAM, *arguments], cwd=self.folder, env=env, stdin=subprocess.DEVNULL,
                                     capture_output=True, text=True, timeout=20)
                self.assertEqual((run.returncode, run.stderr), (0, ""))
                self.assertEqual(os.listdir(temporary), [])
        self.assertTrue(os.path.exists(output))

    def test_an_installer_that_crashes_its_reader_costs_only_its_own_icon(self):
        """libmsi reads through a null pointer on a wixl-built package whose compound file header is changed in 4
        bytes: the package has no icon of its own, and every other input goes on."""
        good = self.write("good.ico", icon_file((Frame(32, 32, RED),)))
        installer = windows_installer(self.folder, "setup.msi", good)
        with open(installer, "rb") as file:
            data = bytearray(file.read())
        data[0x38:0x3C] = b"\xff\xff\xff\x7f"
        crashing = self.write("crashing.msi", bytes(data))
        listed = thumbnail(["--list", crashing, good], self.folder, command=[PROGRAM])
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertIn("crashing.msi: no icon groups; it shows its file type's icon", listed.stdout)
        self.assertIn("good.ico: 1 icon group", listed.stdout)
        out = os.path.join(self.folder, "out")
        extracted = thumbnail(["--extract", "--own", "-o", out, crashing, good], self.folder, command=[PROGRAM])
        self.assertEqual(extracted.returncode, 1, extracted.stderr)
        self.assertIn("crashing.msi", extracted.stderr)
        self.assertEqual(os.listdir(out), ["good.ico.ico"])
        output = os.path.join(self.folder, "never.png")
        made = thumbnail(["--thumbnail", "-s", "48", crashing, output], self.folder, command=[PROGRAM])
        self.assertEqual(made.returncode, 1, made.stderr)
        self.assertFalse(os.path.exists(output))
        self.assertEqual([name for name in os.listdir(self.folder) if ".icon-extractor-" in name], [],
                         "the confined run that failed leaves no temporary file")

    def test_x_cursor_installer_appimage_and_internet_shortcut_through_the_program(self):
        cursor_png = self.write("arrow.png", b"")
        frame_picture(Frame(24, 32, GREEN)).save(cursor_png)
        cli_support.write(os.path.join(self.folder, "arrow.cfg"), b"24 3 3 arrow.png\n")
        subprocess.run(["xcursorgen", "arrow.cfg", "left_ptr"], cwd=self.folder, check=True)
        icon = self.write("product.ico", icon_file((Frame(32, 32, RED), Frame(48, 32, YELLOW))))
        installer = windows_installer(self.folder, "setup.msi", icon)
        png_icon = self.write("product.png", b"")
        frame_picture(Frame(64, 32, CYAN)).save(png_icon)
        png_installer = windows_installer(self.folder, "png-setup.msi", png_icon)
        image = app_image(self.folder, "App.AppImage", cursor_png)
        shortcut = self.write("site.url", b"[InternetShortcut]\r\nURL=https://example.com/\r\nIconFile=" +
                              icon.encode() + b"\r\nIconIndex=0\r\n")
        # (file, size, frame expected, whether the light executable still hands it to the program with Qt)
        cases = ((os.path.join(self.folder, "left_ptr"), 256, Frame(24, 32, GREEN), False),
                 (os.path.join(self.folder, "left_ptr"), 16, Frame(24, 32, GREEN), False),
                 (installer, 48, Frame(48, 32, YELLOW), False), (installer, 256, Frame(48, 32, YELLOW), False),
                 (png_installer, 48, Frame(64, 32, CYAN), False),
                 (image, 48, Frame(24, 32, GREEN), False),
                 (shortcut, 32, Frame(32, 32, RED), True))
        alone = os.path.join(self.folder, "alone")
        os.makedirs(alone)
        light_alone = shutil.copy(THUMBNAILER, alone)
        for path, size, frame, handed_over in cases:
            with self.subTest(file=os.path.basename(path), size=size):
                made = self.made_by_program(path, size)
                self.assertLessEqual(difference(made, expected_thumbnail(frame, size)), 8.0)
                # The light executable draws them itself or hands them to the program with Qt beside it: the same
                # file, one entry for all.
                output = os.path.join(self.folder, "light.png")
                run = thumbnail(["-s", str(size), path, output], self.folder, command=[THUMBNAILER])
                self.assertEqual((run.returncode, run.stdout, run.stderr), (0, "", ""))
                with Image.open(output) as picture:
                    self.assertEqual(difference(picture.convert("RGBA"), made), 0.0)
                if shutil.which("strace"):
                    self.assertEqual(self.starts_qt(path, size), handed_over)
                # Without the program with Qt and the carriers' module beside it, none, and it says why.
                run = thumbnail(["-s", str(size), path, output + "2"], self.folder, command=[light_alone])
                self.assertEqual(run.returncode, 1)
                self.assertIn("cannot start icon-extractor-qt" if handed_over else
                              "icon-extractor-carriers.so is not installed beside the program", run.stderr)
                self.assertFalse(os.path.exists(output + "2"))

    def starts_qt(self, path, size):
        """Whether the light executable, traced, starts the program with Qt or opens a library of Qt's."""
        env = cli_support.headless_environment()
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        traced = subprocess.run(["strace", "-f", "-qq", "-e", "trace=execve,openat", THUMBNAILER, "-s", str(size),
                                 path, os.path.join(self.folder, "traced.png")], cwd=self.folder, env=env,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        self.assertEqual(traced.returncode, 0, traced.stderr[-2000:])
        started = "icon-extractor-qt" in "".join(re.findall(r'execve\("([^"]+)"', traced.stderr))
        qt_libraries = bool(re.findall(r'openat\([^)]*libQt6', traced.stderr))
        self.assertEqual(started, qt_libraries, traced.stderr[-2000:])
        return started

    def test_an_appimage_whose_icon_only_qt_draws_is_handed_over(self):
        svg = self.write("app.svg", b'<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32">'
                                    b'<rect width="32" height="32" fill="#c81e1e"/></svg>')
        image = app_image(self.folder, "Svg.AppImage", svg)
        output = os.path.join(self.folder, "light.png")
        run = thumbnail(["-s", "48", image, output], self.folder, command=[THUMBNAILER])
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, "", ""))
        with Image.open(output) as picture:
            self.assertEqual(difference(picture.convert("RGBA"), self.made_by_program(image, 48)), 0.0)
            self.assertEqual(picture.getpixel((24, 24)), (200, 30, 30, 255))
        if shutil.which("strace"):
            self.assertTrue(self.starts_qt(image, 48))

    def test_a_shortcut_to_a_file_without_an_icon_gets_none(self):
        text = self.write("notes.txt", b"hello\n")
        shortcut = self.write("notes.url", b"[InternetShortcut]\r\nURL=file://" + text.encode() + b"\r\n")
        output = os.path.join(self.folder, "out.png")
        run = thumbnail(["--thumbnail", shortcut, output], self.folder, command=[PROGRAM])
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertFalse(os.path.exists(output))


class NeverWorseThanTheDesktopTest(unittest.TestCase):
    """Icon and cursor files are claimed by GDK-Pixbuf's thumbnailer too, and either may run for them: every file
    that it makes a thumbnail of must get one from ours as well."""

    def setUp(self):
        self.reference = shutil.which("gdk-pixbuf-thumbnailer")
        if not self.reference:
            self.skipTest("gdk-pixbuf-thumbnailer is not installed")
        self.folder = tempfile.mkdtemp(prefix="thumbnail-peer-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def test_every_icon_file_the_desktop_reads(self):
        sources = {
            "dib-4.ico": icon_file((Frame(32, 4, RED),)),
            "dib-8.ico": icon_file((Frame(16, 8, RED), Frame(48, 8, GREEN))),
            "dib-16.ico": icon_file((Frame(16, 16, RED), Frame(32, 16, GREEN))),
            "dib-32.ico": icon_file((Frame(16, 32, RED), Frame(32, 32, GREEN), Frame(64, 32, BLUE))),
            "png-256.ico": icon_file((Frame(32, 32, RED), Frame(256, 32, BLUE, png=True))),
            "cursor.cur": icon_file((Frame(32, 32, CYAN),), cursor=True),
        }
        # The program's own pictures: real icon files and a real cursor file made by other tools.
        resources = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources")
        for name in ("app.ico", "about.ico", "home.ico", "signup.ico", "link_hand.cur"):
            with open(os.path.join(resources, name), "rb") as file:
                sources["resources-" + name] = file.read()
        for name, data in sources.items():
            path = os.path.join(self.folder, name)
            cli_support.write(path, data)
            for size in (48, 128, 256):
                with self.subTest(name=name, size=size):
                    theirs = subprocess.run([self.reference, "-s", str(size), path, path + ".theirs.png"],
                                            capture_output=True, timeout=60)
                    ours = thumbnail(["-s", str(size), path, path + ".ours.png"], self.folder)
                    if theirs.returncode == 0:
                        self.assertEqual(ours.returncode, 0, f"the desktop's thumbnailer reads it: {ours.stderr}")


class QuietRunTest(unittest.TestCase):
    """What a one-file run does besides reading the file and writing the picture: measured with strace."""

    def setUp(self):
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        self.folder = tempfile.mkdtemp(prefix="thumbnail-trace-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def trace(self, command):
        log = os.path.join(self.folder, "trace.log")
        env = cli_support.headless_environment()
        env.pop("XDG_RUNTIME_DIR", None)
        # A sanitizer build's leak check cannot run under ptrace; leaks are looked for by the untraced runs.
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        run = subprocess.run(["strace", "-f", "-qq", "-o", log, "-e", "trace=%file,prlimit64,setrlimit,alarm",
                              *command], cwd=self.folder, env=env, capture_output=True, text=True, timeout=60)
        with open(log) as file:
            return run, file.read()

    def test_the_thumbnailer_loads_no_qt(self):
        libraries = subprocess.run(["ldd", THUMBNAILER], capture_output=True, text=True, check=True).stdout
        self.assertNotIn("libQt", libraries)

    def test_thumbnail_caps_itself_and_touches_no_platform_theme_or_plugin(self):
        source = os.path.join(self.folder, "a.ico")
        cli_support.write(source, icon_file((Frame(32, 32, RED),)))
        run, calls = self.trace([THUMBNAILER, "-s", "128", source, "out.png"])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertRegex(calls, r"prlimit64\(0, RLIMIT_CPU, \{rlim_cur=1, rlim_max=2\}|"
                                r"prlimit64\(0, RLIMIT_CPU, \{rlim_cur=5, rlim_max=6\}")
        self.assertRegex(calls, r"alarm\((5|25)\)")
        self.assertRegex(calls, r"prlimit64\(0, RLIMIT_CORE, \{rlim_cur=0, rlim_max=0\}")
        if "libasan" not in subprocess.run(["ldd", THUMBNAILER], capture_output=True, text=True).stdout:
            self.assertRegex(calls, r"prlimit64\(0, RLIMIT_DATA, \{rlim_cur=65536\*1024, rlim_max=65536\*1024\}")
        for looked_for in ("platforms", "imageformats", "/icons/", "mime/", ".X11-unix", "dbus"):
            self.assertNotIn(looked_for, calls, f"a thumbnail run looked for {looked_for}")

    def test_one_file_extract_of_an_icon_starts_no_platform(self):
        source = os.path.join(self.folder, "a.ico")
        cli_support.write(source, icon_file((Frame(32, 32, RED), Frame(256, 32, BLUE, png=True))))
        for arguments in (["--format", "png", "--size", "64"], ["--format", "ico32"], []):
            with self.subTest(arguments=arguments):
                run, calls = self.trace([PROGRAM, "--extract", *arguments, "-o", "out", source])
                self.assertEqual(run.returncode, 0, run.stderr)
                for looked_for in ("platforms", "/icons/", ".X11-unix"):
                    self.assertNotIn(looked_for, calls)

    def test_one_file_extract_of_a_text_file_still_draws_its_type_icon(self):
        source = os.path.join(self.folder, "notes.txt")
        cli_support.write(source, "hello\n")
        run, calls = self.trace([PROGRAM, "--extract", "-o", "out.ico", source])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("platforms", calls)
        self.assertEqual(os.path.getsize(os.path.join(self.folder, "out.ico")), cli_support.ICON_FILE_SIZE)


def windows_shortcut(icon_location):
    """A Windows shortcut (.lnk) as the shell writes one, with nothing but a Unicode icon location."""
    header = struct.pack("<I", 0x4C) + bytes.fromhex("0114020000000000c000000000000046")
    header += struct.pack("<I", 0x80 | 0x40) + bytes(32) + struct.pack("<II", 0, 1) + bytes(12)
    return header + struct.pack("<H", len(icon_location)) + icon_location.encode("utf-16-le") + struct.pack("<I", 0)


def app_image(folder, name, picture_path):
    """An AppImage of type 2: a small program of the system's compiler, marked in its ELF header, followed by a
    SquashFS image made by mksquashfs whose .DirIcon is the picture."""
    contents = os.path.join(folder, name + ".d")
    os.mkdir(contents)
    shutil.copy(picture_path, os.path.join(contents, ".DirIcon"))
    runtime = os.path.join(folder, "runtime")
    subprocess.run(["cc", "-x", "c", "-", "-Os", "-o", runtime], input=b"int main(void){return 0;}\n", check=True)
    with open(runtime, "r+b") as file:
        file.seek(8)
        file.write(b"AI\x02")
    image = os.path.join(folder, name + ".image")
    subprocess.run(["mksquashfs", contents, image, "-noappend", "-quiet", "-no-progress", "-all-root"], check=True,
                   capture_output=True)
    path = os.path.join(folder, name)
    with open(path, "wb") as out, open(runtime, "rb") as first, open(image, "rb") as second:
        out.write(first.read() + second.read())
    return path


class ConfinedThumbnailTest(unittest.TestCase):
    """Every kind of file through the thumbnailer that confines itself before reading: the same picture, and after
    the confinement (no_new_privs, Landlock, the seccomp filter) no socket, connect or execve, as strace sees it."""

    setUp = ThumbnailTest.setUp
    write = ThumbnailTest.write

    def fixtures(self):
        """(command, input, frame expected) for each kind of file."""
        icon = self.write("app.ico", icon_file((Frame(32, 32, RED), Frame(48, 32, YELLOW))))
        program = link_program(self.folder, "tool", (Frame(32, 32, BLUE),), "PE32+")
        picture = self.write("arrow.png", b"")
        frame_picture(Frame(24, 32, GREEN)).save(picture)
        cli_support.write(os.path.join(self.folder, "arrow.cfg"), b"24 3 3 arrow.png\n")
        subprocess.run(["xcursorgen", "arrow.cfg", "left_ptr"], cwd=self.folder, check=True)
        installer = windows_installer(self.folder, "setup.msi", icon)
        image = app_image(self.folder, "App.AppImage", picture)
        prefix = os.path.join(self.folder, "wine")
        os.makedirs(os.path.join(prefix, "drive_c", "users", "Public", "Desktop"))
        shutil.copy(program, os.path.join(prefix, "drive_c", "tool.exe"))
        shortcut = os.path.join(prefix, "drive_c", "users", "Public", "Desktop", "tool.lnk")
        cli_support.write(shortcut, windows_shortcut("C:\\tool.exe"))
        elsewhere = os.path.join(self.folder, "icons")
        os.mkdir(elsewhere)
        launcher_icon = os.path.join(elsewhere, "launcher.png")
        frame_picture(Frame(48, 32, CYAN)).save(launcher_icon)
        launcher = self.write("app.desktop", b"[Desktop Entry]\nType=Application\nName=App\nExec=app\nIcon=" +
                              launcher_icon.encode() + b"\n")
        # Symbolic links: read as the file they lead to, by its name and in its folder, and so named before the
        # confinement (one not called .desktop to a launcher, one outside the Wine prefix to a shortcut in it).
        launcher_link, shortcut_link = os.path.join(self.folder, "app"), os.path.join(self.folder, "tool.lnk")
        os.symlink(launcher, launcher_link)
        os.symlink(shortcut, shortcut_link)
        light, carriers = [THUMBNAILER], [PROGRAM, "--thumbnail"]
        return (
            (light, icon, Frame(48, 32, YELLOW)), (carriers, icon, Frame(48, 32, YELLOW)),
            (light, program, Frame(32, 32, BLUE)), (carriers, program, Frame(32, 32, BLUE)),
            (light, os.path.join(self.folder, "left_ptr"), Frame(24, 32, GREEN)),
            (carriers, os.path.join(self.folder, "left_ptr"), Frame(24, 32, GREEN)),
            (light, image, Frame(24, 32, GREEN)), (carriers, image, Frame(24, 32, GREEN)),
            (light, installer, Frame(48, 32, YELLOW)), (carriers, installer, Frame(48, 32, YELLOW)),
            (carriers, shortcut, Frame(32, 32, BLUE)),
            (carriers, launcher, Frame(48, 32, CYAN)),
            (carriers, launcher_link, Frame(48, 32, CYAN)), (carriers, shortcut_link, Frame(32, 32, BLUE)),
        )

    def test_every_kind_makes_its_thumbnail_confined_and_reaches_nothing_outside(self):
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        output = os.path.join(self.folder, "out", "thumbnail.png")
        os.mkdir(os.path.dirname(output))
        for command, source, frame in self.fixtures():
            with self.subTest(command=os.path.basename(command[0]), file=os.path.basename(source)):
                log = os.path.join(self.folder, "trace.log")
                env = cli_support.headless_environment()
                # A sanitizer build's leak check cannot run under ptrace; the untraced runs look for leaks.
                env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
                run = subprocess.run(["strace", "-f", "-qq", "-o", log, "-e",
                                      "trace=seccomp,landlock_restrict_self,socket,connect,execve,execveat",
                                      *command, "-s", "48", source, output], cwd=self.folder, env=env,
                                     stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
                self.assertEqual((run.returncode, run.stderr), (0, ""))
                with Image.open(output) as picture:
                    self.assertLessEqual(difference(picture.convert("RGBA"), expected_thumbnail(frame, 48)), 8.0)
                with open(log) as file:
                    calls = file.read().splitlines()
                confined = [i for i, line in enumerate(calls) if "seccomp(SECCOMP_SET_MODE_FILTER" in line and
                            line.endswith("= 0")]
                self.assertTrue(confined, "the thumbnailer loaded no seccomp filter")
                after = calls[confined[0]:]
                self.assertFalse([line for line in after if any(f" {name}(" in line for name in
                                                                ("socket", "connect", "execve", "execveat"))], after)
                self.assertEqual(os.listdir(os.path.dirname(output)), ["thumbnail.png"])


def main():
    import argparse
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("program", help="icon-extractor")
    parser.add_argument("thumbnailer", help="icon-extractor-thumbnailer")
    arguments, rest = parser.parse_known_args()
    global PROGRAM, THUMBNAILER
    PROGRAM, THUMBNAILER = os.path.abspath(arguments.program), os.path.abspath(arguments.thumbnailer)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
