"""`icon-extractor --list` and the group options of `--extract` (--icon, --cursor, --all, --format original, png's
sizes, --own, --verbose) as a table of command lines over linked PE libraries, a PE program, an NE icon library,
icon and cursor files, run without any display. Outputs are decoded by Pillow and icotool (icoutils); the lossless
files are compared frame for frame with what wrestool extracts."""

import io
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

import cli_support

PROGRAM = None
FIXTURE_WRITER = None


def run(arguments, cwd):
    return subprocess.run([PROGRAM, *arguments], cwd=cwd, env=cli_support.headless_environment(),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=cli_support.RUN_TIMEOUT_SECONDS)


def frames_of(data):
    """(kind, [(width, height, bits or hot spot x, hot spot y or bits, bytes)]) of an icon or cursor file."""
    _, kind, entries = cli_support.icon_directory(data)
    return kind, [(e["width"], e["height"], e["planes"], e["bits"], data[e["offset"]:e["offset"] + e["size"]])
                  for e in entries]


def pillow_sizes(data):
    """The frame sizes Pillow finds in an icon file, and each frame decoded."""
    from PIL import Image
    image = Image.open(io.BytesIO(data))
    sizes = sorted(image.info["sizes"])
    for size in sizes:
        image.size = size
        image.load()
    return sizes


def png_size(data):
    from PIL import Image
    image = Image.open(io.BytesIO(data))
    image.load()
    return image.size


# The first group, APPLE in its first language (1031): 16, 32 (8 and 32 bits), 48 pixels as DIBs, 256 as PNG.
APPLE = [(16, 16, 32, "bmp"), (32, 32, 8, "bmp"), (32, 32, 32, "bmp"), (48, 48, 32, "bmp"), (256, 256, 32, "png")]

