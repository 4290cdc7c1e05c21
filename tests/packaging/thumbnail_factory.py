"""The thumbnailer as GNOME runs it: the entry that `cmake --install` puts into a scratch prefix, checked with GLib's
own key-file parser and against the installed shared-mime-info database, then GNOME's real thumbnail factory
(gnome-desktop's DesktopThumbnailFactory.generate_thumbnail, which starts the command inside bubblewrap: /usr
read-only, no home, no display, no session bus, no network, the input under a temporary name) on PE32 and PE32+
programs linked by MinGW, a cursor file, an icon file with a 256-pixel PNG frame, an animated cursor, and through
the second entry (the program's own --thumbnail) an X cursor and a Windows Installer package; each thumbnail compared
with Pillow's decoding of the frame it should show.

The sandbox shows the command nothing but /usr, so the scratch prefix is installed as /usr/local and laid over the
real /usr/local in a mount namespace of this test's own (an outer bubblewrap); the machine's /usr is left alone."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.dont_write_bytecode = True  # keep the source folder clean of __pycache__
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from icon_files import Frame, difference, expected_thumbnail, frame_picture, icon_file, link_program  # noqa: E402
from thumbnail_command import animated_cursor, windows_installer  # noqa: E402

BUILD = None
APP_ID = None
PACKAGE = None
RED, GREEN, BLUE, YELLOW = (200, 30, 30), (30, 160, 60), (40, 60, 200), (220, 200, 20)
PROGRAM_FRAMES = (Frame(16, 8, RED), Frame(32, 32, GREEN), Frame(48, 32, YELLOW), Frame(256, 32, BLUE, png=True))
ICON_FRAMES = (Frame(16, 32, RED), Frame(32, 8, GREEN), Frame(48, 32, YELLOW), Frame(256, 32, BLUE, png=True))
CURSOR_FRAMES = (Frame(32, 32, GREEN),)
ANIMATION_FRAMES = (Frame(32, 32, RED), Frame(48, 32, BLUE))
X_CURSOR_FRAMES = (Frame(32, 32, YELLOW),)
INSTALLER_FRAMES = (Frame(48, 32, GREEN),)
# The thumbnail sizes of the factory, and the side of the frame each source shows at them: the smallest that fills
# the thumbnail, shrunk (256 for 128, not 48 enlarged), else the largest, shown at no more than twice its size.
SIZES = {"NORMAL": 128, "LARGE": 256}
CHOSEN_SIDE = {(PROGRAM_FRAMES, 128): 256, (PROGRAM_FRAMES, 256): 256, (ICON_FRAMES, 128): 256,
               (ICON_FRAMES, 256): 256, (CURSOR_FRAMES, 128): 32, (CURSOR_FRAMES, 256): 32,
               (ANIMATION_FRAMES, 128): 48, (ANIMATION_FRAMES, 256): 48, (X_CURSOR_FRAMES, 128): 32,
               (X_CURSOR_FRAMES, 256): 32, (INSTALLER_FRAMES, 128): 48, (INSTALLER_FRAMES, 256): 48}
MIME_DATABASE = "/usr/share/mime/packages/freedesktop.org.xml"
MIME_NAMESPACE = "{http://www.freedesktop.org/standards/shared-mime-info}"


def names_of(type_name):
    """Every name the installed database gives a type: the type and its aliases."""
    for node in ElementTree.parse(MIME_DATABASE).getroot().iter(MIME_NAMESPACE + "mime-type"):
        if node.get("type") == type_name:
            return {type_name} | {alias.get("type") for alias in node.iter(MIME_NAMESPACE + "alias")}
    raise AssertionError(f"{MIME_DATABASE} has no {type_name}")


def known_types():
    names = set()
    for node in ElementTree.parse(MIME_DATABASE).getroot().iter(MIME_NAMESPACE + "mime-type"):
        names.add(node.get("type"))
        names |= {alias.get("type") for alias in node.iter(MIME_NAMESPACE + "alias")}
    return names


def install(root):
    subprocess.run(["cmake", "--install", BUILD, "--prefix", "/usr/local"], env=dict(os.environ, DESTDIR=root),
                   check=True, capture_output=True)
    return os.path.join(root, "usr", "local")


class EntryTest(unittest.TestCase):
    """The installed entry, read by the parser GNOME reads it with."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="thumbnailer-entry-")
        cls.prefix = install(cls.root)
        import gi
        gi.require_version("GLib", "2.0")
        from gi.repository import GLib
        cls.entry = GLib.KeyFile()
        cls.path = os.path.join(cls.prefix, "share", "thumbnailers", APP_ID + ".thumbnailer")
        cls.entry.load_from_file(cls.path, GLib.KeyFileFlags.NONE)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def value(self, key):
        return self.entry.get_string("Thumbnailer Entry", key)

    def test_group_and_keys(self):
        self.assertEqual(self.entry.get_groups()[0], ["Thumbnailer Entry"])
        self.assertEqual(sorted(self.entry.get_keys("Thumbnailer Entry")[0]), ["Exec", "MimeType", "TryExec"])

    def test_command_names_the_installed_program(self):
        program = f"/usr/local/libexec/{PACKAGE}/icon-extractor-thumbnailer"
        self.assertEqual(self.value("TryExec"), program)
        self.assertTrue(os.access(self.root + program, os.X_OK))
        self.assertEqual(self.value("Exec").split(), [program, "-s", "%s", "%i", "%o"])

    def test_types_are_every_name_of_every_kind_that_carries_an_icon(self):
        # One entry for every kind: those the light executable reads and those it hands to the program with Qt.
        listed = self.entry.get_string_list("Thumbnailer Entry", "MimeType")
        self.assertEqual(len(listed), len(set(listed)), "a type listed twice")
        wanted = names_of("application/x-ms-dos-executable") | names_of("image/vnd.microsoft.icon") | \
            names_of("image/x-win-bitmap") | names_of("application/x-navi-animation") | names_of("image/x-icns") | \
            names_of("image/x-xcursor") | names_of("application/x-mswinurl") | \
            names_of("application/vnd.appimage") | names_of("application/x-iso9660-appimage") | \
            names_of("application/x-msi")
        self.assertLessEqual(wanted, set(listed), "names that this machine's database gives the files")
        # Names of newer databases than this machine's: PE and NE programs told apart.
        newer = {"application/vnd.microsoft.portable-executable", "application/x-ms-ne-executable"}
        self.assertEqual(set(listed) - known_types(), newer)


