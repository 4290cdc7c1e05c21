"""The libraries that read X cursors, AppImages and Windows Installer packages (libXcursor, libsquashfs, libmsi with
GLib's GIO and libgsf) are the carriers' module's, which the program with Qt opens when it first reads such a file,
not when it starts. Checked by the dynamic loader's own account (LD_DEBUG=files): a run that reads no such file loads
none of them, one that reads an X cursor loads them from the module beside the program. A program without its module
gives those files no icon of their own, says why once, and reads every other file as before."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import cli_support

PROGRAM = None  # icon-extractor-qt

CARRIER_LIBRARIES = ("libXcursor.so", "libsquashfs.so", "libmsi.so")
MODULE = "icon-extractor-carriers.so"
NO_MODULE = "X cursors, AppImages and Windows Installer packages cannot be read"


def run(program, arguments, cwd, env=None):
    return subprocess.run([program, *arguments], cwd=cwd, env=env or cli_support.headless_environment(),
                          stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=cli_support.RUN_TIMEOUT_SECONDS)


def loaded_libraries(program, arguments, cwd):
    """The run, and every library the dynamic loader loaded in it, by the path or name it was asked for."""
    env = cli_support.headless_environment()
    env["LD_DEBUG"] = "files"
    finished = run(program, arguments, cwd, env)
    return finished, set(re.findall(r"file=(\S+) \[\d+\];  (?:needed|dynamically loaded) by", finished.stderr))


class CarrierModule(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixtures = tempfile.TemporaryDirectory()
        folder = cls.fixtures.name
        from PIL import Image
        Image.new("RGBA", (24, 24), (20, 160, 40, 255)).save(os.path.join(folder, "arrow.png"))
        cli_support.write(os.path.join(folder, "arrow.cfg"), "24 3 3 arrow.png\n")
        subprocess.run(["xcursorgen", "arrow.cfg", "left_ptr"], cwd=folder, check=True)
        shutil.copy(os.path.join(folder, "left_ptr"), os.path.join(folder, "watch"))
        Image.new("RGBA", (32, 32), (200, 30, 30, 255)).save(os.path.join(folder, "good.ico"), sizes=[(32, 32)])
        cli_support.write(os.path.join(folder, "notes.txt"), "hello\n")

    @classmethod
    def tearDownClass(cls):
        cls.fixtures.cleanup()

    def test_the_libraries_are_loaded_when_a_carrier_is_first_read(self):
        cases = ((["notes.txt", "good.ico"], False), (["notes.txt", "left_ptr"], True))
        for files, carrier in cases:
            with self.subTest(files=files):
                finished, libraries = loaded_libraries(PROGRAM, ["--list", *files], self.fixtures.name)
                self.assertEqual(finished.returncode, 0, finished.stderr[-2000:])
                loaded = {name for name in CARRIER_LIBRARIES if any(name in library for library in libraries)}
                self.assertEqual(loaded, set(CARRIER_LIBRARIES) if carrier else set())
                modules = {library for library in libraries if library.endswith(MODULE)}
                self.assertEqual(modules, {os.path.join(os.path.dirname(PROGRAM), MODULE)} if carrier else set())
        self.assertIn("left_ptr: X cursor, sizes 24", finished.stdout)

    def test_without_its_module_only_the_carriers_have_no_icon(self):
        with tempfile.TemporaryDirectory() as alone:
            program = shutil.copy(PROGRAM, alone)
            listed = run(program, ["--list", "left_ptr", "good.ico", "watch"], self.fixtures.name)
            self.assertEqual(listed.returncode, 0, listed.stderr)
            self.assertIn("left_ptr: no icon groups; it shows its file type's icon", listed.stdout)
            self.assertIn("good.ico: 1 icon group", listed.stdout)
            self.assertEqual(listed.stderr.count(NO_MODULE), 1, listed.stderr)
            self.assertIn(f"{MODULE} is not installed beside the program", listed.stderr)

            out = os.path.join(alone, "out")
            extracted = run(program, ["--extract", "--own", "-o", out, "left_ptr", "good.ico", "watch"],
                            self.fixtures.name)
            self.assertEqual(extracted.returncode, 1, extracted.stderr)
            self.assertIn("left_ptr: it has no icon of its own", extracted.stderr)
            self.assertIn("watch: it has no icon of its own", extracted.stderr)
            self.assertEqual(extracted.stderr.count(NO_MODULE), 1, extracted.stderr)
            self.assertEqual(os.listdir(out), ["good.ico.ico"])


if __name__ == "__main__":
    cli_support.run_unittests(__import__(__name__))
