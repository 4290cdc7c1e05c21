#!/usr/bin/python3
"""The thumbnailer beside the desktop's own, in the same run: `icon-extractor-thumbnailer -s 256` (what the
thumbnailer entry runs) of a Windows program against `gdk-pixbuf-thumbnailer -s 256` of a 256-pixel PNG (the
cheapest thumbnail a GNOME desktop makes).

1. One file: whole-process wall time, processor time and peak resident memory of each, one process at a time, the
   two alternating, ROUNDS times; medians and the ratio (targets: at most 1.5 times the reference for time and
   memory).
2. A folder: 500 Windows programs and libraries (PE32+, PE32, libraries, icons of 16 to 256 pixels, PNG and DIB
   frames) thumbnailed one process per file, as a file manager does, beside gdk-pixbuf-thumbnailer over 500 PNGs:
   files a second, the two tools alternating in blocks of 50 files, three passes, the median pass.

The machine is shared and noisy: every figure is a median of alternating runs, and processor time (user + system,
from wait4) is printed beside wall time because it is far less disturbed by other work. Every run of either tool
goes through GNU time for its peak memory, which adds the same small cost to both. Nothing here passes or
fails; the numbers are printed for the reader.
"""

import argparse
import io
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "cli"))
from icon_files import Frame, icon_file, link_program  # noqa: E402

REFERENCE = "/usr/bin/gdk-pixbuf-thumbnailer"
ROUNDS = 40
FOLDER_FILES = 500
BLOCK = 50
PASSES = 3
TARGET_RATIO = 1.5


PEAK_FILE = os.path.join(tempfile.gettempdir(), f"thumbnail-speed-peak-{os.getpid()}")


def run_once(command):
    """Wall seconds, processor seconds and peak resident KiB of one process. The peak is GNU time's report: a child
    of this Python process would start its count at the Python's own size, which fork copies before exec."""
    started = time.perf_counter()
    process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", PEAK_FILE, *command], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - started
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"{command} failed with {os.waitstatus_to_exitcode(status)}")
    with open(PEAK_FILE) as file:
        peak = int(file.read().split()[-1])
    return wall, usage.ru_utime + usage.ru_stime, peak