class FactoryTest(unittest.TestCase):
    """GNOME's factory generates each thumbnail; the driver runs inside a mount namespace where /usr/local is the
    scratch installation."""

    @classmethod
    def setUpClass(cls):
        if not shutil.which("bwrap"):
            raise unittest.SkipTest("bubblewrap is not installed")
        cls.work = tempfile.mkdtemp(prefix="thumbnailer-factory-")
        cls.prefix = install(os.path.join(cls.work, "root"))
        cls.files = os.path.join(cls.work, "files")
        os.makedirs(cls.files)
        cls.sources = {
            "program-pe32plus.exe": (link_program(cls.files, "program-pe32plus", PROGRAM_FRAMES, "PE32+"),
                                     PROGRAM_FRAMES),
            "program-pe32.exe": (link_program(cls.files, "program-pe32", PROGRAM_FRAMES, "PE32"), PROGRAM_FRAMES),
            "library-pe32plus.dll": (cls.copy(link_program(cls.files, "lib", PROGRAM_FRAMES, "PE32+"), "library.dll"),
                                     PROGRAM_FRAMES),
            "icon.ico": (cls.write("icon.ico", icon_file(ICON_FRAMES)), ICON_FRAMES),
            "pointer.cur": (cls.write("pointer.cur", icon_file(CURSOR_FRAMES, cursor=True)), CURSOR_FRAMES),
            "busy.ani": (cls.write("busy.ani", animated_cursor(icon_file(ANIMATION_FRAMES, cursor=True))),
                         ANIMATION_FRAMES),
            "left_ptr": (cls.x_cursor("left_ptr", X_CURSOR_FRAMES[0]), X_CURSOR_FRAMES),
            "setup.msi": (windows_installer(cls.files, "setup.msi", cls.write("product.ico", icon_file(INSTALLER_FRAMES))),
                          INSTALLER_FRAMES),
        }
        cls.results = cls.run_driver()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    @classmethod
    def write(cls, name, data):
        path = os.path.join(cls.files, name)
        with open(path, "wb") as file:
            file.write(data)
        return path

    @classmethod
    def x_cursor(cls, name, frame):
        frame_picture(frame).save(os.path.join(cls.files, name + ".png"))
        cls.write(name + ".cfg", f"{frame.side} 1 1 {name}.png\n".encode())
        subprocess.run(["xcursorgen", name + ".cfg", name], cwd=cls.files, check=True)
        return os.path.join(cls.files, name)

    @classmethod
    def copy(cls, path, name):
        target = os.path.join(cls.files, name)
        shutil.copyfile(path, target)
        return target

    @classmethod
    def run_driver(cls):
        out = os.path.join(cls.work, "thumbnails")
        home = os.path.join(cls.work, "home")
        os.makedirs(out)
        os.makedirs(home)
        env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": home, "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"), "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "GSETTINGS_BACKEND": "memory", "LANG": "C.UTF-8",
        }
        # A sanitizer build keeps its settings, but its leak check cannot stop the world inside the sandbox's
        # seccomp filter; leaks are looked for by the other tests.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        command = ["bwrap", "--dev-bind", "/", "/", "--bind", cls.prefix, "/usr/local", "--die-with-parent",
                   "/usr/bin/python3", os.path.abspath(__file__), "--driver", out,
                   *[path for path, _ in cls.sources.values()]]
        before = cls.factory_folders()
        run = subprocess.run(command, env=env, capture_output=True, text=True, timeout=300)
        if run.returncode != 0:
            raise AssertionError(f"the factory's driver failed ({run.returncode}): {run.stderr}")
        cls.driver_messages = run.stderr
        cls.left_folders = cls.factory_folders() - before
        results = {}
        for line in run.stdout.splitlines():
            size, path, mime, outcome = line.split("\t")
            results[(int(size), path)] = (mime, outcome)
        return results

    def test_factory_makes_each_thumbnail_inside_its_sandbox(self):
        from PIL import Image
        for name, (path, frames) in self.sources.items():
            for size in SIZES.values():
                with self.subTest(name=name, size=size):
                    mime, outcome = self.results[(size, path)]
                    self.assertTrue(outcome.endswith(".png"), f"{name} ({mime}) at {size}: {outcome}")
                    chosen = next(frame for frame in frames if frame.side == CHOSEN_SIDE[(frames, size)])
                    with Image.open(outcome) as picture:
                        expected = expected_thumbnail(chosen, size)
                        exact = chosen.side == expected.size[0]
                        self.assertLessEqual(difference(picture.convert("RGBA"), expected), 0.0 if exact else 6.0,
                                             f"{name} at {size}")

    @staticmethod
    def factory_folders():
        """The factory's own temporary folders, which it removes after each thumbnail if nothing but the output is
        left in them (what the sandbox shows the thumbnailer as /tmp)."""
        return {name for name in os.listdir(tempfile.gettempdir()) if name.startswith("gnome-desktop-thumbnailer-")}

    def test_nothing_left_behind_and_nothing_said(self):
        self.assertEqual(self.left_folders, set(), "the thumbnailer left files in the sandbox's /tmp")
        self.assertEqual(self.driver_messages, "", "the factory complained")

    def test_types_as_the_desktop_detects_them(self):
        mimes = {os.path.basename(path): self.results[(128, path)][0] for path, _ in self.sources.values()}
        self.assertEqual(mimes["program-pe32plus.exe"], "application/x-ms-dos-executable")
        self.assertEqual(mimes["library.dll"], "application/x-ms-dos-executable")
        self.assertEqual(mimes["icon.ico"], "image/vnd.microsoft.icon")
        self.assertEqual(mimes["pointer.cur"], "image/x-win-bitmap")
        self.assertEqual(mimes["busy.ani"], "application/x-navi-animation")
        self.assertEqual(mimes["left_ptr"], "image/x-xcursor")
        self.assertEqual(mimes["setup.msi"], "application/x-msi")


