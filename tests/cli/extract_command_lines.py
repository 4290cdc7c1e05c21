"""`icon-extractor --extract` as a table of command lines: each row runs in a fresh folder of assorted inputs,
without any display, and is judged by its exit status, the files it made (and only those), what it left alone
and what it printed."""

import os
import stat
import struct
import subprocess
import sys
import tempfile
import unittest

import cli_support

PROGRAM = None
NOBODY = 65534

USAGE_ERRORS = (
    [],
    ["--bogus", "a.txt"],
    ["--format", "gif", "a.txt"],
    ["--format"],
    ["--format", "png", "--size", "0", "a.txt"],
    ["--format", "png", "--size", "1025", "a.txt"],
    ["--size", "48", "a.txt"],
    ["--jobs", "0", "a.txt"],
    ["--jobs", "many", "a.txt"],
    ["-o", "x.ico", "-o", "y.ico", "a.txt"],
    ["--quiet", "--verbose", "a.txt"],
    ["-o", "a.txt", "main.cpp", "picture.png"],
)


def prepare_special_files(folder):
    cli_support.write(os.path.join(folder, "main.cpp.ico"), "an input that looks like an output")
    cli_support.write(os.path.join(folder, "secret.txt"), "nobody may read this")
    os.chmod(os.path.join(folder, "secret.txt"), 0)
    cli_support.write(os.path.join(folder, "ro.ico"), "read-only")
    os.chmod(os.path.join(folder, "ro.ico"), stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)


# (arguments, exit status, {new file: kind}, texts expected on standard error, texts expected on standard output)
# Kinds: "ico" the 2238-byte icon, "cur" the same as a cursor, "bmp" the 3126-byte bitmap, "ico32" the modern icon,
# "png:N" an N x N PNG with alpha.
CASES = (
    (["a.txt"], 0, {"a.txt.ico": "ico"}, [], []),
    (["--format", "png", "a.txt"], 0, {"a.txt.png": "png:256"}, [], []),
    (["--format=png", "--size", "48", "a.txt"], 0, {"a.txt.png": "png:48"}, [], []),
    (["-f", "ico32", "-o", "x.ico", "a.txt"], 0, {"x.ico": "ico32"}, [], []),
    (["--format", "cur", "a.txt", "photos"], 0, {"a.txt.cur": "cur", "photos.cur": "cur"}, [], []),
    (["--format", "bmp", "-o", "b", "a.txt", "docs/a.txt"], 0, {"b/a.txt.bmp": "bmp", "b/a (2).txt.bmp": "bmp"}, [],
     []),
    (["-o", "one.ico", "main.cpp"], 0, {"one.ico": "ico"}, [], []),
    # Several files into a folder that -o makes; the same name from two folders is numbered in argument order.
    (["-o", "out", "a.txt", "docs/a.txt", "main.cpp"], 0,
     {"out/a.txt.ico": "ico", "out/a (2).txt.ico": "ico", "out/main.cpp.ico": "ico"}, [], []),
    (["--verbose", "docs/a.txt", "a.txt"], 0, {"a.txt.ico": "ico", "a (2).txt.ico": "ico"}, [],
     ["docs/a.txt -> a.txt.ico (", "a.txt -> a (2).txt.ico ("]),
    (["-o", "photos", "a.txt"], 0, {"photos/a.txt.ico": "ico"}, [], []),
    # A folder has an icon of its own.
    (["photos", "docs/"], 0, {"photos.ico": "ico", "docs.ico": "ico"}, [], []),
    # An input is never overwritten, not even by the icon of another input.
    (["main.cpp", "main.cpp.ico"], 0, {"main (2).cpp.ico": "ico", "main.cpp.ico.ico": "ico"}, [], []),
    (["-o", "a.txt", "a.txt"], 1, {}, ["a.txt: the output a.txt is the input itself"], []),
    (["--", "-dash.txt"], 0, {"-dash.txt.ico": "ico"}, [], []),
    # Failures are reported with the path and the reason; the other files are still written.
    (["missing.txt", "a.txt"], 1, {"a.txt.ico": "ico"},
     ["missing.txt: No such file or directory", "1 of 2 files failed"], []),
    (["secret.txt", "a.txt"], 1, {"a.txt.ico": "ico"}, ["secret.txt: Permission denied"], []),
    (["-o", "nowhere/x.ico", "a.txt"], 1, {}, ["a.txt: cannot write nowhere/x.ico: No such file or directory"], []),
    (["-o", "ro.ico", "a.txt"], 1, {}, ["a.txt: cannot write ro.ico:", "read-only"], []),
)


