"""The installed shell completions. bash's is driven as bash drives it (COMP_WORDS, COMP_CWORD, the function
`complete` names): each mode completes to the options the top-level --help lists for it, --format to its values,
FILE and -o to file names. zsh's and fish's must load without an error, and fish's completes --format too; each
is skipped where its shell is not installed."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import manual_page

STAGE = None
FORMATS = ["bmp", "cur", "ico", "ico32", "original", "png"]
# The mode's first argument in the completion, and its group in the top-level --help.
MODES = {"": "The window", "--extract": "--extract", "--list": "--list", "--icons": "--icons", "--thumbnail": "--thumbnail"}


def installed(path):
    return os.path.join(STAGE, "usr/share", path)


def bash_completions(words, cwd):
    """What bash offers for the last of `words` (the command line so far, the word being completed last)."""
    script = installed("bash-completion/completions/icon-extractor")
    driver = (f'source "{script}"\n'
              'COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 )); COMPREPLY=()\n'
              'function="$(complete -p icon-extractor | sed -E "s/.*-F ([^ ]+).*/\\1/")"\n'
              '"$function" icon-extractor "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"\n'
              'printf "%s\\n" "${COMPREPLY[@]}"\n')
    result = subprocess.run(["bash", "--norc", "--noprofile", "-c", driver, "bash", "icon-extractor", *words],
                            cwd=cwd, capture_output=True, text=True, check=True)
    if result.stderr:
        raise AssertionError(f"bash said: {result.stderr}")
    return sorted(line for line in result.stdout.splitlines() if line)


class ShellCompletion(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.help = manual_page.help_options()
        cls.folder = tempfile.TemporaryDirectory()
        for name in ("report.pdf", "my file.txt", "shell32.dll"):
            open(os.path.join(cls.folder.name, name), "w").close()
        os.mkdir(os.path.join(cls.folder.name, "icons"))

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_bash_completes_each_modes_options(self):
        for mode, group in MODES.items():
            with self.subTest(mode=mode or "window"):
                offered = set(bash_completions([mode, "-"] if mode else ["-"], self.folder.name))
                expected = set(self.help[group]) | ({"--"} if mode else set(MODES) - {""})
                self.assertEqual(offered, expected)

    def test_bash_completes_values_and_files(self):
        folder = self.folder.name
        files = ["icons", "my file.txt", "report.pdf", "shell32.dll"]
        for words, expected in (
                (["--extract", "--format", ""], FORMATS),
                (["--extract", "-f", "ico"], ["ico", "ico32"]),
                (["--extract", "--format=", "p"], ["png"]),
                (["--extract", "-o", ""], files),
                (["--extract", "-o", "out", "r"], ["report.pdf"]),
                (["--list", "--json", "s"], ["shell32.dll"]),
                (["--thumbnail", "-s", "48", "m"], ["my file.txt"]),
                (["--extract", "--", "-"], []),
                ([""], files),
        ):
            with self.subTest(words=words):
                if words[-2:] == ["--format=", "p"]:
                    words = [*words[:-2], "--format", "=", "p"]  # as bash splits the word at "="
                self.assertEqual(bash_completions(words, folder), expected)

    def test_zsh_loads_it(self):
        if not shutil.which("zsh"):
            self.skipTest("zsh is not installed")
        folder = installed("zsh/vendor-completions")
        subprocess.run(["zsh", "-n", os.path.join(folder, "_icon-extractor")], check=True)
        loaded = subprocess.run(
            ["zsh", "-f", "-c", f'fpath=("{folder}" $fpath); autoload -Uz compinit; compinit -u -D; '
                                'print -r -- $_comps[icon-extractor]'],
            capture_output=True, text=True, check=True)
        self.assertEqual((loaded.stdout.strip(), loaded.stderr), ("_icon-extractor", ""))

    def test_fish_loads_it(self):
        if not shutil.which("fish"):
            self.skipTest("fish is not installed")
        script = installed("fish/vendor_completions.d/icon-extractor.fish")
        result = subprocess.run(["fish", "--no-config", "-c",
                                 f'source "{script}"; complete -C "icon-extractor --extract --format "'],
                                capture_output=True, text=True, check=True)
        self.assertEqual(result.stderr, "")
        self.assertEqual(sorted(line.split("\t")[0] for line in result.stdout.splitlines()), FORMATS)


def main():
    global STAGE
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("program")
    parser.add_argument("stage", help="the staged installation, holding usr/")
    arguments, rest = parser.parse_known_args()
    manual_page.PROGRAM = arguments.program
    STAGE = arguments.stage
    result = unittest.main(argv=[sys.argv[0], *rest], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