def drive(out, paths):
    """Inside the namespace: GNOME's factory thumbnails each file at each size; one line per result."""
    import gi
    gi.require_version("GnomeDesktop", "3.0")
    from gi.repository import Gio, GLib, GnomeDesktop
    for name, size in SIZES.items():
        factory = GnomeDesktop.DesktopThumbnailFactory.new(getattr(GnomeDesktop.DesktopThumbnailSize, name))
        for path in paths:
            file = Gio.File.new_for_path(path)
            mime = file.query_info("standard::content-type", Gio.FileQueryInfoFlags.NONE, None).get_content_type()
            try:
                pixbuf = factory.generate_thumbnail(file.get_uri(), mime, None)
                target = os.path.join(out, f"{size}-{os.path.basename(path)}.png")
                pixbuf.savev(target, "png", [], [])
                outcome = target
            except GLib.Error as error:
                outcome = f"failed: {error.message}"
            print(f"{size}\t{path}\t{mime}\t{outcome}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--driver", metavar="OUT")
    parser.add_argument("--build")
    parser.add_argument("--app-id")
    parser.add_argument("--package")
    arguments, rest = parser.parse_known_args()
    if arguments.driver:
        drive(arguments.driver, rest)
        return 0
    global BUILD, APP_ID, PACKAGE
    BUILD, APP_ID, PACKAGE = arguments.build, arguments.app_id, arguments.package
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
