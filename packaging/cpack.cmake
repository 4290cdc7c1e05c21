# The Debian package, made by `cpack -G DEB` in the build folder (or `make package`). Included at the end of the
# top-level CMakeLists.txt, once every install rule is known.

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "${ICONEXTRACTOR_PACKAGE_NAME}")
set(CPACK_PACKAGE_VENDOR "${ICONEXTRACTOR_SITE_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${ICONEXTRACTOR_SITE_ADDRESS}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ICONEXTRACTOR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ICONEXTRACTOR_SITE_ADDRESS}")
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")
# CPack writes the summary as the synopsis and indents the description below it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "save the icon of any file as a 32x32 icon file")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Pick any file and the program shows the icon that your desktop shows for that
file in a 32x32 preview over light grey. Save the preview as a 32x32,
256-colour .ico file: the grey background becomes transparent.")

# dpkg-shlibdeps finds the libraries the executables and the carriers' module link; the rest is loaded at run time,
# which no linker dependency shows: Qt's SVG and platform plugins, the file-type database, an icon theme for the
# file icons, the hicolor theme that holds the program's own icon, and fonts to draw the texts. The Qt libraries are
# named too, so that the package states its needs even where dpkg-shlibdeps cannot run; so are the format libraries
# of AppImages (libsquashfs1) and Windows Installer packages (libmsi0).
set(ICONEXTRACTOR_DEB_DEPENDS
    "libqt6core6 (>= 6.4)"
    "libqt6gui6 (>= 6.4)"
    "libqt6widgets6 (>= 6.4)"
    "libqt6svg6 (>= 6.4)"
    "libsquashfs1"
    "libmsi0"
    "qt6-qpa-plugins"
    "shared-mime-info"
    "breeze-icon-theme | adwaita-icon-theme"
    "hicolor-icon-theme"
    "fonts-dejavu-core")
list(JOIN ICONEXTRACTOR_DEB_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Qt's own texts in the user's language; without them they are English.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/out/" "__pycache__")

include(CPack)
