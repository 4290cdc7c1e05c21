#!/usr/bin/python3
"""Throughput and memory of `icon-extractor --extract` over a generated folder of mixed files, beside its
reference in the same run: `icotool -c` started once per file on prepared PNGs (the fastest peer per file).

Both run on two processors (the program with --jobs 2, icotool as two streams of one process per file), writing
to the same disk. The figures: files a second and processor time for each, and the program's peak resident memory
for 1 000 and for 10 000 files. Memory is flat apart from what the naming rule keeps per input (its name and
output name, well under a kilobyte) and the icon layer's cache of drawn icons, which is bounded in bytes. Every
file the program writes is on disk before its rename: the files written while one flush runs wait for the next,
which flushes their filesystem once for all of them (syncfs), so a slow disk makes the groups larger rather than
the run slower; icotool flushes nothing. Nothing here is a pass or fail; the numbers are printed for the reader.
"""

import argparse
import io
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

TARGET_FILES_PER_SECOND = 2000
PROCESSORS = 2

DESKTOP_ENTRY = """[Desktop Entry]
Type=Application
Name=Tool {0}
Exec=tool{0}
Icon={1}
"""
LAUNCHER_ICONS = ("accessories-calculator", "utilities-terminal", "text-editor", "system-file-manager")


def png(side, colour):
    from PIL import Image
    buffer = io.BytesIO()
    Image.new("RGBA", (side, side), colour).save(buffer, "PNG")
    return buffer.getvalue()


def icon_file(sides, colour):
    from PIL import Image
    buffer = io.BytesIO()
    Image.new("RGBA", (max(sides), max(sides)), colour).save(buffer, "ICO", sizes=[(s, s) for s in sides])
    return buffer.getvalue()


def windows_program(work, icon):
    """A small PE32+ program whose only resource is `icon`, linked by the MinGW binutils (no compiler needed)."""
    folder = os.path.join(work, "program")
    os.makedirs(folder)
    with open(os.path.join(folder, "app.ico"), "wb") as file:
        file.write(icon)
    with open(os.path.join(folder, "app.rc"), "w") as file:
        file.write('1 ICON "app.ico"\n')
    subprocess.run(["x86_64-w64-mingw32-windres", "--preprocessor=cat", "-O", "coff", "-o", "app.o", "app.rc"],
                   cwd=folder, check=True)
    subprocess.run(["x86_64-w64-mingw32-ld", "--subsystem", "windows", "-e", "0", "-o", "app.exe", "app.o"],
                   cwd=folder, check=True)
    with open(os.path.join(folder, "app.exe"), "rb") as file:
        return file.read()


def make_mixed_files(work, count):
    """`count` inputs of every kind, spread over folders of 500: text, source, pictures, launchers, icon and cursor
    files, Windows programs and folders. Returns their paths."""
    icons = [icon_file([16, 32, 48], (40 * i, 90, 200 - 30 * i, 255)) for i in range(4)]
    kinds = [
        (".txt", [b"plain text %d\n" % i for i in range(4)]),
        (".md", [b"# Heading %d\n" % i for i in range(4)]),
        (".cpp", [b"int main() { return %d; }\n" % i for i in range(4)]),
        (".html", [b"<!DOCTYPE html><html><body>%d</body></html>\n" % i for i in range(4)]),
        (".png", [png(16 + 16 * i, (200, 40 * i, 90, 255)) for i in range(4)]),
        (".desktop", [DESKTOP_ENTRY.format(i, name).encode() for i, name in enumerate(LAUNCHER_ICONS)]),
        (".ico", icons),
        (".exe", [windows_program(work, icons[0])]),
        ("/", None),  # a folder
    ]
    root = os.path.join(work, "mixed")
    paths = []
    for index in range(count):
        folder = os.path.join(root, f"part{index // 500:03d}")
        os.makedirs(folder, exist_ok=True)
        suffix, contents = kinds[index % len(kinds)]
        if contents is None:
            path = os.path.join(folder, f"folder{index}")
            os.mkdir(path)
        else:
            path = os.path.join(folder, f"file{index}{suffix}")
            with open(path, "wb") as file:
                file.write(contents[index % len(contents)])
        paths.append(path)
    return paths


