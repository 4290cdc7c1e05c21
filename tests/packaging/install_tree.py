"""Checks an installed tree of the program (a DESTDIR staging folder or an unpacked Debian package).

Usable as a module (check_tree) and as a script; every check names the file it looked at, so that a failure says
what a user's desktop would get wrong: a menu entry without icon, a launcher that starts nothing, metadata that a
software centre rejects.
"""

import argparse
import configparser
import os
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree
from dataclasses import dataclass
from pathlib import Path

ICON_SIZES = (16, 32, 48, 256)
EXECUTABLE = "icon-extractor"


def thumbnailer(expected):
    """What the thumbnailer entry runs: the light executable, no command of its own, in the package's folder."""
    return f"usr/libexec/{expected.package}/icon-extractor-thumbnailer"


def qt_program(expected):
    """What the command hands every line it does not answer itself to: the program with Qt, in the same folder."""
    return f"usr/libexec/{expected.package}/icon-extractor-qt"


def carrier_module(expected):
    """What the program with Qt opens when it first reads an X cursor, an AppImage or an installer: beside it."""
    return f"usr/libexec/{expected.package}/icon-extractor-carriers.so"


@dataclass(frozen=True)
class Expected:
    app_id: str
    app_title: str
    version: str
    site_address: str
    package: str
    license_file: Path


class TreeError(AssertionError):
    pass


def expect(condition, message):
    if not condition:
        raise TreeError(message)


def expected_files(expected):
    """Every file the installation must hold, relative to the root; nothing else may be there."""
    files = {
        f"usr/bin/{EXECUTABLE}",
        thumbnailer(expected),
        qt_program(expected),
        carrier_module(expected),
        f"usr/share/applications/{expected.app_id}.desktop",
        f"usr/share/thumbnailers/{expected.app_id}.thumbnailer",
        f"usr/share/metainfo/{expected.app_id}.metainfo.xml",
        f"usr/share/icons/hicolor/scalable/apps/{expected.app_id}.svg",
        f"usr/share/doc/{expected.package}/copyright",
        f"usr/share/doc/{expected.package}/changelog.gz",
        f"usr/share/man/man1/{EXECUTABLE}.1.gz",
        f"usr/share/bash-completion/completions/{EXECUTABLE}",
        f"usr/share/zsh/vendor-completions/_{EXECUTABLE}",
        f"usr/share/fish/vendor_completions.d/{EXECUTABLE}.fish",
    }
    files.update(f"usr/share/icons/hicolor/{n}x{n}/apps/{expected.app_id}.png" for n in ICON_SIZES)
    return files


def files_in(root):
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(str((Path(folder) / name).relative_to(root)))
    return found


def check_file_list(found, expected):
    wanted = expected_files(expected)
    missing = sorted(wanted - found)
    unexpected = sorted(found - wanted)
    expect(not missing, f"missing from the installation: {missing}")
    expect(not unexpected, f"installed but not expected (add them to the test and to README's uninstall): {unexpected}")


def read_desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str  # keys are case-sensitive
    parser.read(path, encoding="utf-8")
    expect(parser.has_section("Desktop Entry"), f"{path}: no [Desktop Entry] group")
    return parser["Desktop Entry"]


def check_desktop_entry(root, expected):
    path = root / f"usr/share/applications/{expected.app_id}.desktop"
    entry = read_desktop_entry(path)
    wanted = {
        "Type": "Application",
        "Name": expected.app_title,
        "Icon": expected.app_id,
        "Terminal": "false",
    }
    for key, value in wanted.items():
        expect(entry.get(key) == value, f"{path}: {key}={entry.get(key)!r}, expected {value!r}")
    for key in ("GenericName", "Comment", "Keywords"):
        expect(entry.get(key, "").strip(), f"{path}: {key} is missing or empty")
    categories = entry.get("Categories", "").split(";")
    expect({"Graphics", "Utility"} <= set(categories), f"{path}: Categories={entry.get('Categories')!r}")
    # One file from "Open with" or from a drop on the launcher; several would be a usage error.
    command = entry.get("Exec", "").split()
    expect(command == [EXECUTABLE, "%f"], f"{path}: Exec={entry.get('Exec')!r}, expected the program name and %f")
    program = root / "usr/bin" / command[0]
    expect(os.access(program, os.X_OK), f"{path}: Exec names {command[0]}, but {program} is not an executable")


