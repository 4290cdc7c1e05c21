"""Runs of many files: a parallel run writes and reports exactly what a serial run does; a run stopped by SIGINT or
SIGTERM leaves whole icons only and no temporary file; on a terminal a progress line is drawn and wiped."""

import os
import pty
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import cli_support

PROGRAM = None


def make_mixed_inputs(folder, count):
    """`count` assorted inputs in a few folders, with names repeated across them; returns their relative paths."""
    kinds = (
        ("notes{}.txt", lambda i: f"note {i}\n"),
        ("main{}.cpp", lambda i: "int main() { return %d; }\n" % i),
        ("page{}.html", lambda i: "<!DOCTYPE html><html><body>%d</body></html>\n" % i),
        ("picture{}.png", lambda i: cli_support.png_bytes(8 + i % 24)),
        ("script{}.sh", lambda i: "#!/bin/sh\necho %d\n" % i),
    )
    paths = []
    for i in range(count):
        pattern, content = kinds[i % len(kinds)]
        subfolder = f"set{i % 3}"
        name = pattern.format(i // 15)  # the same names recur in the three folders
        if i % 25 == 24:
            path = os.path.join(subfolder, f"folder{i}")
            os.makedirs(os.path.join(folder, path), exist_ok=True)
        else:
            path = os.path.join(subfolder, name)
            if os.path.exists(os.path.join(folder, path)):
                path = os.path.join(subfolder, f"{i}-{name}")
            cli_support.write(os.path.join(folder, path), content(i))
        paths.append(path)
    return paths


def snapshot(folder):
    result = {}
    for name in cli_support.files_under(folder):
        with open(os.path.join(folder, name), "rb") as file:
            result[name] = file.read()
    return result


class ExtractBatch(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.folder = scratch.name

    def test_parallel_run_equals_serial_run(self):
        inputs = make_mixed_inputs(self.folder, 300) + ["missing.txt"]
        for form in ("ico", "ico32"):
            with self.subTest(format=form):
                runs = {}
                for jobs in ("1", "8"):
                    out = f"{form}-jobs{jobs}"
                    result = cli_support.extract(PROGRAM, ["--verbose", "--format", form, "--jobs", jobs, "-o", out,
                                                           *inputs], self.folder)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    runs[jobs] = (result.stdout.replace(out, "OUT"), result.stderr,
                                  snapshot(os.path.join(self.folder, out)))
                serial, parallel = runs["1"], runs["8"]
                self.assertEqual(len(serial[2]), 300)
                self.assertEqual(sorted(parallel[2]), sorted(serial[2]))
                for name, content in serial[2].items():
                    self.assertEqual(parallel[2][name], content, name)
                self.assertEqual(parallel[0], serial[0])  # the same lines, in command-line order
                self.assertEqual(parallel[1], serial[1])
                self.assertIn("missing.txt: No such file or directory", serial[1])

    def interrupt(self, which):
        folder = os.path.join(self.folder, which.name)
        inputs = []
        for i in range(6000):
            name = os.path.join("in", f"file{i}.txt")
            cli_support.write(os.path.join(folder, name), f"{i}\n")
            inputs.append(name)
        out = os.path.join(folder, "out")
        process = subprocess.Popen([PROGRAM, "--extract", "-o", "out", *inputs], cwd=folder,
                                   env=cli_support.headless_environment(), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and process.poll() is None:
            if os.path.isdir(out) and len(os.listdir(out)) >= 20:
                break
            time.sleep(0.005)
        process.send_signal(which)
        stdout, stderr = process.communicate(timeout=60)
        return process.returncode, stdout, stderr, out, len(inputs)

    def test_interrupted_run_leaves_whole_files_only(self):
        for which, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
            with self.subTest(signal=which.name):
                returncode, _, stderr, out, total = self.interrupt(which)
                self.assertEqual(returncode, status, stderr)
                self.assertIn("interrupted;", stderr)
                names = os.listdir(out)
                self.assertLess(len(names), total, "the run ended before the signal came")
                self.assertEqual([name for name in names if name.startswith(".") or name.endswith(".tmp")], [])
                for name in names:
                    self.assertTrue(name.endswith(".txt.ico"), name)
                    self.assertEqual(os.path.getsize(os.path.join(out, name)), cli_support.ICON_FILE_SIZE, name)
                written = int(stderr.split("interrupted; ")[1].split(" of ")[0])
                self.assertEqual(written, len(names))

    def test_progress_line_on_a_terminal(self):
        inputs = make_mixed_inputs(self.folder, 40)
        controller, terminal = pty.openpty()
        try:
            process = subprocess.Popen([PROGRAM, "--extract", "-o", "out", *inputs], cwd=self.folder,
                                       env=cli_support.headless_environment(), stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=terminal)
            os.close(terminal)
            shown = b""
            while True:
                try:
                    chunk = os.read(controller, 4096)
                except OSError:  # the terminal's other end is closed
                    break
                if not chunk:
                    break
                shown += chunk
            self.assertEqual(process.wait(timeout=60), 0)
        finally:
            os.close(controller)
        text = shown.decode()
        self.assertIn("/40 files", text)
        self.assertTrue(text.startswith("\r["), text)
        self.assertTrue(text.endswith("\r\x1b[K"), "the line is wiped at the end: " + repr(text[-40:]))


if __name__ == "__main__":
    cli_support.run_unittests(sys.modules[__name__])
