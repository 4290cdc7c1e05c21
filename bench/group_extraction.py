#!/usr/bin/python3
"""Groups a file holds, listed and extracted, beside their references in the same run.

1. `icon-extractor --list` of a library of 184 icon groups (six frames each, linked here by MinGW windres as a
   system library's icons would be): the whole process, warm, the minimum of many runs; beside `wrestool -l` on
   the same file and `/bin/true` (the cost of starting any process). Target: under 5 ms.
2. `icon-extractor --extract --format original` of that library's first group, one file: the whole process, beside
   `wrestool -x --type=14 --name=N` writing the same group. Target: at most 1.0 times wrestool.
3. `icon-extractor --extract --all --format original` over a folder of such libraries (different group counts):
   icon groups a second, beside `wrestool -x --type=14` (icoutils) run once per file on the same folder into a
   scratch folder. The program writes each file durably (flushed before its rename); wrestool does not flush.
   Target: at least 5 times wrestool's rate. Minimum of a few runs each.
Wall times on a shared machine are noisy: minimums are reported, and the processor time of the best run; beside
them, where valgrind is installed, instructions counted by callgrind (the same on a busy machine as on an idle
one): the whole process, dynamic loading included, and the process floor (`icon-extractor --version`).
Nothing here passes or fails; the numbers are printed for the reader.
"""

import argparse
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

LIST_TARGET_MS = 5.0
EXTRACT_TARGET_RATIO = 5.0
ONE_FILE_TARGET_RATIO = 1.0
LIBRARY_GROUPS = (184, 250, 120, 90, 60, 30, 10, 5)


def timed(command, cwd=None, repeat=1, before=None):
    """Minimum wall seconds over `repeat` runs, and the processor seconds of that run."""
    best = None
    for _ in range(repeat):
        if before:
            before()
        start_usage = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wall = time.perf_counter() - start
        end_usage = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (end_usage.ru_utime - start_usage.ru_utime) + (end_usage.ru_stime - start_usage.ru_stime)
        if best is None or wall < best[0]:
            best = (wall, cpu)
    return best


def instructions(command, cwd=None):
    """Instructions the whole command executes (all its threads, and the children it forks to read files),
    counted by callgrind; None without valgrind, or when the command fails under it (a confined child cannot install
    its seccomp filter under valgrind, which makes system calls of its own)."""
    if not shutil.which("valgrind"):
        return None
    with tempfile.TemporaryDirectory(prefix="group-bench-cg-") as scratch:
        result = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={scratch}/out.%p", *command],
                                cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if result.returncode != 0:
            return None
        total = 0
        for name in os.listdir(scratch):
            with open(os.path.join(scratch, name)) as counts:
                total += sum(int(line.split()[1]) for line in counts if line.startswith("summary:"))
    return total or None


def millions(count):
    return "n/a" if count is None else f"{count / 1e6:.1f} M"


def make_library(writer, groups, path):
    subprocess.run([writer, "--many", str(groups), path], check=True)


def bench_list(program, library, repeat):
    env_program = [program, "--list", library]
    subprocess.run(env_program, check=True, stdout=subprocess.DEVNULL)  # warm
    ours = timed(env_program, repeat=repeat)
    theirs = timed(["wrestool", "-l", library], repeat=repeat)
    floor = timed(["/bin/true"], repeat=repeat)
    counts = [instructions(command) for command in
              (env_program, ["wrestool", "-l", library], [qt_program(program), "--version"])]
    print(f"--list of a 184-group library, whole process, warm, minimum of {repeat} runs; callgrind instructions:")
    print(f"  icon-extractor --list  {ours[0] * 1000:7.2f} ms  {millions(counts[0]):>9}   (target < {LIST_TARGET_MS:.0f} ms)")
    print(f"  wrestool -l            {theirs[0] * 1000:7.2f} ms  {millions(counts[1]):>9}")
    print(f"  icon-extractor-qt --version     {millions(counts[2]):>18}   (loading the program with Qt, which the "
          "command's front does not)")
    print(f"  /bin/true              {floor[0] * 1000:7.2f} ms   (starting any process)")


def qt_program(program):
    return os.path.join(os.path.dirname(program), "icon-extractor-qt")