def read_thumbnailer_entry(path):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    expect(parser.sections() == ["Thumbnailer Entry"], f"{path}: groups {parser.sections()}")
    return parser["Thumbnailer Entry"]


def check_thumbnailer(root, expected):
    path = root / f"usr/share/thumbnailers/{expected.app_id}.thumbnailer"
    entry = read_thumbnailer_entry(path)
    # Named by its installed path: libexec is in no one's PATH.
    program = thumbnailer(expected)
    expect(entry.get("TryExec") == "/" + program, f"{path}: TryExec={entry.get('TryExec')!r}")
    expect(os.access(root / program, os.X_OK), f"{path}: TryExec names a missing program")
    # The file manager's three fields: size, input path, output file.
    command = entry.get("Exec", "").split()
    expect(command == ["/" + program, "-s", "%s", "%i", "%o"], f"{path}: Exec={entry.get('Exec')!r}")
    types = entry.get("MimeType", "").split(";")
    expect(types[-1] == "" and all(types[:-1]), f"{path}: MimeType must be a list ending in ';'")
    # One entry for every kind: the light executable hands those it does not read to the program with Qt beside it.
    for wanted in ("application/x-ms-dos-executable", "image/vnd.microsoft.icon", "image/x-win-bitmap",
                   "application/x-navi-animation", "image/x-icns", "image/x-xcursor", "application/x-mswinurl",
                   "application/vnd.appimage", "application/x-msi"):
        expect(wanted in types, f"{path}: MimeType lacks {wanted}")
    expect(len(set(types[:-1])) == len(types) - 1, f"{path}: MimeType names a type twice")
    expect(os.access(root / qt_program(expected), os.X_OK), f"{path}: no program with Qt beside {program}")


def png_size(path):
    header = path.read_bytes()[:24]
    expect(header[:8] == b"\x89PNG\r\n\x1a\n" and header[12:16] == b"IHDR", f"{path}: not a PNG file")
    return struct.unpack(">II", header[16:24])


def mime_types(path, entry):
    types = entry.get("MimeType", "").split(";")
    expect(types[-1] == "" and all(types[:-1]), f"{path}: MimeType must be a list ending in ';'")
    return types[:-1]


def check_open_with(root, expected):
    """The launcher offers "Open with" for every type whose icon the program reads from the file itself: each
    thumbnailer entry's types, launchers and folders; the metadata provides the same types."""
    path = root / f"usr/share/applications/{expected.app_id}.desktop"
    offered = mime_types(path, read_desktop_entry(path))
    expect(len(set(offered)) == len(offered), f"{path}: MimeType names a type twice")
    for name in (f"{expected.app_id}.thumbnailer",):
        entry_path = root / "usr/share/thumbnailers" / name
        missing = set(mime_types(entry_path, read_thumbnailer_entry(entry_path))) - set(offered)
        expect(not missing, f"{path}: MimeType lacks {sorted(missing)} of {entry_path}")
    for wanted in ("application/x-desktop", "inode/directory"):
        expect(wanted in offered, f"{path}: MimeType lacks {wanted}")
    metainfo = root / f"usr/share/metainfo/{expected.app_id}.metainfo.xml"
    provided = [node.text.strip() for node in ElementTree.parse(metainfo).getroot().findall("provides/mediatype")]
    expect(provided == offered, f"{metainfo}: provides {provided}, the launcher {offered}")


def check_icons(root, expected):
    theme = root / "usr/share/icons/hicolor"
    for n in ICON_SIZES:
        path = theme / f"{n}x{n}/apps/{expected.app_id}.png"
        expect(png_size(path) == (n, n), f"{path}: is {png_size(path)}, expected {n}x{n}")
    svg = theme / f"scalable/apps/{expected.app_id}.svg"
    tag = ElementTree.parse(svg).getroot().tag
    expect(tag in ("svg", "{http://www.w3.org/2000/svg}svg"), f"{svg}: root element is {tag!r}, not svg")


