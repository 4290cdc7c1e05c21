"""Runs of many files: a parallel run writes and reports exactly what a serial run does; a run stopped by SIGINT or
SIGTERM leaves whole icons only and no temporary file; on a terminal a progress line is drawn and wiped."""

import os
import pty
import re
import shutil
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


COMPLETE = re.compile(r"^(\d+) +(\w+)\((.*)\) += (-?\d+)")
UNFINISHED = re.compile(r"^(\d+) +(\w+)\((.*) <unfinished \.\.\.>$")
RESUMED = re.compile(r"^(\d+) +<\.\.\. (\w+) resumed>(.*)\) += (-?\d+)")


def traced_calls(lines):
    """The calls of an `strace -f` log as (name, arguments, result, start, end): start and end are the numbers of
    the lines where the call began and returned, so that calls of different threads can be ordered. In the order
    in which they took effect: a call when it returned, but a close when it began (another thread's open may get
    the same descriptor before the close is shown as returned)."""
    calls = []
    pending = {}
    for number, line in enumerate(lines):
        if match := COMPLETE.match(line):
            calls.append((match[2], match[3], int(match[4]), number, number))
        elif match := UNFINISHED.match(line):
            pending[match[1]] = (match[2], match[3], number)
        elif match := RESUMED.match(line):
            name, arguments, start = pending.pop(match[1])
            calls.append((name, arguments + match[3], int(match[4]), start, number))
    return sorted(calls, key=lambda call: call[3] if call[0] == "close" else call[4])


def check_flushed_before_renamed(test, lines):
    """Checks that each temporary output file is flushed after its last write and before it is linked and renamed.
    Returns the number of renames and whether a folder was flushed after the last of them."""
    written = {}    # descriptor of an unnamed output file: line where its last write returned
    flushed = set()  # such descriptors flushed since
    folders = set()
    named = {}      # temporary name: descriptor
    renames, last_rename, last_folder_flush = 0, -1, -1
    for name, arguments, result, start, end in traced_calls(lines):
        descriptor = arguments.split(",")[0]
        if name == "openat" and "O_TMPFILE" in arguments and result >= 0:
            written[str(result)] = None
            flushed.discard(str(result))
        elif name == "openat" and "O_DIRECTORY" in arguments and result >= 0:
            folders.add(str(result))
        elif name == "write" and descriptor in written:
            written[descriptor] = end
            flushed.discard(descriptor)
        elif name == "fsync" and result == 0 and descriptor in written:
            flushed.add(descriptor)
        elif name == "fsync" and result == 0 and descriptor in folders:
            last_folder_flush = end
        elif name == "syncfs" and result == 0:
            flushed.update(d for d, at in written.items() if at is not None and at < start)
        elif name == "linkat" and "/proc/self/fd/" in arguments and result == 0:
            source = arguments.split("/proc/self/fd/")[1].split('"')[0]
            test.assertIn(source, flushed, f"line {start + 1}: named before its bytes were flushed")
            named[arguments.split('"')[3]] = source
        elif name in ("rename", "renameat", "renameat2") and result == 0:
            temporary = arguments.split('"')[1]
            test.assertIn(named.get(temporary), flushed, f"line {start + 1}: renamed before it was flushed")
            renames += 1
            last_rename = end
        elif name == "close":
            written.pop(descriptor, None)
            flushed.discard(descriptor)
            folders.discard(descriptor)
    return renames, last_folder_flush > last_rename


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

    def test_outputs_are_on_disk_before_their_rename(self):
        """Traced with strace: no output gets a name, let alone its own, before its bytes were flushed (by fsync of
        the file or syncfs after its write), and the folder is flushed after the last rename."""
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        inputs = make_mixed_inputs(self.folder, 200)
        trace = os.path.join(self.folder, "trace")
        result = subprocess.run(["strace", "-f", "-qq", "-s", "0", "-o", trace,
                                 "-e", "trace=openat,write,fsync,syncfs,linkat,rename,renameat,renameat2,close",
                                 PROGRAM, "--extract", "-o", "out", *inputs], cwd=self.folder,
                                env=cli_support.headless_environment(), stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=cli_support.RUN_TIMEOUT_SECONDS)
        if result.returncode != 0 and "ptrace" in result.stderr.lower():
            self.skipTest("tracing is not allowed here: " + result.stderr.strip())
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(trace) as file:
            renames, flushed_after_last = check_flushed_before_renamed(self, file.read().splitlines())
        self.assertEqual(renames, len(inputs))
        self.assertTrue(flushed_after_last, "the folder is not flushed after the last rename")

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