class ExtractCommandLines(unittest.TestCase):
    def run_in_fresh_folder(self, arguments):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        cli_support.make_inputs(scratch.name)
        prepare_special_files(scratch.name)
        before = {name: self.read(scratch.name, name) for name in cli_support.files_under(scratch.name)}
        result = cli_support.extract(PROGRAM, arguments, scratch.name)
        return scratch.name, before, result

    @staticmethod
    def read(folder, name):
        """The file's bytes; None for the file that nobody may read (even the superuser leaves it alone)."""
        if name == "secret.txt":
            return None
        with open(os.path.join(folder, name), "rb") as file:
            return file.read()

    def check_kind(self, data, kind, name):
        if kind in ("ico", "cur"):
            self.assertEqual(len(data), cli_support.ICON_FILE_SIZE, name)
            self.assertEqual(data[:6], b"\0\0\1\0\1\0" if kind == "ico" else b"\0\0\2\0\1\0", name)
        elif kind == "bmp":
            self.assertEqual((data[:2], len(data)), (b"BM", 3126), name)
        elif kind == "ico32":
            _, kind_field, entries = cli_support.icon_directory(data)
            self.assertEqual(kind_field, 1, name)
            self.assertEqual([entry["width"] for entry in entries], [16, 24, 32, 48, 256], name)
        else:
            side = int(kind.split(":")[1])
            self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n", name)
            width, height, depth, colour_type = struct.unpack(">IIBB", data[16:26])
            self.assertEqual((width, height, depth, colour_type), (side, side, 8, 6), name)

    def test_command_lines(self):
        for arguments, status, made, errors, outputs in CASES:
            with self.subTest(arguments=arguments):
                folder, before, result = self.run_in_fresh_folder(arguments)
                self.assertEqual(result.returncode, status, result.stderr)
                after = cli_support.files_under(folder)
                self.assertEqual(after - set(before), set(made), "files made")
                for name, content in before.items():
                    self.assertEqual(self.read(folder, name), content, f"{name} changed")
                for name, kind in made.items():
                    self.check_kind(self.read(folder, name), kind, name)
                for text in errors:
                    self.assertIn(text, result.stderr)
                for text in outputs:
                    self.assertIn(text, result.stdout)
                if status == 0:
                    self.assertEqual(result.stderr, "")

    def test_quiet_prints_only_the_errors(self):
        _, _, result = self.run_in_fresh_folder(["--quiet", "missing.txt", "a.txt"])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.splitlines(), ["icon-extractor: missing.txt: No such file or directory"])
        self.assertEqual(result.stdout, "")

    def test_files_that_lead_nowhere_fail_as_list_says(self):
        """A missing file, a link to nothing and a link loop: --extract writes nothing, fails with the system's reason
        and exit status 1, as --list does; never the icon of the name."""
        for name, make, reason in (
                ("missing.txt", lambda path: None, "No such file or directory"),
                ("dangling.txt", lambda path: os.symlink("gone.txt", path), "No such file or directory"),
                ("loop.txt", lambda path: os.symlink("loop.txt", path), "Too many levels of symbolic links")):
            with self.subTest(name=name):
                with tempfile.TemporaryDirectory() as folder:
                    make(os.path.join(folder, name))
                    extracted = cli_support.extract(PROGRAM, [name], folder)
                    self.assertEqual((extracted.returncode, extracted.stdout), (1, ""), extracted.stderr)
                    self.assertIn(f"icon-extractor: {name}: {reason}\n", extracted.stderr)
                    self.assertEqual(cli_support.files_under(folder) - {name}, set())
                    listed = subprocess.run([PROGRAM, "--list", name], cwd=folder, env=cli_support.headless_environment(),
                                            capture_output=True, text=True, timeout=cli_support.RUN_TIMEOUT_SECONDS)
                    self.assertEqual(listed.returncode, 1, listed.stderr)
                    self.assertEqual(listed.stderr.splitlines()[0], extracted.stderr.splitlines()[0])

    def test_usage_errors_write_nothing(self):
        for arguments in USAGE_ERRORS:
            with self.subTest(arguments=arguments):
                folder, before, result = self.run_in_fresh_folder(arguments)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertIn("usage: icon-extractor --extract", result.stderr)
                self.assertEqual(cli_support.files_under(folder), set(before))

    def scratch_folder(self):
        """A fresh folder of assorted inputs that every user may enter."""
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        os.chmod(scratch.name, 0o755)
        cli_support.make_inputs(scratch.name)
        return scratch.name

    def test_planted_link_in_a_shared_folder_is_refused(self):
        """An output name that another user planted as a link in a sticky folder that every user may write to (as
        /tmp is) is not followed, as the kernel would not follow it: the file it points to keeps its content, for one
        output and in a batch, and the other outputs are written."""
        if os.geteuid() != 0:
            self.skipTest("only root can plant a link as another user")
        folder = self.scratch_folder()
        shared = os.path.join(folder, "shared")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        victim = os.path.join(folder, "victim.ico")
        cli_support.write(victim, b"the victim's own file")
        link = os.path.join(shared, "a.txt.ico")
        child = os.fork()
        if child == 0:
            try:
                os.setgroups([])
                os.setgid(NOBODY)
                os.setuid(NOBODY)
                os.symlink("../victim.ico", link)
                os._exit(0)
            except BaseException:
                os._exit(1)
        self.assertEqual(os.waitpid(child, 0)[1], 0)
        refusal = f"icon-extractor: a.txt: cannot write {link}: the name is a link that another user planted in a shared folder"
        for arguments in (["-o", link, "a.txt"], ["-o", shared, "a.txt", "main.cpp"]):
            with self.subTest(arguments=arguments):
                result = cli_support.extract(PROGRAM, arguments, folder)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stderr.splitlines()[0], refusal)
                with open(victim, "rb") as file:
                    self.assertEqual(file.read(), b"the victim's own file")
                self.assertEqual(os.readlink(link), "../victim.ico")
        self.assertEqual(sorted(os.listdir(shared)), ["a.txt.ico", "main.cpp.ico"])

    def test_run_removes_stale_temporary_files_from_the_folders_it_writes_into(self):
        """A save killed between naming its temporary file and renaming it leaves the file; a run that writes into
        that folder removes it, and only such files: this user's unlocked regular files of the program's pattern."""
        import fcntl
        folder = self.scratch_folder()
        out = os.path.join(folder, "out")
        stale = [".gone.ico.icon-extractor-0.tmp", ".report.pdf.ico.icon-extractor-7.tmp"]
        kept = [".held.ico.icon-extractor-1.tmp", ".x.ico.icon-extractor-8.tmp", "x.ico.icon-extractor-0.tmp",
                ".x.ico.icon-extractor-0.tmp.bak", "notes.txt"]
        for name in stale + kept:
            cli_support.write(os.path.join(out, name), b"left behind")
        os.mkdir(os.path.join(out, ".folder.ico.icon-extractor-2.tmp"))
        with open(os.path.join(out, ".held.ico.icon-extractor-1.tmp"), "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)  # as a running save holds its own
            result = cli_support.extract(PROGRAM, ["-o", "out", "a.txt", "main.cpp"], folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(out)),
                         sorted(kept + [".folder.ico.icon-extractor-2.tmp", "a.txt.ico", "main.cpp.ico"]))

    def test_help_lists_every_option(self):
        _, _, result = self.run_in_fresh_folder(["--help"])
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, "")
        for text in ("--format", "ico32", "png", "cur", "bmp", "--size", "--jobs", "-o", "--quiet", "--verbose",
                     "report (2).pdf.ico", "Exit status"):
            self.assertIn(text, result.stdout)


if __name__ == "__main__":
    cli_support.run_unittests(sys.modules[__name__])