def check_metainfo(root, expected):
    path = root / f"usr/share/metainfo/{expected.app_id}.metainfo.xml"
    component = ElementTree.parse(path).getroot()

    def text(xpath):
        node = component.find(xpath)
        return "" if node is None or node.text is None else node.text.strip()

    expect(component.get("type") == "desktop-application", f"{path}: component type {component.get('type')!r}")
    expect(text("id") == expected.app_id, f"{path}: id {text('id')!r}")
    expect(text("name") == expected.app_title, f"{path}: name {text('name')!r}")
    expect(text("project_license") == "MIT", f"{path}: project_license {text('project_license')!r}")
    for xpath in ("summary", "metadata_license", "developer_name", "description/p"):
        expect(text(xpath), f"{path}: <{xpath}> is missing or empty")
    expect(component.find("content_rating") is not None, f"{path}: no <content_rating>")
    expect(text("url[@type='homepage']") == expected.site_address, f"{path}: homepage {text('url')!r}")

    launchable = text("launchable[@type='desktop-id']")
    expect(launchable == f"{expected.app_id}.desktop", f"{path}: launchable {launchable!r}")
    expect((root / "usr/share/applications" / launchable).is_file(), f"{path}: launchable {launchable} not installed")
    binaries = [node.text.strip() for node in component.findall("provides/binary")]
    expect(binaries == [EXECUTABLE], f"{path}: provides {binaries!r}")

    screenshot = text("screenshots/screenshot[@type='default']/image")
    expect(screenshot.startswith(expected.site_address + "/") and screenshot.startswith("https://"),
           f"{path}: screenshot {screenshot!r} is not an https address on {expected.site_address}")

    releases = component.findall("releases/release")
    expect(releases, f"{path}: no release entry")
    newest = releases[0]
    expect(newest.get("version") == expected.version, f"{path}: newest release {newest.get('version')!r}")
    expect(re.fullmatch(r"\d{4}-\d{2}-\d{2}", newest.get("date") or ""), f"{path}: release date {newest.get('date')!r}")


def check_copyright(root, expected):
    path = root / f"usr/share/doc/{expected.package}/copyright"
    lines = path.read_text(encoding="utf-8").splitlines()
    expect(lines[0].startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0"),
           f"{path}: not a machine-readable copyright file")
    expect("License: Expat" in lines, f"{path}: no Expat licence paragraph")
    # Every line of the licence below its copyright line must be there, as continuation lines, in order.
    license_lines = expected.license_file.read_text(encoding="utf-8").splitlines()
    copyright_index = next(i for i, line in enumerate(license_lines) if line.startswith("Copyright (c) "))
    holder = license_lines[copyright_index].removeprefix("Copyright (c) ")
    body = "\n".join(license_lines[copyright_index + 1:]).strip("\n").splitlines()
    continuation = [line[1:] if line != " ." else "" for line in lines if line.startswith(" ")]
    expect(continuation == body, f"{path}: the licence text differs from {expected.license_file}")
    expect(f"Copyright: {holder}" in lines, f"{path}: no 'Copyright: {holder}' line")


def check_tree(root, expected):
    root = Path(root)
    check_file_list(files_in(root), expected)
    check_desktop_entry(root, expected)
    check_thumbnailer(root, expected)
    check_open_with(root, expected)
    check_icons(root, expected)
    check_metainfo(root, expected)
    check_copyright(root, expected)


def add_expected_arguments(parser):
    parser.add_argument("--app-id", required=True)
    parser.add_argument("--app-title", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--site-address", required=True)
    parser.add_argument("--package", required=True)
    parser.add_argument("--license-file", required=True, type=Path)


def expected_from(arguments):
    return Expected(arguments.app_id, arguments.app_title, arguments.version, arguments.site_address,
                    arguments.package, arguments.license_file)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("root", type=Path, help="folder that holds usr/")
    add_expected_arguments(parser)
    arguments = parser.parse_args()
    try:
        check_tree(arguments.root, expected_from(arguments))
    except TreeError as error:
        print(f"FAIL: {error}", file=sys.stderr)
        return 1
    print(f"install tree {arguments.root}: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
