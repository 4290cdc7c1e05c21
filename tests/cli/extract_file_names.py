"""`icon-extractor --extract` with file names that are bytes, not text: a byte that is not UTF-8, a newline, a
leading dash, a name of 255 bytes. Each input kind (an icon file, a launcher, a text file, a folder) under each name
must give the icon that the same input gives under a plain name, the output named after it must land on its exact
bytes, and every message must show the name escaped (\\xff, \\n), never its raw bytes."""

import os
import sys
import tempfile
import unittest

import cli_support

PROGRAM = None

# The names as stems: each input adds its own extension, the 255-byte stem leaves room for it.
NAME_MAX = 255
STEMS = {
    "byte that is not UTF-8": b"caf\xe9-\xff",
    "newline": b"two\nlines",
    "leading dash": b"-dash",
}


def long_stem(extension):
    """The stem that makes a name of exactly 255 bytes with `extension`."""
    return b"l" * (NAME_MAX - len(extension))


def readable(name):
    """A name as the program shows it: bytes that are not UTF-8 as \\xHH, control characters escaped."""
    shown = name.decode("utf-8", errors="backslashreplace")
    return shown.replace("\n", "\\n").replace("\t", "\\t")


def make_input(folder, kind, name):
    """Makes an input of `kind` called `name` (bytes) in `folder`; returns its path as bytes."""
    path = os.path.join(os.fsencode(folder), name)
    if kind == "folder":
        os.mkdir(path)
    elif kind == "icon file":
        cli_support.write(path, icon_file_bytes())
    elif kind == "launcher":
        picture = os.path.join(folder, "launcher-picture.png")
        if not os.path.exists(picture):
            cli_support.write(picture, cli_support.png_bytes(48, (200, 40, 160, 255)))
        cli_support.write(path, f"[Desktop Entry]\nType=Application\nName=Odd\nIcon={picture}\n")
    else:
        cli_support.write(path, "some text\n")
    return path


def icon_file_bytes():
    """An icon file of one 32-pixel PNG frame, so its own icon differs from every type's icon."""
    import struct
    png = cli_support.png_bytes(32, (10, 200, 60, 255))
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 32, len(png), 22) + png


KINDS = {"icon file": b".ico", "launcher": b".desktop", "text file": b".txt", "folder": b""}


def run(arguments, cwd):
    """Runs `--extract` with byte arguments; output decoded so that raw bytes would show as \\xHH."""
    import subprocess
    result = subprocess.run([os.fsencode(PROGRAM), b"--extract", *arguments], cwd=cwd,
                            env=cli_support.headless_environment(), stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=cli_support.RUN_TIMEOUT_SECONDS)
    result.stdout = result.stdout.decode("utf-8", errors="backslashreplace")
    result.stderr = result.stderr.decode("utf-8", errors="backslashreplace")
    return result


def names():
    """(row, file name) for every kind and name."""
    for kind, extension in KINDS.items():
        for label, stem in STEMS.items():
            yield f"{kind}, {label}", kind, stem + extension
        yield f"{kind}, 255 bytes", kind, long_stem(extension) + extension


class ExtractFileNames(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.folder = scratch.name
        self.references = {}

    def reference(self, kind):
        """The icon the same kind of input gives under a plain name."""
        if kind not in self.references:
            extension = KINDS[kind]
            plain = make_input(self.folder, kind, b"plain" + extension)
            output = os.path.join(os.fsencode(self.folder), b"plain-reference.ico")
            result = run([b"-o", output, plain], self.folder)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(output, "rb") as file:
                self.references[kind] = file.read()
        return self.references[kind]

    def test_inputs_by_their_bytes(self):
        for row, kind, name in names():
            with self.subTest(row):
                expected = self.reference(kind)
                path = make_input(self.folder, kind, name)
                output = os.path.join(os.fsencode(self.folder), b"out.ico")
                # The input's path as typed, relative; "--" before a name that starts with a dash.
                result = run([b"--verbose", b"-o", b"out.ico", b"--", os.path.basename(path)], self.folder)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, "")
                with open(output, "rb") as file:
                    self.assertEqual(file.read(), expected, "not the icon of the same input under a plain name")
                self.assertEqual(result.stdout.splitlines()[0].split(" -> ")[0], readable(name))
                self.assertEqual(len(result.stdout.splitlines()), 1, result.stdout)

    def test_outputs_named_after_their_inputs(self):
        for row, kind, name in names():
            with self.subTest(row):
                expected = self.reference(kind)
                make_input(self.folder, kind, name)
                result = run([b"--", name], self.folder)
                output = os.path.join(os.fsencode(self.folder), name + b".ico")
                if len(name + b".ico") > NAME_MAX:
                    # The system takes no longer name: the failure names the file, escaped.
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(f"cannot write {readable(name + b'.ico')}: File name too long", result.stderr)
                    self.assertFalse(os.path.exists(output))
                    continue
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(output, "rb") as file:
                    self.assertEqual(file.read(), expected)

    def test_output_given_by_its_bytes(self):
        text = make_input(self.folder, "text file", b"input.txt")
        for label, stem in {**STEMS, "255 bytes": long_stem(b".ico")}.items():
            with self.subTest(label):
                name = stem + b".ico"
                result = run([b"-o", name, b"--", text], self.folder)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(os.path.join(os.fsencode(self.folder), name), "rb") as file:
                    self.assertEqual(file.read(), self.reference("text file"))

    def test_messages_show_names_escaped(self):
        for label, stem in STEMS.items():
            with self.subTest(label):
                missing = stem + b".missing"
                result = run([b"--", missing], self.folder)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.splitlines()[0],
                                 f"icon-extractor: {readable(missing)}: No such file or directory")
                self.assertEqual(len(result.stderr.splitlines()), 2, result.stderr)
        result = run([b"--bogus\xff\n"], self.folder)
        self.assertEqual(result.returncode, 2)
        self.assertIn("unknown option '--bogus\\xff\\n'", result.stderr)


if __name__ == "__main__":
    cli_support.run_unittests(sys.modules[__name__])
