"""Builds the Debian package with CPack, unpacks it into a scratch root and starts the program from there.

This is what a user gets from `apt install ./<package>.deb`: the control fields, the file list, an installed tree
that desktops understand, and an executable that runs against the system's Qt and shows its main window.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source folder clean of __pycache__
import install_tree  # noqa: E402
from install_tree import TreeError, expect

# Each entry is one group of alternatives that Depends must hold, exactly as written.
REQUIRED_DEPENDS = (
    {"libqt6core6"},
    {"libqt6gui6"},
    {"libqt6widgets6"},
    {"libqt6svg6"},
    {"libsquashfs1"},
    {"libmsi0"},
    {"qt6-qpa-plugins"},
    {"shared-mime-info"},
    {"breeze-icon-theme", "adwaita-icon-theme"},
    {"hicolor-icon-theme"},
    {"fonts-dejavu-core"},
    # Found by dpkg-shlibdeps: their presence shows that it ran.
    {"libc6"},
    {"libstdc++6"},
)

WINDOW_WAIT_SECONDS = 60


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs).stdout


def build_package(cpack_config, work):
    output = work / "cpack"
    run([os.environ.get("CPACK_COMMAND", "cpack"), "-G", "DEB", "--config", str(cpack_config), "-B", str(output)])
    packages = sorted(output.glob("*.deb"))
    expect(len(packages) == 1, f"cpack made {len(packages)} .deb files in {output}: {packages}")
    return packages[0]


def control_field(package, name):
    return run(["dpkg-deb", "-f", str(package), name]).strip()


def depends_groups(depends):
    """'a (>= 1), b | c' -> [{'a'}, {'b', 'c'}]"""
    groups = []
    for group in depends.split(","):
        names = {re.sub(r"\s*\(.*\)\s*|:any", "", alternative).strip() for alternative in group.split("|")}
        groups.append(names)
    return groups


def is_installed_here(name):
    result = subprocess.run(["dpkg-query", "-W", "-f=${Status}", name], capture_output=True, text=True)
    return result.returncode == 0 and result.stdout.endswith("installed")


def check_control(package, expected):
    fields = {
        "Package": expected.package,
        "Version": expected.version,
        "Section": "graphics",
        "Architecture": run(["dpkg", "--print-architecture"]).strip(),
        "Homepage": expected.site_address,
    }
    for name, value in fields.items():
        expect(control_field(package, name) == value, f"{package.name}: {name} is {control_field(package, name)!r}")
    expect(re.fullmatch(r".+ <[^@>\s]+@[^>\s]+>", control_field(package, "Maintainer")),
           f"{package.name}: Maintainer {control_field(package, 'Maintainer')!r} is not 'Name <address>'")
    description = control_field(package, "Description").splitlines()
    expect(len(description) >= 2 and description[0].strip(), f"{package.name}: Description lacks synopsis or body")

    depends = control_field(package, "Depends")
    groups = depends_groups(depends)
    for required in REQUIRED_DEPENDS:
        expect(required in groups, f"{package.name}: Depends lacks {' | '.join(sorted(required))}: {depends}")
    # A misspelt name would make the package uninstallable; this machine has every dependency of the program.
    for group in groups:
        expect(any(is_installed_here(name) for name in group), f"{package.name}: no package of {group} is installed")
    recommends = control_field(package, "Recommends")
    expect({"qt6-translations-l10n"} in depends_groups(recommends),
           f"{package.name}: Recommends lacks Qt's translations: {recommends!r}")
    return depends


def check_policy(package):
    """lintian holds the package to Debian policy: permissions, compressed docs, copyright, changelog, manual page."""
    result = subprocess.run(["lintian", "--fail-on", "error,warning", "--no-tag-display-limit", str(package)],
                            capture_output=True, text=True)
    expect(result.returncode == 0, f"{package.name}: lintian finds problems:\n{result.stdout}{result.stderr}")


def check_package_files(package, expected):
    listing = run(["dpkg-deb", "-c", str(package)]).splitlines()
    files = {line.split()[-1].removeprefix("./") for line in listing if line.startswith("-")}
    install_tree.check_file_list(files, expected)
    for line in listing:
        mode, owner = line.split()[:2]
        expect(owner == "root/root", f"{package.name}: owned by {owner}: {line}")
        if line.endswith(f"/bin/{install_tree.EXECUTABLE}") or line.endswith(f"/{install_tree.thumbnailer(expected)}") \
                or line.endswith(f"/{install_tree.qt_program(expected)}"):
            expect(mode == "-rwxr-xr-x", f"{package.name}: executable has mode {mode}")
        elif mode.startswith("-"):
            expect(mode == "-rw-r--r--", f"{package.name}: data file has mode {mode}: {line}")


def check_links_to_system(program):
    dynamic = run(["readelf", "-d", str(program)])
    expect(not re.search(r"\((RPATH|RUNPATH)\)", dynamic), f"{program}: carries a library search path:\n{dynamic}")
    libraries = run(["ldd", str(program)], env=without_build_paths())
    expect("not found" not in libraries, f"{program}: unresolved libraries:\n{libraries}")
    for line in libraries.splitlines():
        if "libQt6" in line:
            expect(re.search(r"=> /(usr/)?lib/", line), f"{program}: Qt not from the system: {line.strip()}")


def without_build_paths():
    env = {k: v for k, v in os.environ.items() if k not in ("LD_LIBRARY_PATH", "QT_PLUGIN_PATH", "QML2_IMPORT_PATH")}
    env["QT_QPA_PLATFORM"] = "xcb"
    return env


def window_of(pid, title):
    """The id of a visible window with exactly this title that belongs to process pid, or None."""
    pattern = "^" + re.sub(r"([][.^$*+?(){}|\\])", r"\\\1", title) + "$"  # POSIX extended regex
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern], capture_output=True, text=True)
    for window in found.stdout.split():
        owner = subprocess.run(["xdotool", "getwindowpid", window], capture_output=True, text=True)
        if owner.stdout.strip() == str(pid):
            return window
    return None


def check_starts(program, title, work):
    expect(os.environ.get("DISPLAY"), "no DISPLAY: run the tests under an X server (scripts/with-xvfb.sh)")
    log = work / "program.log"
    with open(log, "w") as output:
        process = subprocess.Popen([str(program)], cwd=work, env=without_build_paths(), stdout=output,
                                   stderr=subprocess.STDOUT, start_new_session=True)
    try:
        deadline = time.monotonic() + WINDOW_WAIT_SECONDS
        while time.monotonic() < deadline:
            expect(process.poll() is None,
                   f"{program} ended with status {process.returncode} before showing its window:\n{log.read_text()}")
            window = window_of(process.pid, title)
            if window:
                print(f"{program}: window {window} {title!r} is shown")
                return
            time.sleep(0.2)
        raise TreeError(f"{program}: no window titled {title!r} within {WINDOW_WAIT_SECONDS} s:\n{log.read_text()}")
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGTERM)
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cpack-config", required=True, type=Path)
    parser.add_argument("--work", required=True, type=Path, help="scratch folder, emptied first")
    parser.add_argument("--window-title", required=True)
    install_tree.add_expected_arguments(parser)
    arguments = parser.parse_args()
    expected = install_tree.expected_from(arguments)

    work = arguments.work
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    root = work / "root"
    try:
        package = build_package(arguments.cpack_config, work)
        depends = check_control(package, expected)
        check_package_files(package, expected)
        check_policy(package)
        run(["dpkg-deb", "-x", str(package), str(root)])
        install_tree.check_tree(root, expected)
        program = root / "usr/bin" / install_tree.EXECUTABLE
        check_links_to_system(program)
        check_links_to_system(root / install_tree.carrier_module(expected))
        check_starts(program, arguments.window_title, work)
    except TreeError as error:
        print(f"FAIL: {error}", file=sys.stderr)
        return 1
    except subprocess.CalledProcessError as error:
        command = " ".join(error.cmd)
        print(f"FAIL: {command} exited with {error.returncode}:\n{error.stdout}{error.stderr}", file=sys.stderr)
        return 1
    print(f"{package.name}: {package.stat().st_size} bytes, Depends: {depends}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
