#!/usr/bin/python3
"""`icon-extractor --icons -r FOLDER` in the real program on a real X server: the icons window opens alone over a
folder holding an icon file written by Pillow (and another in a subfolder), a text file and a FIFO, which is passed
over without being opened (opening it would wait for a writer for ever). The icon's cells are drawn on screen in its
colour; Escape then closes the window, which ends the program with status 0.
Needs DISPLAY (the test command runs under Xvfb), xdotool and ImageMagick's import.
"""

import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw

from end_to_end import WAIT, capture, find_window, run, wait_for

COLOUR = (200, 30, 40)


def make_folder(folder):
    icon = Image.new("RGBA", (48, 48), (0, 0, 0, 0))
    ImageDraw.Draw(icon).ellipse((2, 2, 45, 45), fill=COLOUR + (255,))
    os.makedirs(os.path.join(folder, "inner"))
    icon.save(os.path.join(folder, "red.ico"), sizes=[(16, 16), (32, 32), (48, 48)])
    icon.save(os.path.join(folder, "inner", "red.ico"), sizes=[(48, 48)])
    with open(os.path.join(folder, "notes.txt"), "w") as text:
        text.write("no icon here\n")
    os.mkfifo(os.path.join(folder, "pipe"))


def shows_colour(shot):
    return sum(1 for pixel in shot.getdata() if pixel == COLOUR) > 48 * 48


def main():
    program_path = sys.argv[1]
    with tempfile.TemporaryDirectory() as home:
        folder = os.path.join(home, "icons-e2e-folder")
        make_folder(folder)
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"))
        program = subprocess.Popen([program_path, "--icons", "-r", folder], env=env)
        try:
            window = find_window("icons-e2e-folder")
            wait_for("both files' cells drawn", lambda: shows_colour(capture(window, home, "folder.png")))
            run("xdotool", "windowfocus", "--sync", window, check=False)
            run("xdotool", "key", "--window", window, "Escape", check=False)
            code = program.wait(timeout=WAIT)
            assert code == 0, f"the program ended with {code}"
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
    print("icons window: a folder shown, its FIFO passed over, Escape closed it and ended the program")


if __name__ == "__main__":
    main()
