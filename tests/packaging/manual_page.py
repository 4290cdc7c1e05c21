"""The manual page against the program: its OPTIONS section names, mode by mode, the options that the top-level
--help and each mode's own --help name (so neither can drift from the other), and `man --warnings` finds nothing
to complain about in it (skipped where man-db is not installed)."""

import argparse
import re
import shutil
import subprocess
import sys
import unittest

PROGRAM = None
MANUAL = None
SKIPPED = 77  # CTest's SKIP_RETURN_CODE

# The modes as the manual's OPTIONS subsections and the top-level --help head them.
MODES = ("The window", "--extract", "--list", "--icons", "--thumbnail")


def spellings(text):
    """Every option spelling in `text`: "-f", "--format"."""
    return set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*|-[a-z])\b", text))


def manual_options():
    """{mode: the spellings in the tags (.TP) of its OPTIONS subsection}."""
    with open(MANUAL, encoding="utf-8") as file:
        source = file.read()
    options = source[source.index(".SH OPTIONS\n"):]
    options = options[:options.index("\n.SH ", 1)]
    found = {}
    for section in re.split(r"^\.SS ", options, flags=re.M)[1:]:
        heading, _, body = section.partition("\n")
        tags = re.findall(r"^\.TP\n(.*)$", body, flags=re.M)
        found[heading.replace("\\-", "-").strip('"')] = spellings(" ".join(tags).replace("\\-", "-"))
    return found


def help_options():
    """{mode: the spellings in its group of the top-level --help}: each group starts with a line naming the mode."""
    help_text = subprocess.run([PROGRAM, "--help"], capture_output=True, text=True, check=True).stdout
    found = {}
    current = None
    for line in help_text.splitlines():
        heading = next((mode for mode in MODES if line.startswith(mode)), None)
        if heading:
            current = heading
            found[current] = set()
        elif not line.strip():
            current = None
        elif current and line[:24].strip().startswith("-"):
            found[current] |= spellings(line[:24])  # the spelling column; the description starts at column 24
    return found


class ManualPage(unittest.TestCase):
    def test_options_match_the_help(self):
        manual = manual_options()
        overview = help_options()
        self.assertEqual(sorted(manual), sorted(MODES))
        for mode in MODES:
            with self.subTest(mode=mode):
                self.assertEqual(manual[mode], overview[mode], "the manual against the top-level --help")
                if mode == "The window":
                    continue
                own = subprocess.run([PROGRAM, mode, "--help"], capture_output=True, text=True, check=True).stdout
                self.assertLessEqual(manual[mode], spellings(own), f"the manual against {mode} --help")

    def test_man_has_no_warnings(self):
        if not shutil.which("man"):
            self.skipTest("man is not installed")
        checked = subprocess.run(["man", "--warnings", "-l", MANUAL], capture_output=True, text=True,
                                 env={"PATH": "/usr/bin:/bin", "MANWIDTH": "80", "LANG": "C.UTF-8"})
        self.assertEqual(checked.returncode, 0, checked.stderr)
        self.assertEqual(checked.stderr, "")


def main():
    global PROGRAM, MANUAL
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("program")
    parser.add_argument("manual")
    arguments, rest = parser.parse_known_args()
    PROGRAM, MANUAL = arguments.program, arguments.manual
    result = unittest.main(argv=[sys.argv[0], *rest], exit=False).result
    if result.skipped and not result.failures and not result.errors and result.testsRun == len(result.skipped):
        return SKIPPED
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
