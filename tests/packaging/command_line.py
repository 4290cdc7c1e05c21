"""The executable's command line as a user meets it in a terminal: --version answers with the name, the version,
the copyright and the licence, --help with every mode and option, on standard output, and both exit 0; a usage
error (an unknown option, more than one file, ...) says what was wrong, the usage and where help is, on standard
error, and exits 2 without opening a window. (One file opens the window on it: the Xvfb tests of the windows cover that.) The program runs on Qt's offscreen platform, so a case that wrongly starts the window never ends and
fails at the bounded wait instead of going unnoticed; the cases run side by side, so that wait is paid once.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

EXIT_WAIT_SECONDS = 20
LICENSE_HOLDER = None  # from --license-file

# (arguments, exit status, what standard output holds: "version", "help" or "mode help"; or, for a usage error, what
# the first line of standard error says was wrong)
CASES = (
    (["--version"], 0, "version"),
    (["--help"], 0, "help"),
    (["--bogus"], 2, "unknown option '--bogus'"),
    (["-v"], 2, "unknown option '-v'"),
    (["first.png", "second.png"], 2, "the window takes one FILE, got 2"),
    (["picture.png", "--bogus"], 2, "unknown option '--bogus'"),
    (["--", "-dash.png", "other.png"], 2, "the window takes one FILE, got 2"),
    ([""], 2, "the FILE name is empty"),
    (["--version", "extra"], 2, "'--version' takes no other argument"),
    (["--help", "--version"], 2, "'--help' takes no other argument"),
    (["--extract", "--bogus", "a.png"], 2, "unknown option '--bogus'"),
    (["--list"], 2, "no FILE given"),
    (["--thumbnail", "a.png"], 2, None),
    (["--icons"], 2, "no PATH given"),
    (["--icons", "a", "b"], 2, "--icons takes one PATH, got 2"),
    (["--icons", "--bogus", "a"], 2, "unknown option '--bogus'"),
    (["--extract", "--help"], 0, "mode help"),
    (["--list", "--help"], 0, "mode help"),
    (["--thumbnail", "--help"], 0, "mode help"),
    (["--icons", "--help"], 0, "mode help"),
)
MODES = ("--extract", "--list", "--icons", "--thumbnail")


def judge_version(stdout, version):
    """As GNU programs answer: name and version, the copyright line (its holder from LICENSE) and the licence."""
    lines = stdout.splitlines()
    expected = [f"icon-extractor {version}", f"Copyright (C) {LICENSE_HOLDER}",
                "License: MIT <https://opensource.org/licenses/MIT>",
                "This is free software: you are free to change and redistribute it.",
                "There is NO WARRANTY, to the extent permitted by law."]
    if lines != expected or not stdout.endswith("\n"):
        return [f"--version printed {stdout!r}, expected {expected!r}"]
    return []


def judge_help(stdout):
    """Every mode and the manual named, in 80 columns."""
    problems = [f"line wider than 80 columns: {line!r}" for line in stdout.splitlines() if len(line) > 80]
    for text in (*MODES, "--help", "--version", "man icon-extractor"):
        if text not in stdout:
            problems.append(f"--help does not name {text}")
    return problems


def judge_mode_help(mode, stdout):
    """A mode's own help: its usage first, in the words of the others, and 80 columns."""
    problems = [f"line wider than 80 columns: {line!r}" for line in stdout.splitlines() if len(line) > 80]
    if not stdout.startswith(f"usage: icon-extractor {mode} "):
        problems.append(f"{mode} --help does not start with 'usage: icon-extractor {mode} ': {stdout[:60]!r}")
    return problems


def judge(case, status, stdout, stderr, version):
    arguments, expected_status, answer = case
    problems = []
    if status != expected_status:
        problems.append(f"exit status {status}, expected {expected_status}")
    if answer not in ("version", "help", "mode help"):
        # What was wrong, the usage, and where help is: three lines, as GNU programs say it.
        lines = stderr.splitlines()
        if stdout:
            problems.append(f"wrote to standard output: {stdout!r}")
        if answer and (not lines or lines[0] != f"icon-extractor: {answer}"):
            problems.append(f"standard error does not start with 'icon-extractor: {answer}': {stderr!r}")
        if len(lines) != 3 or "usage" not in lines[1].lower() or not lines[2].startswith("Try 'icon-extractor --help'"):
            problems.append(f"not the error, the usage and \"Try 'icon-extractor --help'\": {stderr!r}")
        return problems
    if answer == "help":
        problems += judge_help(stdout)
    if answer == "mode help":
        problems += judge_mode_help(arguments[0], stdout)
    if stderr:
        problems.append(f"wrote to standard error: {stderr!r}")
    if answer == "version":
        problems += judge_version(stdout, version)
    return problems


def run_all(program, version):
    """Starts every case at once and judges each when it ends, or when the shared wait is over."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    with tempfile.TemporaryDirectory() as scratch:
        running = []
        for index, case in enumerate(CASES):
            stdout = open(os.path.join(scratch, f"{index}.out"), "w+")
            stderr = open(os.path.join(scratch, f"{index}.err"), "w+")
            process = subprocess.Popen([program, *case[0]], cwd=scratch, env=env, stdin=subprocess.DEVNULL,
                                       stdout=stdout, stderr=stderr, text=True)
            running.append((case, process, stdout, stderr))

        deadline = time.monotonic() + EXIT_WAIT_SECONDS
        results = []
        for case, process, stdout, stderr in running:
            try:
                process.wait(timeout=max(0.0, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                results.append((case, [f"did not end within {EXIT_WAIT_SECONDS} s (did it open its window?)"]))
                continue
            finally:
                stdout.seek(0)
                stderr.seek(0)
                out, err = stdout.read(), stderr.read()
                stdout.close()
                stderr.close()
            results.append((case, judge(case, process.returncode, out, err, version)))
        return results


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("program")
    parser.add_argument("--version", required=True, help="the version --version must print")
    parser.add_argument("--license-file", required=True, help="LICENSE, whose copyright line --version repeats")
    arguments = parser.parse_args()
    global LICENSE_HOLDER
    with open(arguments.license_file, encoding="utf-8") as license_file:
        LICENSE_HOLDER = next(line for line in license_file.read().splitlines()
                              if line.startswith("Copyright (c) ")).removeprefix("Copyright (c) ")

    failed = 0
    for case, problems in run_all(arguments.program, arguments.version):
        label = " ".join(repr(a) for a in case[0])
        print(f"{'FAIL' if problems else 'ok  '} icon-extractor {label}")
        for problem in problems:
            print(f"       {problem}")
        failed += bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
