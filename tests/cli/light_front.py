"""The command `icon-extractor` is a light front that loads nothing of Qt: it answers `--list` of files that hold
groups, every `--extract --format original` and `--extract` of files that carry frames of their own itself, and
hands every other command line to the program with Qt beside it. Checked here: both give the same answer, byte for
byte, on a table of command lines; the front's own answers open no Qt library (strace); and what it cannot answer
reaches the program with Qt, in the same process. (`--thumbnail`'s answers are compared in
thumbnail_command.py.)"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import cli_support

PROGRAM = None
FIXTURE_WRITER = None

# Command lines run in the fixture folder: some the front answers alone, some it hands over whole.
COMMAND_LINES = (
    ["--list", "groups.dll"],
    ["--list", "--json", "groups.dll", "groups.icl", "two.ico", "arrow.cur"],
    ["--list", "-r", "."],
    ["--list", "--json", "-r", "--", "sub"],
    ["--list", "--own", "groups.exe"],
    ["--list", "groups.dll", "a.txt"],       # a file without groups: its type's icon needs Qt
    ["--list", "missing.dll", "groups.icl"],  # a file to report
    ["--list", "--bogus", "groups.dll"],      # a usage error
    ["--list", "--help"],
    ["--list"],
)


# --extract lines: the front writes every run of original frames itself and hands every other line over.
EXTRACT_LINES = (
    ["--extract", "--format", "original", "--all", "--verbose", "groups.dll", "two.ico", "a.txt", "arrow.cur"],
    ["--extract", "--format", "original", "--all", "-r", "-o", "out/", "."],
    ["--extract", "--format", "original", "--all", "--own", "a.txt", "groups.icl"],
    ["--extract", "--format", "original", "--jobs", "1", "missing.dll", "groups.dll", "a.txt", "groups.icl"],
    ["--extract", "--format", "original", "--cursor", "0", "-o", "-", "groups.dll"],
    ["--extract", "--format", "original", "-o", "-", "a.txt"],
    ["--extract", "--format", "original", "groups.dll"],
    ["--extract", "--format", "original", "--verbose", "--cursor", "1", "-o", "c.cur", "groups.dll"],
    ["--extract", "--format", "original", "arrow.cur"],
    ["--extract", "--format", "original", "--icon=-7", "-o", "made/", "groups.dll"],  # a folder to make
    ["--extract", "--format", "original", "--icon", "4", "groups.dll"],  # a missing frame: refused
    ["--extract", "--format", "original", "--icon", "9", "groups.dll"],  # no such group
    ["--extract", "--format", "original", "a.txt"],  # no groups
    ["--extract", "--format", "original", "-o", "groups.dll", "groups.dll"],  # the input itself
    ["--extract", "--format", "original", "groups.dll", "two.ico"],  # two files
    ["--extract", "--format", "png", "two.ico"],
    # Drawn formats of files that carry frames of their own: the front makes them all first, in confined children.
    ["--extract", "--verbose", "two.ico", "arrow.cur", "groups.exe"],
    ["--extract", "--format", "ico32", "-o", "out/", "groups.icl", "two.ico"],
    ["--extract", "--format", "png", "--size", "24", "--cursor", "0", "groups.dll"],
    ["--extract", "--format", "bmp", "missing.ico", "two.ico"],
    ["--extract", "--format", "png", "--icon", "4", "groups.dll"],  # a group with a missing frame
    ["--extract", "--format", "cur", "-o", "-", "arrow.cur"],
    ["--extract", "two.ico", "a.txt"],  # a type's icon: the whole run is the program with Qt's
)


def run(program, arguments, cwd, **kwargs):
    return subprocess.run([program, *arguments], cwd=cwd, env=cli_support.headless_environment(),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=cli_support.RUN_TIMEOUT_SECONDS,
                          **kwargs)


def qt_program():
    return os.path.join(os.path.dirname(PROGRAM), "icon-extractor-qt")


class LightFront(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixtures = tempfile.TemporaryDirectory()
        folder = cls.fixtures.name
        subprocess.run([FIXTURE_WRITER, folder], check=True)
        os.makedirs(os.path.join(folder, "sub", "deeper"))
        shutil.copy(os.path.join(folder, "two.ico"), os.path.join(folder, "sub", "deeper", "ünïcode.ico"))
        shutil.copy(os.path.join(folder, "groups.icl"), os.path.join(folder, "sub", "b.icl"))
        cli_support.write(os.path.join(folder, "a.txt"), "hello\n")

    @classmethod
    def tearDownClass(cls):
        cls.fixtures.cleanup()

    def test_same_answer_as_the_program_with_qt(self):
        for arguments in COMMAND_LINES:
            with self.subTest(arguments=arguments):
                front = run(PROGRAM, arguments, self.fixtures.name)
                # argv[0] as the front passes it on, so that messages name the same command.
                with_qt = subprocess.run(["icon-extractor", *arguments], executable=qt_program(),
                                         cwd=self.fixtures.name, env=cli_support.headless_environment(),
                                         stdin=subprocess.DEVNULL, capture_output=True,
                                         timeout=cli_support.RUN_TIMEOUT_SECONDS)
                self.assertEqual(front.returncode, with_qt.returncode)
                self.assertEqual(front.stdout, with_qt.stdout)
                self.assertEqual(front.stderr.replace(os.path.basename(PROGRAM).encode(), b"icon-extractor"),
                                 with_qt.stderr)

    def test_same_files_written_as_by_the_program_with_qt(self):
        for arguments in EXTRACT_LINES:
            with self.subTest(arguments=arguments):
                outcomes = []
                for command in (PROGRAM, qt_program()):
                    with tempfile.TemporaryDirectory() as folder:
                        for name in os.listdir(self.fixtures.name):
                            if os.path.isfile(os.path.join(self.fixtures.name, name)):
                                shutil.copy(os.path.join(self.fixtures.name, name), folder)
                        done = subprocess.run(["icon-extractor", *arguments], executable=command, cwd=folder,
                                              env=cli_support.headless_environment(), stdin=subprocess.DEVNULL,
                                              capture_output=True, timeout=cli_support.RUN_TIMEOUT_SECONDS)
                        files = {}
                        for name in sorted(cli_support.files_under(folder)):
                            with open(os.path.join(folder, name), "rb") as file:
                                files[name] = file.read()
                        outcomes.append((done.returncode, done.stdout, done.stderr, files))
                self.assertEqual(outcomes[0], outcomes[1])

    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_listing_groups_loads_no_qt_and_other_lines_reach_it(self):
        # What the front answers it reads confined and without Qt; the rest reaches the program with Qt.
        # (arguments, whether the program with Qt runs)
        for arguments, hands_over in ((["--list", "--json", "-r", "sub"], False), (["--list", "groups.dll"], False),
                                      (["--thumbnail", "-s", "48", "groups.dll", "out.png"], False),
                                      (["--extract", "--format", "original", "-o", "g.ico", "groups.dll"], False),
                                      (["--extract", "--format", "original", "--all", "-o", "all/", "groups.icl",
                                        "two.ico"], False),
                                      (["--extract", "--format", "png", "-o", "p.png", "two.ico", "groups.exe"],
                                       False),
                                      (["--extract", "two.ico", "a.txt"], True),
                                      (["--list", "a.txt"], True), (["--version"], True)):
            with self.subTest(arguments=arguments):
                # A sanitizer build's leak check cannot run under a tracer; leaks are looked for by the other tests.
                traced = run("env", ["ASAN_OPTIONS=" + ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                                               "detect_leaks=0"])),
                                     "strace", "-f", "-qq", "-e", "trace=execve,openat,seccomp", "--", PROGRAM,
                                     *arguments],
                             self.fixtures.name, text=True)
                self.assertEqual(traced.returncode, 0, traced.stderr[-2000:])
                started = [path for path in re.findall(r'execve\("([^"]+)"', traced.stderr)
                           if os.path.basename(path) in (os.path.basename(PROGRAM), "icon-extractor-qt")]
                qt_libraries = re.findall(r'openat\([^)]*libQt6\w*', traced.stderr)
                if hands_over:
                    self.assertEqual([os.path.basename(p) for p in started],
                                     [os.path.basename(PROGRAM), "icon-extractor-qt"])
                    self.assertTrue(qt_libraries)
                else:
                    self.assertEqual(len(started), 1, started)
                    self.assertEqual(qt_libraries, [])
                    # The file is read by a process that confined itself first (its seccomp filter in place).
                    self.assertRegex(traced.stderr, r"seccomp\(SECCOMP_SET_MODE_FILTER, [^)]*\{len=\d+.*\) = 0")

    def test_a_missing_program_with_qt_is_reported(self):
        with tempfile.TemporaryDirectory() as alone:
            front = os.path.join(alone, "icon-extractor")
            shutil.copy(PROGRAM, front)
            answered = run(front, ["--list", "groups.dll"], self.fixtures.name)
            self.assertEqual(answered.returncode, 0)
            refused = run(front, ["--list", "a.txt"], self.fixtures.name, text=True)
            self.assertEqual(refused.returncode, 1)
            self.assertIn("icon-extractor: cannot start icon-extractor-qt", refused.stderr)


if __name__ == "__main__":
    FIXTURE_WRITER = os.path.abspath(sys.argv.pop(2))
    cli_support.run_unittests(sys.modules[__name__])