# (arguments, exit status, {new file: check}, texts on standard error, texts on standard output)
# Checks: "png:W" a W x W PNG; "ico:N" an icon of N frames Pillow decodes; "cur:N" a cursor of N frames.
CASES = (
    (["--list", "groups.dll"], 0, {}, [],
     ["groups.dll: 6 icon groups, 2 cursor groups",
      "  icon 0 (APPLE), languages 1031, 1033: 16×16 32-bit BMP 1.1 KB, 32×32 8-bit BMP",
      "256×256 32-bit PNG", "(default)", "  icon 4 (ID 300), language 1033: 16×16 1-bit BMP 176 B, 32×32 32-bit missing",
      "  cursor 1 (ID 5), language 1033: 32×32 1-bit BMP 304 B hot spot 3,4, 48×48 32-bit BMP 9.4 KB hot spot 20,21"]),
    (["--list", "groups.icl", "two.ico"], 0, {}, [],
     ["groups.icl: 2 icon groups, 1 cursor group", "  icon 0 (SUN): 32×32 4-bit BMP", "two.ico: 1 icon group"]),
    (["--list", "a.txt"], 0, {}, [], ["a.txt: no icon groups; it shows its file type's icon \""]),
    (["--list", "--own", "a.txt", "groups.dll"], 1, {}, ["a.txt: it has no icon of its own"], ["groups.dll: 6"]),
    (["--list", "missing.dll", "groups.icl"], 1, {}, ["missing.dll: No such file or directory"], ["groups.icl: 2"]),
    # Browse's group, byte for byte; a cursor file's group is a cursor.
    (["--extract", "--format", "original", "groups.dll", "arrow.cur"], 0,
     {"groups.dll.ico": "ico:5", "arrow.cur.cur": "cur:1"}, [], []),
    (["--extract", "--format", "original", "--cursor", "1", "-o", "c.cur", "groups.dll"], 0, {"c.cur": "cur:2"}, [], []),
    (["--extract", "--format", "original", "--icon", "4", "groups.dll"], 1, {},
     ["groups.dll: icon 4 (ID 300): the group names a missing frame: frame 1 (icon ID 999)"], []),
    (["--extract", "--icon", "6", "groups.dll"], 1, {}, ["groups.dll: groups.dll has icon groups 0–5"], []),
    (["--extract", "--cursor", "-9", "groups.dll"], 1, {},
     ["no cursor group has the ID 9 (groups.dll has cursor groups 0–1)"], []),
    (["--extract", "--icon", "0", "a.txt"], 1, {}, ["a.txt: a.txt has no icon groups"], []),
    # png: the largest frame as it is; at a size, the nearest frame (32 and 48 are as near to 40: the larger).
    (["--extract", "--format", "png", "--verbose", "groups.dll"], 0, {"groups.dll.png": "png:256"}, [],
     ["groups.dll -> groups.dll.png (icon 0 (APPLE), frame 256x256, PNG)"]),
    (["--extract", "--format", "png", "--size", "40", "--verbose", "groups.exe"], 0, {"groups.exe.png": "png:40"}, [],
     ["(icon 0 (APPLE), frame 48x48, 32 bit)"]),
    (["--extract", "--format", "png", "--icon=-7", "-o", "o.png", "groups.dll"], 0, {"o.png": "png:16"}, [], []),
    (["--extract", "--format", "png", "a.txt"], 0, {"a.txt.png": "png:256"}, [], []),
    # Other formats from a chosen group, drawn as Browse draws a first group; --verbose names group and frame.
    (["--extract", "--icon", "2", "--verbose", "groups.dll"], 0, {"groups.dll.ico": "save"}, [],
     ["groups.dll -> groups.dll.ico (icon 2 (ID 2), frame 48x48, 8 bit)"]),
    (["--extract", "--verbose", "groups.dll"], 0, {"groups.dll.ico": "save"}, [],
     ["(icon 0 (APPLE), frame 32x32, 32 bit)"]),
    # Every group of every file; the group with a missing frame fails alone.
    (["--extract", "--all", "--format", "original", "-o", "out", "groups.dll", "groups.icl"], 1,
     {"out/groups.dll.0.ico": "ico:5", "out/groups.dll.1.ico": "ico:1", "out/groups.dll.2.ico": "ico:1",
      "out/groups.dll.3.ico": "ico:1", "out/groups.dll.5.ico": "ico:1", "out/groups.dll.cursor-0.cur": "cur:1",
      "out/groups.dll.cursor-1.cur": "cur:2", "out/groups.icl.0.ico": "ico:2", "out/groups.icl.1.ico": "ico:1",
      "out/groups.icl.cursor-0.cur": "cur:1"},
     ["groups.dll: icon 4 (ID 300): the group names a missing frame", "1 of 11 groups failed",
      "written 10 groups from 2 files; 0 files hold no groups"], []),
    # A file without groups is passed over, unless --own asks for an icon of its own; one that cannot be read fails.
    (["--extract", "--all", "--format", "png", "two.ico", "a.txt"], 0, {"two.ico.0.png": "png:64"},
     ["written 1 group from 1 file; 1 file holds no groups"], []),
    (["--extract", "--all", "--own", "--format", "png", "two.ico", "a.txt"], 1, {"two.ico.0.png": "png:64"},
     ["a.txt: a.txt has no icon groups", "1 of 2 groups failed"], []),
    (["--extract", "--all", "--format", "png", "missing.dll", "two.ico"], 1, {"two.ico.0.png": "png:64"},
     ["missing.dll: No such file or directory", "written 1 group from 1 file; 0 files hold no groups"], []),
    (["--extract", "--own", "a.txt", "groups.icl"], 1, {"groups.icl.ico": "save"}, ["a.txt: it has no icon of its own"],
     []),
)

USAGE_ERRORS = (
    ["--list"],
    ["--list", "--bogus", "groups.dll"],
    ["--extract", "--icon", "1", "--cursor", "1", "groups.dll"],
    ["--extract", "--all", "--icon", "1", "groups.dll"],
    ["--extract", "--icon", "first", "groups.dll"],
    ["--extract", "--icon", "70000", "groups.dll"],
    ["--extract", "--format", "original", "--size", "48", "groups.dll"],
    ["--extract", "--all", "-o", "a.txt", "groups.dll"],
)


