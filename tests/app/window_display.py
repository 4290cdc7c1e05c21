"""The window without a display: the program says what is missing in one line and exits 1, whether the
environment names no display at all (checked before Qt starts) or names one that cannot be reached (Qt's platform
plugin fails, and its fatal message gives way to the same line)."""

import os
import subprocess
import sys
import tempfile
import unittest

PROGRAM = None
MESSAGE = ("icon-extractor: the window needs a display (DISPLAY or WAYLAND_DISPLAY); to extract without one, "
           "use --extract\n")
WAIT_SECONDS = 30


def unused_display():
    """A display number no X server on this machine listens on."""
    for number in range(4242, 4342):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            return f":{number}"
    raise RuntimeError("no unused display number")


class WindowWithoutDisplay(unittest.TestCase):
    def test_says_so_and_exits_1(self):
        base = {name: value for name, value in os.environ.items()
                if name not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY")}
        # (label, extra environment, arguments)
        cases = (
            ("no display", {}, []),
            ("no display, a FILE", {}, ["notes.txt"]),
            ("no display, the icons window on a folder", {}, ["--icons", "."]),
            ("the icons window, a display that is not there", {"DISPLAY": unused_display(), "QT_QPA_PLATFORM": "xcb"},
             ["--icons", "-r", "."]),
            ("no display, xcb asked for", {"QT_QPA_PLATFORM": "xcb"}, []),
            ("no display, wayland then xcb", {"QT_QPA_PLATFORM": "wayland;xcb"}, []),
            ("empty DISPLAY", {"DISPLAY": "", "WAYLAND_DISPLAY": ""}, []),
            ("a display that is not there", {"DISPLAY": unused_display(), "QT_QPA_PLATFORM": "xcb"}, []),
        )
        with tempfile.TemporaryDirectory() as folder:
            for label, extra, arguments in cases:
                with self.subTest(label):
                    result = subprocess.run([PROGRAM, *arguments], cwd=folder, env={**base, **extra},
                                            stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                            timeout=WAIT_SECONDS)
                    self.assertEqual((result.returncode, result.stdout, result.stderr), (1, "", MESSAGE))


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main()
