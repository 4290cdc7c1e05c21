"""The executable's command line as a user meets it in a terminal: --version answers with the name, the version,
the copyright and the licence, --help with one line, on standard output, and both exit 0; an unknown option or more than one file prints a usage message on standard error and
exits 2 without opening a window. (One file opens the window on it: the Xvfb tests of the windows cover that.) The program runs on Qt's offscreen platform, so a case that wrongly starts the window never ends and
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

# (arguments, exit status, what standard output holds: "version", "help" or None for nothing)
CASES = (
    (["--version"], 0, "version"),
    (["--help"], 0, "help"),
    (["--bogus"], 2, None),
    (["-v"], 2, None),
    (["first.png", "second.png"], 2, None),
    (["picture.png", "--bogus"], 2, None),
    (["--", "-dash.png", "other.png"], 2, None),
    ([""], 2, None),
    (["--version", "extra"], 2, None),
    (["--help", "--version"], 2, None),
)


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


def judge(case, status, stdout, stderr, version):
    arguments, expected_status, answer = case
    problems = []
    if status != expected_status:
        problems.append(f"exit status {status}, expected {expected_status}")
    if answer is None:
        if stdout:
            problems.append(f"wrote to standard output: {stdout!r}")
        if "usage" not in stderr.lower():
            problems.append(f"no usage message on standard error: {stderr!r}")
        if len(stderr.splitlines()) > 3:
            problems.append(f"usage message is not short: {stderr!r}")
        return problems
    if answer == "help" and (len(stdout.splitlines()) != 1 or not stdout.endswith("\n")):
        problems.append(f"standard output is not one line: {stdout!r}")
    if stderr:
        problems.append(f"wrote to standard error: {stderr!r}")
    if answer == "version":
        problems += judge_version(stdout, version)
    if answer == "help" and not ("--version" in stdout and "--help" in stdout):
        problems.append(f"help does not name --help and --version: {stdout!r}")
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
