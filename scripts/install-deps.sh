#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Idempotent: only packages that are missing are installed. Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ pkg-config
    # build: compiled objects cached across build trees and rebuilds
    ccache
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev zlib1g-dev libpng-dev
    # build: JPEG 2000 elements of Mac icons
    libopenjp2-7-dev
    # build: the format libraries of AppImages (SquashFS) and Windows Installer packages
    libsquashfs-dev libmsi-dev
    # build: X cursor files read with libXcursor's file calls
    libxcursor-dev
    # build: the seccomp filter a reader of hostile files confines itself with
    libseccomp-dev
    # build: the one scaler of pictures (stb_image_resize)
    libstb-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    # tests: Qt's platform accessibility, switched on as a screen reader would
    qt6-base-private-dev
    # run: SVG icons, image formats, file types and icon themes for a machine without a desktop
    libqt6svg6 qt6-image-formats-plugins shared-mime-info
    # run: Qt's own texts (dialog buttons, file dialog) in the user's language
    qt6-translations-l10n
    hicolor-icon-theme breeze-icon-theme adwaita-icon-theme
    # fonts that stand in for Tahoma, Verdana and Arial
    fonts-dejavu-core fonts-liberation fonts-liberation2
    # tests: a real X server, independent icon decoders, desktop file validators
    xvfb xauth x11-utils xdotool
    qt6-gtk-platformtheme
    python3 python3-pil imagemagick icoutils
    # tests: carriers of icons made by their own tools (X cursors, Mac icons) and a real cursor theme
    x11-apps icnsutils dmz-cursor-theme
    # tests: the order of the system calls that write the command line's files
    strace
    # benchmarks: the quantizer the palette is measured against; the first frame of a window (X DAMAGE)
    pngquant libxcb-damage0-dev
    desktop-file-utils appstream dpkg-dev file binutils lintian
    # tests: the manual page read as man-db reads it (man --warnings); the shells whose completions are installed
    man-db zsh fish
    # tests: Windows programs and libraries linked from resource scripts (PE32+ and PE32)
    binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
    # tests: AppImages' file system images and Windows Installer packages made by their own tools
    squashfs-tools wixl
    # tests: GDK-Pixbuf's own loaders as a fourth icon decoder (gdk-pixbuf-csource); bench: peak memory of a run
    libgdk-pixbuf2.0-bin time
    # tests: GNOME's thumbnail factory, which runs the thumbnailer inside bubblewrap (PyGObject drives it)
    gir1.2-gnomedesktop-3.0 python3-gi bubblewrap
    # fuzzing the icon readers: clang with libFuzzer
    clang libfuzzer-14-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all packages present"
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
