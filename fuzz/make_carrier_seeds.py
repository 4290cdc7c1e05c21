"""Writes the seed corpus of carriers_fuzz into the folder given, each file's first byte the kind it is read as
(carriers_fuzz.cpp): X cursors made by xcursorgen (and the DMZ theme's arrow, where it is installed), SquashFS images
and an AppImage made by mksquashfs and the system's compiler, Windows Installer packages built by wixl, and the icon
file the packages carry. The files are made by the command-line tests' own makers (tests/cli), so that the seeds
follow the files the tests check."""

import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source folder clean of __pycache__
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "cli"))
from icon_files import Frame, frame_picture, icon_file  # noqa: E402
from thumbnail_command import app_image, windows_installer  # noqa: E402

X_CURSOR, SQUASHFS, INSTALLER, OWN_FRAMES = 0, 1, 2, 3
RED, GREEN, BLUE, YELLOW = (200, 30, 30), (30, 160, 60), (40, 60, 200), (220, 200, 20)
DMZ_ARROW = "/usr/share/icons/DMZ-White/cursors/left_ptr"


def read(path):
    with open(path, "rb") as file:
        return file.read()


def picture(folder, name, frame):
    path = os.path.join(folder, name)
    frame_picture(frame).save(path)
    return path


def x_cursors(folder):
    """Two sizes, the smaller animated in two steps; and one size alone."""
    picture(folder, "a.png", Frame(24, 32, GREEN))
    picture(folder, "b.png", Frame(24, 32, RED))
    picture(folder, "c.png", Frame(32, 32, BLUE))
    with open(os.path.join(folder, "cursor.cfg"), "w") as config:
        config.write("24 3 3 a.png 50\n24 3 3 b.png 50\n32 4 4 c.png\n")
    with open(os.path.join(folder, "arrow.cfg"), "w") as config:
        config.write("24 3 3 a.png\n")
    for name in ("cursor", "arrow"):
        subprocess.run(["xcursorgen", name + ".cfg", name], cwd=folder, check=True)
    cursors = {"xcursorgen-animated": read(os.path.join(folder, "cursor")),
               "xcursorgen-arrow": read(os.path.join(folder, "arrow"))}
    if os.path.exists(DMZ_ARROW):
        cursors["dmz-left-ptr"] = read(DMZ_ARROW)
    return cursors


def squashfs_images(folder):
    """A whole AppImage and its image with a .DirIcon; images whose .desktop file names an icon in hicolor (through
    a link to the launcher), compressed by gzip and by xz."""
    path = app_image(folder, "App.AppImage", picture(folder, "dir-icon.png", Frame(32, 32, YELLOW)))
    images = {"appimage": read(path), "dir-icon": read(path + ".image")}
    contents = os.path.join(folder, "desktop.d")
    hicolor = os.path.join(contents, "usr", "share", "icons", "hicolor", "48x48", "apps")
    os.makedirs(hicolor)
    picture(hicolor, "sample.png", Frame(48, 32, BLUE))
    os.makedirs(os.path.join(contents, "usr", "share", "applications"))
    with open(os.path.join(contents, "usr", "share", "applications", "sample.desktop"), "w") as launcher:
        launcher.write("[Desktop Entry]\nType=Application\nName=Sample\nExec=sample\nIcon=sample\n")
    os.symlink("usr/share/applications/sample.desktop", os.path.join(contents, "sample.desktop"))
    for compression in ("gzip", "xz"):
        image = os.path.join(folder, "desktop-" + compression)
        subprocess.run(["mksquashfs", contents, image, "-noappend", "-quiet", "-no-progress", "-all-root",
                        "-comp", compression], check=True, capture_output=True)
        images["desktop-" + compression] = read(image)
    return images


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_carrier_seeds.py FOLDER")
    seeds = sys.argv[1]
    os.makedirs(seeds, exist_ok=True)
    with tempfile.TemporaryDirectory() as folder:
        made = {}
        for name, data in x_cursors(folder).items():
            made[name] = (X_CURSOR, data)
        for name, data in squashfs_images(folder).items():
            made[name] = (SQUASHFS, data)
        icon = os.path.join(folder, "product.ico")
        with open(icon, "wb") as file:
            file.write(icon_file((Frame(32, 32, RED), Frame(16, 8, GREEN))))
        made["installer"] = (INSTALLER, read(windows_installer(folder, "setup.msi", icon)))
        made["icon-file"] = (OWN_FRAMES, read(icon))
        for name, (kind, data) in made.items():
            with open(os.path.join(seeds, name), "wb") as file:
                file.write(bytes([kind]) + data)


if __name__ == "__main__":
    main()