def on_two_processors():
    available = sorted(os.sched_getaffinity(0))
    os.sched_setaffinity(0, available[:PROCESSORS])


def timed(command, cwd, env):
    """Runs `command` on two processors; returns (seconds, peak resident memory in MiB, exit status, processor
    seconds)."""
    start = time.monotonic()
    process = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               preexec_fn=on_two_processors)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.monotonic() - start
    return seconds, usage.ru_maxrss / 1024, os.waitstatus_to_exitcode(status), usage.ru_utime + usage.ru_stime


def extract(program, paths, work, name):
    out = os.path.join(work, name)
    headless = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
    seconds, memory, status, processor = timed(
        [program, "--extract", "--quiet", "--jobs", str(PROCESSORS), "-o", out, *paths], work, headless)
    written = len(os.listdir(out))
    shutil.rmtree(out)
    return seconds, memory, status, written, processor


def icotool_per_file(work, count):
    """`icotool -c` once per file on prepared 32x32 PNGs, in two streams of shell commands."""
    pngs = os.path.join(work, "prepared")
    out = os.path.join(work, "icotool-out")
    os.makedirs(pngs)
    os.makedirs(out)
    pictures = [png(32, (30 * i, 120, 200, 255)) for i in range(4)]
    for index in range(count):
        with open(os.path.join(pngs, f"{index}.png"), "wb") as file:
            file.write(pictures[index % len(pictures)])
    scripts = []
    for stream in range(PROCESSORS):
        script = os.path.join(work, f"icotool{stream}.sh")
        with open(script, "w") as file:
            for index in range(stream, count, PROCESSORS):
                file.write(f"icotool -c -o {out}/{index}.ico {pngs}/{index}.png\n")
        scripts.append(script)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    streams = [subprocess.Popen(["sh", "-e", script], preexec_fn=on_two_processors) for script in scripts]
    statuses = [stream.wait() for stream in streams]
    seconds = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    processor = (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)
    written = len(os.listdir(out))
    return seconds, max(statuses), written, processor


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("program", help="the icon-extractor executable")
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--small", type=int, default=1000, help="the smaller run, for the memory comparison")
    parser.add_argument("--work", help="folder for the generated files (default: a temporary folder)")
    arguments = parser.parse_args()
    program = os.path.abspath(arguments.program)

    with tempfile.TemporaryDirectory(dir=arguments.work and os.path.abspath(arguments.work)) as work:
        paths = make_mixed_files(work, arguments.files)
        extract(program, paths[:50], work, "warm-up")  # icon theme and program files into the page cache
        small = extract(program, paths[:arguments.small], work, "small")
        large = extract(program, paths, work, "large")
        reference = icotool_per_file(work, arguments.files)

    rate = arguments.files / large[0]
    reference_rate = arguments.files / reference[0]
    print(f"extract --format ico, {arguments.files} mixed files, --jobs {PROCESSORS} on {PROCESSORS} processors:")
    print(f"  {large[0]:.2f} s, {rate:.0f} files/s (target {TARGET_FILES_PER_SECOND}: "
          f"{'met' if rate >= TARGET_FILES_PER_SECOND else 'NOT met'}), exit {large[2]}, {large[3]} files written, "
          f"{large[4]:.2f} processor seconds")
    print(f"  peak resident memory {large[1]:.1f} MiB; with {arguments.small} files "
          f"{small[1]:.1f} MiB ({arguments.small / small[0]:.0f} files/s): "
          f"{large[1] - small[1]:+.1f} MiB for {arguments.files - arguments.small} more files")
    print(f"reference: icotool -c once per file, {arguments.files} prepared 32x32 PNGs, {PROCESSORS} streams:")
    print(f"  {reference[0]:.2f} s, {reference_rate:.0f} files/s, exit {reference[1]}, {reference[2]} files written, "
          f"{reference[3]:.2f} processor seconds")
    print(f"load average while measuring: {os.getloadavg()[0]:.1f} (other work on the machine slows both alike)")
    print(f"ratio: extract is {rate / reference_rate:.1f} x the reference")
    return 0 if large[2] == 0 and reference[1] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