def photo_png(side, seed):
    """A 256-pixel PNG with real content (a gradient with noise), not a flat colour that compresses to nothing."""
    from PIL import Image
    import random
    generator = random.Random(seed)
    picture = Image.new("RGBA", (side, side))
    picture.putdata([((x * 255) // side, (y * 255) // side, generator.randrange(256), 255)
                     for y in range(side) for x in range(side)])
    buffer = io.BytesIO()
    picture.save(buffer, "PNG")
    return buffer.getvalue()


def programs(folder):
    """A few distinct programs and libraries; the folder's 500 files are copies of them under their own names."""
    colours = ((200, 30, 30), (30, 160, 60), (40, 60, 200), (220, 200, 20), (20, 190, 200))
    sets = (
        (Frame(16, 8, colours[0]), Frame(32, 32, colours[1]), Frame(48, 32, colours[2]),
         Frame(256, 32, colours[3], png=True)),
        (Frame(16, 4, colours[1]), Frame(32, 8, colours[2])),
        (Frame(32, 32, colours[2]), Frame(48, 32, colours[3]), Frame(64, 32, colours[4]), Frame(128, 32, colours[0])),
        (Frame(256, 32, colours[4], png=True),),
        (Frame(16, 32, colours[3]), Frame(24, 32, colours[4]), Frame(32, 32, colours[0]), Frame(48, 32, colours[1])),
    )
    made = []
    for index, frames in enumerate(sets):
        for architecture in ("PE32+", "PE32"):
            made.append(link_program(folder, f"p{index}{architecture.replace('+', 'plus')}", frames, architecture))
    return made


def one_file(program, extractor, exe, png, out):
    commands = {
        "ours": [program, "-s", "256", exe, os.path.join(out, "ours.png")],
        "theirs": [REFERENCE, "-s", "256", png, os.path.join(out, "theirs.png")],
    }
    labels = {"ours": "icon-extractor-thumbnailer (program)", "theirs": "gdk-pixbuf-thumbnailer (PNG)"}
    if extractor:  # for the record: the whole program's one-file extraction, which loads all of Qt's libraries
        commands["extract"] = [extractor, "--extract", "--format", "png", "--size", "256", "-o",
                               os.path.join(out, "extract.png"), exe]
        labels["extract"] = "icon-extractor --extract --format png"
    for command in commands.values():  # warm the page cache and the dynamic loader's
        run_once(command)
    results = {name: [] for name in commands}
    for _ in range(ROUNDS):
        for name, command in commands.items():
            results[name].append(run_once(command))
    print(f"One file, 256 pixels, {ROUNDS} alternating runs each, medians:")
    print(f"{'':38}{'wall ms':>10}{'cpu ms':>10}{'peak KiB':>10}")
    medians = {}
    for name, label in labels.items():
        wall, cpu, peak = (statistics.median(run[i] for run in results[name]) for i in range(3))
        medians[name] = (wall, cpu, peak)
        print(f"{label:38}{wall * 1000:10.1f}{cpu * 1000:10.1f}{peak:10.0f}")
    ratio = [medians["ours"][i] / medians["theirs"][i] for i in range(3)]
    print(f"{'thumbnailer / reference (target <= 1.5)':38}{ratio[0]:10.2f}{ratio[1]:10.2f}{ratio[2]:10.2f}")


def folder_run(program, exes, pngs, out):
    ours = [[program, "-s", "256", path, os.path.join(out, f"o{i}.png")] for i, path in enumerate(exes)]
    theirs = [[REFERENCE, "-s", "256", path, os.path.join(out, f"t{i}.png")] for i, path in enumerate(pngs)]
    rates = {"ours": [], "theirs": []}
    for _ in range(PASSES):
        spent = {"ours": 0.0, "theirs": 0.0}
        for start in range(0, FOLDER_FILES, BLOCK):
            for name, commands in (("ours", ours), ("theirs", theirs)):
                began = time.perf_counter()
                for command in commands[start:start + BLOCK]:
                    run_once(command)
                spent[name] += time.perf_counter() - began
        for name in rates:
            rates[name].append(FOLDER_FILES / spent[name])
    print(f"\nA folder of {FOLDER_FILES} files, one process per file, {PASSES} passes alternating in blocks of "
          f"{BLOCK}, median pass:")
    print(f"  icon-extractor-thumbnailer, Windows programs and libraries: {statistics.median(rates['ours']):7.0f} files/s")
    print(f"  gdk-pixbuf-thumbnailer, 256-pixel PNGs:                      {statistics.median(rates['theirs']):7.0f} files/s")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program", help="icon-extractor-thumbnailer")
    parser.add_argument("--extractor", help="icon-extractor, whose one-file --extract is timed beside for the record")
    parser.add_argument("--work", default=tempfile.gettempdir(), help="where the scratch folder is made")
    arguments = parser.parse_args()
    if not os.access(REFERENCE, os.X_OK):
        print(f"thumbnail_speed: {REFERENCE} is not installed (Debian's libgdk-pixbuf2.0-bin); skipped")
        return 0
    work = tempfile.mkdtemp(prefix="thumbnail-speed-", dir=arguments.work)
    try:
        sources = os.path.join(work, "sources")
        out = os.path.join(work, "out")
        os.makedirs(sources)
        os.makedirs(out)
        made = programs(sources)
        pngs = []
        for index in range(5):
            path = os.path.join(sources, f"photo{index}.png")
            with open(path, "wb") as file:
                file.write(photo_png(256, index))
            pngs.append(path)
        extractor = os.path.abspath(arguments.extractor) if arguments.extractor else None
        one_file(os.path.abspath(arguments.program), extractor, made[0], pngs[0], out)
        folder = os.path.join(work, "folder")
        os.makedirs(folder)
        exes, folder_pngs = [], []
        for index in range(FOLDER_FILES):
            exes.append(shutil.copyfile(made[index % len(made)],
                                        os.path.join(folder, f"file{index}.{'dll' if index % 3 == 0 else 'exe'}")))
            folder_pngs.append(shutil.copyfile(pngs[index % len(pngs)], os.path.join(folder, f"picture{index}.png")))
        folder_run(os.path.abspath(arguments.program), exes, folder_pngs, out)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        if os.path.exists(PEAK_FILE):
            os.remove(PEAK_FILE)
    return 0


if __name__ == "__main__":
    sys.exit(main())