class GroupCommandLines(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixtures = tempfile.TemporaryDirectory()
        subprocess.run([FIXTURE_WRITER, cls.fixtures.name], check=True)
        cli_support.write(os.path.join(cls.fixtures.name, "a.txt"), "hello\n")

    @classmethod
    def tearDownClass(cls):
        cls.fixtures.cleanup()

    def fresh_folder(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        for name in os.listdir(self.fixtures.name):
            shutil.copy(os.path.join(self.fixtures.name, name), scratch.name)
        return scratch.name

    def check_made(self, folder, name, check):
        with open(os.path.join(folder, name), "rb") as file:
            data = file.read()
        kind, _, count = check.partition(":")
        if kind == "png":
            self.assertEqual(png_size(data), (int(count), int(count)), name)
        elif kind == "ico":
            file_kind, frames = frames_of(data)
            self.assertEqual((file_kind, len(frames)), (1, int(count)), name)
            self.assertEqual(len(pillow_sizes(data)), len({(f[0], f[1]) for f in frames}), name)
        elif kind == "cur":
            file_kind, frames = frames_of(data)
            self.assertEqual((file_kind, len(frames)), (2, int(count)), name)
            listed = subprocess.run(["icotool", "-l", os.path.join(folder, name)], capture_output=True, text=True)
            self.assertEqual(listed.stdout.count("--cursor"), int(count), listed.stdout + listed.stderr)
        else:
            self.assertEqual(len(data), cli_support.ICON_FILE_SIZE, name)

    def test_command_lines(self):
        for arguments, status, made, errors, outputs in CASES:
            with self.subTest(arguments=arguments):
                folder = self.fresh_folder()
                before = cli_support.files_under(folder)
                result = run(arguments, folder)
                stdout, stderr = result.stdout.decode(), result.stderr.decode()
                self.assertEqual(result.returncode, status, stderr)
                self.assertEqual(cli_support.files_under(folder) - before, set(made))
                for name, check in made.items():
                    self.check_made(folder, name, check)
                for text in errors:
                    self.assertIn(text, stderr)
                for text in outputs:
                    self.assertIn(text, stdout)

    def test_usage_errors_write_nothing(self):
        for arguments in USAGE_ERRORS:
            with self.subTest(arguments=arguments):
                folder = self.fresh_folder()
                before = cli_support.files_under(folder)
                result = run(arguments, folder)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(b"usage: icon-extractor " + arguments[0].encode(), result.stderr)
                self.assertEqual(cli_support.files_under(folder), before)

    def test_all_over_a_folder_passes_over_files_without_groups(self):
        """A batch over a folder of mixed files: the files with groups give every group, the others are counted in
        the closing line (and noted under --verbose) but fail only under --own."""
        folder = self.fresh_folder()
        batch = os.path.join(folder, "batch")
        os.mkdir(batch)
        for name in ("groups.icl", "two.ico", "arrow.cur"):
            shutil.copy(os.path.join(folder, name), batch)
        for name in ("notes.txt", "readme.md", "z.txt"):
            cli_support.write(os.path.join(batch, name), "no groups here\n")
        inputs = [os.path.join("batch", name) for name in sorted(os.listdir(batch))]
        made = {"out/arrow.cur.cursor-0.cur", "out/groups.icl.0.ico", "out/groups.icl.1.ico",
                "out/groups.icl.cursor-0.cur", "out/two.ico.0.ico"}
        result = run(["--extract", "--all", "--verbose", "--format", "original", "-o", "out", *inputs], folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual({os.path.join("out", name) for name in os.listdir(os.path.join(folder, "out"))}, made)
        lines = result.stderr.decode().splitlines()
        self.assertEqual(lines, [f"icon-extractor: batch/{name}: it holds no icon or cursor groups; skipped"
                                 for name in ("notes.txt", "readme.md", "z.txt")] +
                         ["icon-extractor: written 5 groups from 3 files; 3 files hold no groups"])
        self.assertEqual(len(result.stdout.decode().splitlines()), 5)
        quiet = run(["--extract", "--all", "--quiet", "--format", "original", "-o", "quiet", *inputs], folder)
        self.assertEqual((quiet.returncode, quiet.stderr), (0, b""))
        own = run(["--extract", "--all", "--own", "--format", "original", "-o", "own", *inputs], folder)
        self.assertEqual(own.returncode, 1)
        self.assertIn(b"batch/notes.txt: notes.txt has no icon groups", own.stderr)
        self.assertTrue(own.stderr.decode().endswith(
            "icon-extractor: 3 of 8 groups failed\nicon-extractor: written 5 groups from 3 files; 0 files hold no groups\n"),
            own.stderr)

    def test_recursive_walks_folders_once_in_order_without_blocking(self):
        """-r: the files below each folder FILE, sorted, each once; a link loop, links to folders, a dangling link and
        a FIFO (which would block the run if it were opened) are passed over; a FILE inside another is walked once."""
        folder = self.fresh_folder()
        tree = os.path.join(folder, "tree")
        os.makedirs(os.path.join(tree, "b", "c"))
        cli_support.write(os.path.join(tree, "a.txt"), "no groups\n")
        cli_support.write(os.path.join(tree, "z.txt"), "no groups\n")
        shutil.copy(os.path.join(folder, "groups.icl"), os.path.join(tree, "b"))
        shutil.copy(os.path.join(folder, "two.ico"), os.path.join(tree, "b", "c"))
        os.symlink(".", os.path.join(tree, "loop"))
        os.symlink("..", os.path.join(tree, "b", "c", "up"))
        os.symlink("b/c/two.ico", os.path.join(tree, "link.ico"))
        os.symlink("nowhere", os.path.join(tree, "dangling"))
        os.mkfifo(os.path.join(tree, "fifo"))
        walked = ["tree/a.txt", "tree/b/c/two.ico", "tree/b/groups.icl", "tree/link.ico", "tree/z.txt"]
        listed = subprocess.run([PROGRAM, "--list", "--json", "-r", "tree", "tree/b"], cwd=folder,
                                env=cli_support.headless_environment(), stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=60)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual([json.loads(line)["file"] for line in listed.stdout.decode().splitlines()], walked)
        extracted = subprocess.run([PROGRAM, "--extract", "--recursive", "--all", "--verbose", "--format", "original",
                                    "-o", "out", "tree"], cwd=folder, env=cli_support.headless_environment(),
                                   stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(extracted.returncode, 0, extracted.stderr)
        self.assertEqual([line.split(" -> ")[0] for line in extracted.stdout.decode().splitlines()],
                         ["tree/b/c/two.ico", "tree/b/groups.icl", "tree/b/groups.icl", "tree/b/groups.icl",
                          "tree/link.ico"])
        self.assertEqual(sorted(os.listdir(os.path.join(folder, "out"))),
                         ["groups.icl.0.ico", "groups.icl.1.ico", "groups.icl.cursor-0.cur", "link.ico.0.ico",
                          "two.ico.0.ico"])
        self.assertIn(b"written 5 groups from 3 files; 2 files hold no groups", extracted.stderr)
        # A folder of one file still writes into a folder; without -r a folder gives its own icon.
        one = run(["--extract", "-r", "-o", "single", "tree/b/c"], folder)
        self.assertEqual(one.returncode, 0, one.stderr)
        self.check_made(folder, "single/two.ico.ico", "save")
        plain = run(["--list", "tree"], folder)
        self.assertEqual(plain.returncode, 0, plain.stderr)
        self.assertTrue(plain.stdout.startswith(b"tree: no icon groups"), plain.stdout)

    def test_dash_writes_the_one_output_down_a_pipe(self):
        """`-o -`: the bytes go down standard output (a pipe here), each format as the file would hold them, and no
        file is made; Pillow and icotool read them."""
        from PIL import Image
        folder = self.fresh_folder()
        before = cli_support.files_under(folder)
        for arguments, check in ((["--format", "png", "groups.dll"], "png:256"),
                                 (["--format", "png", "--size", "48", "a.txt"], "png:48"),
                                 (["a.txt"], "save"), (["--format", "ico32", "two.ico"], "ico:5"),
                                 (["--format", "cur", "a.txt"], "cur:1"), (["--format", "bmp", "a.txt"], "bmp"),
                                 (["--format", "original", "arrow.cur"], "cur:1"),
                                 (["--format", "original", "--icon", "0", "groups.dll"], "ico:5")):
            with self.subTest(arguments=arguments):
                result = run(["--extract", "-o", "-", *arguments], folder)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, b"")
                if check == "bmp":
                    with Image.open(io.BytesIO(result.stdout)) as picture:
                        self.assertEqual((picture.format, picture.size), ("BMP", (32, 32)))
                else:
                    cli_support.write(os.path.join(folder, "piped"), result.stdout)
                    self.check_made(folder, "piped", check)
                    os.remove(os.path.join(folder, "piped"))
                self.assertEqual(cli_support.files_under(folder), before)
        verbose = run(["--extract", "--verbose", "--format", "png", "-o", "-", "groups.dll"], folder)
        self.assertEqual(png_size(verbose.stdout), (256, 256))
        self.assertIn(b"groups.dll -> standard output (icon 0 (APPLE), frame 256x256, PNG)", verbose.stderr)
        failed = run(["--extract", "-o", "-", "missing.dll"], folder)
        self.assertEqual((failed.returncode, failed.stdout), (1, b""))
        self.assertIn(b"missing.dll: No such file or directory", failed.stderr)
        # Standard output closed: the first file the run opens takes its number, and must not get the icon.
        closed = subprocess.run([PROGRAM, "--extract", "-o", "-", "a.txt"], cwd=folder,
                                env=cli_support.headless_environment(), stdin=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, preexec_fn=lambda: os.close(1),
                                timeout=cli_support.RUN_TIMEOUT_SECONDS)
        self.assertEqual(closed.returncode, 1, closed.stderr)
        self.assertIn(b"a.txt: cannot write to standard output: Bad file descriptor", closed.stderr)
        self.assertEqual(cli_support.files_under(folder), before)

    def test_dash_refuses_more_than_one_output_and_a_terminal(self):
        import pty
        folder = self.fresh_folder()
        before = cli_support.files_under(folder)
        for arguments, message in ((["a.txt", "two.ico"], b"give one FILE"),
                                   (["--all", "groups.dll"], b"it excludes --all")):
            with self.subTest(arguments=arguments):
                result = run(["--extract", "-o", "-", *arguments], folder)
                self.assertEqual((result.returncode, result.stdout), (2, b""))
                self.assertIn(message, result.stderr)
                self.assertIn(b"usage: icon-extractor --extract", result.stderr)
        controller, terminal = pty.openpty()
        try:
            result = subprocess.run([PROGRAM, "--extract", "-o", "-", "a.txt"], cwd=folder,
                                    env=cli_support.headless_environment(), stdin=subprocess.DEVNULL,
                                    stdout=terminal, stderr=subprocess.PIPE, timeout=cli_support.RUN_TIMEOUT_SECONDS)
        finally:
            os.close(terminal)
            os.close(controller)
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"standard output, which is a terminal", result.stderr)
        self.assertEqual(cli_support.files_under(folder), before)

    def test_a_device_is_never_replaced(self):
        """/dev/null and a link to it are refused as outputs (a rename as root would replace the device)."""
        folder = self.fresh_folder()
        os.symlink("/dev/null", os.path.join(folder, "null.ico"))
        for output in ("/dev/null", "null.ico"):
            with self.subTest(output=output):
                result = run(["--extract", "-o", output, "a.txt"], folder)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(b"not a regular file", result.stderr)
                self.assertTrue(stat.S_ISCHR(os.lstat("/dev/null").st_mode))
                self.assertTrue(os.path.islink(os.path.join(folder, "null.ico")))

    def test_json_lines_describe_every_group(self):
        folder = self.fresh_folder()
        result = run(["--list", "--json", "groups.dll", "groups.icl", "a.txt"], folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = [json.loads(line) for line in result.stdout.decode().splitlines()]
        self.assertEqual([line["file"] for line in lines], ["groups.dll", "groups.icl", "a.txt"])
        dll = lines[0]["groups"]
        self.assertEqual([(g["kind"], g["index"], g.get("id"), g.get("name")) for g in dll],
                         [("icon", 0, None, "APPLE"), ("icon", 1, None, "ZED"), ("icon", 2, 2, None),
                          ("icon", 3, 7, None), ("icon", 4, 300, None), ("icon", 5, 301, None),
                          ("cursor", 0, None, "HAND"), ("cursor", 1, 5, None)])
        self.assertEqual(dll[0]["language"], 1031)
        self.assertEqual([(f["width"], f["height"], f["bits"], f["encoding"]) for f in dll[0]["frames"]], APPLE)
        self.assertEqual(dll[4]["frames"][1], {"width": 32, "height": 32, "bits": 32, "missing": True})
        self.assertEqual([f["hotspot"] for f in dll[7]["frames"]], [[3, 4], [20, 21]])
        self.assertNotIn("hotspot", dll[0]["frames"][0])
        self.assertEqual(lines[1]["groups"][2]["frames"][0]["hotspot"], [7, 9])
        self.assertNotIn("language", lines[1]["groups"][0])
        self.assertEqual(lines[2]["groups"], [])
        self.assertEqual(lines[2]["icon"]["source"], "file type")

    def test_json_names_round_trip(self):
        """Every UTF-8 name comes back from a JSON parser as it is, control characters and backslashes included; a
        name that is not UTF-8 also gives its bytes in base64."""
        import base64
        folder = self.fresh_folder()
        names = ["tab\tand\nnewline.txt", "control\x01\x1f.txt", "back\\x01slash \\ \".txt", "Ärger €.txt",
                 "caf\udce9.txt"]
        for name in names:
            cli_support.write(os.path.join(os.fsencode(folder), os.fsencode(name)), "hello\n")
        listed = run(["--list", "--json", *[os.fsencode(name) for name in names]], folder)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        lines = [json.loads(line) for line in listed.stdout.split(b"\n") if line]
        self.assertEqual(len(lines), len(names))
        for name, line in zip(names, lines):
            with self.subTest(name=name):
                raw = os.fsencode(name)
                try:
                    self.assertEqual(line["file"], raw.decode("utf-8"))
                    self.assertNotIn("file_bytes", line)
                except UnicodeDecodeError:
                    self.assertEqual(base64.b64decode(line["file_bytes"], validate=True), raw)
                    self.assertEqual(line["file"], raw.decode("utf-8", errors="replace"))

    def test_an_animated_cursor_holds_its_first_steps_group(self):
        """Listed and copied as the cursor file its first step shows, byte for byte."""
        folder = self.fresh_folder()
        sys.dont_write_bytecode = True  # keep the source folder clean of __pycache__
        from thumbnail_command import animated_cursor
        with open(os.path.join(folder, "arrow.cur"), "rb") as file:
            cursor = file.read()
        cli_support.write(os.path.join(folder, "busy.ani"), animated_cursor(cursor))
        listed = run(["--list", "--json", "busy.ani", "arrow.cur"], folder)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        ani, cur = [json.loads(line)["groups"] for line in listed.stdout.decode().splitlines()]
        self.assertEqual(ani, cur)
        made = run(["--extract", "--format", "original", "-o", "step.cur", "busy.ani"], folder)
        self.assertEqual(made.returncode, 0, made.stderr)
        original = run(["--extract", "--format", "original", "-o", "plain.cur", "arrow.cur"], folder)
        self.assertEqual(original.returncode, 0, original.stderr)
        with open(os.path.join(folder, "step.cur"), "rb") as step, open(os.path.join(folder, "plain.cur"), "rb") as plain:
            self.assertEqual(step.read(), plain.read())

    def test_a_shortcut_lists_the_group_it_points_to(self):
        folder = self.fresh_folder()
        library = os.path.join(folder, "groups.dll")
        for index, expected in (("-7", (3, 7)), ("2", (2, 2)), ("0", (0, None))):
            with self.subTest(index=index):
                cli_support.write(os.path.join(folder, "link.url"), "[InternetShortcut]\r\nURL=https://example.com/\r\n"
                                  f"IconFile={library}\r\nIconIndex={index}\r\n")
                listed = run(["--list", "--json", "link.url"], folder)
                self.assertEqual(listed.returncode, 0, listed.stderr)
                line = json.loads(listed.stdout)
                self.assertEqual([(g["index"], g.get("id")) for g in line["groups"]], [expected])
                self.assertEqual(line["icon"], {"source": "shortcut", "name": library})

    def test_mac_icons_and_x_cursors_list_their_sizes(self):
        """png2icns and xcursorgen make the files; each is one group of its picture sizes."""
        from PIL import Image
        folder = self.fresh_folder()
        for side in (16, 32, 128):
            Image.new("RGBA", (side, side), (200, 30, 30, 255)).save(os.path.join(folder, f"m{side}.png"))
        subprocess.run(["png2icns", "app.icns", "m16.png", "m32.png", "m128.png"], cwd=folder, check=True,
                       capture_output=True)
        cli_support.write(os.path.join(folder, "cursor.cfg"), "24 1 1 m16.png\n32 1 1 m32.png\n")
        subprocess.run(["xcursorgen", "cursor.cfg", "left_ptr"], cwd=folder, check=True)
        listed = run(["--list", "--json", "app.icns", "left_ptr"], folder)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        icns, cursor = [json.loads(line) for line in listed.stdout.decode().splitlines()]
        self.assertEqual([(f["width"], f["height"]) for f in icns["groups"][0]["frames"]], [(16, 16), (32, 32), (128, 128)])
        # xcursorgen keeps each picture at its own size and files it under its nominal size.
        self.assertEqual([(f["width"], f["height"]) for f in cursor["groups"][0]["frames"]], [(16, 16), (32, 32)])
        text = run(["--list", "app.icns"], folder).stdout.decode()
        self.assertIn("icon 0 (default): 16×16, 32×32, 128×128", text)
        # A PNG without --size is the largest picture at its own size, as --list shows it, not 256.
        for source, side in (("app.icns", 128), ("left_ptr", 32)):
            made = run(["--extract", "--format", "png", "-o", source + ".png", source], folder)
            self.assertEqual(made.returncode, 0, made.stderr)
            with Image.open(os.path.join(folder, source + ".png")) as picture:
                self.assertEqual(picture.size, (side, side), source)

    def test_original_frames_are_wrestools_bytes(self):
        """Each lossless group holds exactly the frames wrestool extracts from the library, hot spots included."""
        folder = self.fresh_folder()
        result = run(["--extract", "--all", "--format", "original", "-o", "out", "groups.dll"], folder)
        self.assertEqual(result.returncode, 1, result.stderr)
        for name, options in (("groups.dll.0.ico", ["--type=14", "--name=APPLE", "--language=1031"]),
                              ("groups.dll.2.ico", ["--type=14", "--name=2"]),
                              ("groups.dll.cursor-1.cur", ["--type=12", "--name=5"])):
            with self.subTest(name=name):
                theirs = subprocess.run(["wrestool", "-x", *options, os.path.join(folder, "groups.dll")],
                                        capture_output=True, check=True).stdout
                with open(os.path.join(folder, "out", name), "rb") as file:
                    ours = file.read()
                ours_frames, theirs_frames = frames_of(ours)[1], frames_of(theirs)[1]
                if name.endswith(".cur"):
                    # wrestool copies the group's sizes, which count the hot spot's 4 bytes: its entry reaches
                    # into the next frame. The hot spots and each frame's own bytes must agree.
                    self.assertEqual([f[2:4] for f in ours_frames], [f[2:4] for f in theirs_frames])
                    self.assertEqual([f[4] for f in ours_frames],
                                     [t[4][:len(o[4])] for o, t in zip(ours_frames, theirs_frames)])
                else:
                    self.assertEqual(ours_frames, theirs_frames)

    def test_cursor_files_that_wrestool_writes_read_as_their_groups(self):
        """wrestool -x -t 12 writes entries with halved heights and sizes that count the hot spot: the frames' own
        headers say what they are, and the files give the pictures of the groups they came from."""
        from PIL import Image
        folder = self.fresh_folder()
        written = os.path.join(folder, "wrestool")
        os.mkdir(written)
        subprocess.run(["wrestool", "-x", "-t", "12", "-o", written, os.path.join(folder, "groups.dll")], check=True,
                       capture_output=True)
        cursors = sorted(os.listdir(written))
        self.assertEqual(len(cursors), 2, cursors)
        listing = json.loads(run(["--list", "--json", "groups.dll"], folder).stdout)
        index_of = {str(group.get("id", group.get("name"))): group["index"] for group in listing["groups"]
                    if group["kind"] == "cursor"}
        for name in cursors:
            with self.subTest(name=name):
                resource = re.search(r"_12_([^_]+)\.cur$", name)
                self.assertTrue(resource, name)
                path = os.path.join(written, name)
                listed = run(["--list", path], folder)
                self.assertEqual(listed.returncode, 0, listed.stderr)
                self.assertIn("(mended: entry says", listed.stdout.decode())
                ours = run(["--extract", "--format", "png", "-o", "file.png", path], folder)
                self.assertEqual(ours.returncode, 0, ours.stderr)
                group = run(["--extract", "--cursor", str(index_of[resource.group(1)]), "--format", "png", "-o",
                             "group.png", "groups.dll"], folder)
                self.assertEqual(group.returncode, 0, group.stderr)
                with Image.open(os.path.join(folder, "file.png")) as a, \
                        Image.open(os.path.join(folder, "group.png")) as b:
                    self.assertEqual(a.size, b.size)
                    self.assertEqual(a.convert("RGBA").tobytes(), b.convert("RGBA").tobytes())
                with Image.open(path) as theirs:
                    theirs.load()
                    self.assertIn(theirs.size, [tuple(size) for size in theirs.info.get("sizes", [theirs.size])])


if __name__ == "__main__":
    FIXTURE_WRITER = os.path.abspath(sys.argv.pop(2))
    cli_support.run_unittests(sys.modules[__name__])