def bench_extract_one(program, library, repeat):
    listed = json.loads(subprocess.run([program, "--list", "--json", library], check=True, capture_output=True,
                                       text=True).stdout)
    first = listed["groups"][0]
    name = str(first["id"]) if "id" in first else first["name"]
    with tempfile.TemporaryDirectory(prefix="group-bench-one-") as out:
        ours = timed([program, "--extract", "--format", "original", "-o", os.path.join(out, "ours.ico"), library],
                     repeat=repeat)
        theirs = timed(["wrestool", "-x", "--type=14", f"--name={name}", "-o", os.path.join(out, "theirs.ico"),
                        library], repeat=repeat)
        with_qt = timed([qt_program(program), "--extract", "--format", "original", "-o",
                         os.path.join(out, "qt.ico"), library], repeat=repeat)
    print(f"--extract --format original of one group of that library, whole process, minimum of {repeat} runs:")
    print(f"  icon-extractor            {ours[0] * 1000:7.2f} ms  (the output flushed)")
    print(f"  wrestool -x --name={name:<6} {theirs[0] * 1000:7.2f} ms")
    print(f"  icon-extractor-qt         {with_qt[0] * 1000:7.2f} ms  (the same with Qt loaded)")
    print(f"  ratio                     {ours[0] / theirs[0]:7.2f} x  (target <= {ONE_FILE_TARGET_RATIO:.1f} x)")


def bench_extract(program, folder, repeat):
    libraries = sorted(os.path.join(folder, name) for name in os.listdir(folder) if name.endswith(".dll"))
    groups = sum(LIBRARY_GROUPS)
    out = tempfile.mkdtemp(prefix="group-bench-out-")
    try:
        def clear():
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)

        ours = timed([program, "--extract", "--all", "--format", "original", "-q", "-o", out, *libraries],
                     repeat=repeat, before=clear)
        made = len(os.listdir(out))

        def wrestool_each():
            for library in libraries:
                subprocess.run(["wrestool", "-x", "--type=14", "-o", out, library], check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        best = None
        for _ in range(repeat):
            clear()
            start_usage = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.perf_counter()
            wrestool_each()
            wall = time.perf_counter() - start
            end_usage = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu = (end_usage.ru_utime - start_usage.ru_utime) + (end_usage.ru_stime - start_usage.ru_stime)
            if best is None or wall < best[0]:
                best = (wall, cpu)
        theirs_made = len(os.listdir(out))
        clear()
        ours_count = instructions([program, "--extract", "--all", "--format", "original", "-q", "--jobs", "1", "-o",
                                   out, *libraries])
        theirs_count = 0
        for library in libraries:
            clear()
            count = instructions(["wrestool", "-x", "--type=14", "-o", out, library])
            theirs_count = None if count is None or theirs_count is None else theirs_count + count
    finally:
        shutil.rmtree(out, ignore_errors=True)
    print(f"--all --format original over {len(libraries)} libraries, {groups} icon groups, minimum of {repeat} runs:")
    print(f"  icon-extractor  {groups / ours[0]:9.0f} groups/s  ({ours[0] * 1000:.0f} ms, {ours[1] * 1000:.0f} ms "
          f"processor, {made} files, each flushed)")
    print(f"  wrestool -x     {groups / best[0]:9.0f} groups/s  ({best[0] * 1000:.0f} ms, {best[1] * 1000:.0f} ms "
          f"processor, {theirs_made} files, once per file)")
    print(f"  ratio           {best[0] / ours[0]:9.1f} x  (target >= {EXTRACT_TARGET_RATIO:.0f} x)")
    if ours_count and theirs_count:
        print(f"  instructions    {millions(ours_count)} (--jobs 1) beside {millions(theirs_count)}: "
              f"{theirs_count / ours_count:.1f} x fewer")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("program")
    parser.add_argument("fixture_writer")
    parser.add_argument("--repeat", type=int, default=30)
    arguments = parser.parse_args()
    program = os.path.abspath(arguments.program)
    with tempfile.TemporaryDirectory(prefix="group-bench-") as work:
        folder = os.path.join(work, "libraries")
        os.makedirs(folder)
        for groups in LIBRARY_GROUPS:
            make_library(arguments.fixture_writer, groups, os.path.join(folder, f"library{groups}.dll"))
        bench_list(program, os.path.join(folder, "library184.dll"), arguments.repeat)
        bench_extract_one(program, os.path.join(folder, "library184.dll"), arguments.repeat)
        bench_extract(program, folder, max(3, arguments.repeat // 10))
    return 0


if __name__ == "__main__":
    sys.exit(main())
