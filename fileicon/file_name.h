#pragma once
// File names as the system keeps them, bytes, carried in the program's QStrings without loss, and shown readably.
//
// A Linux file name is any bytes but '/' and NUL; most are UTF-8, some are not (a name from an old archive, a
// Latin-1 disk). Qt's own conversions (QFile::encodeName, QString::fromLocal8Bit) replace each byte that is not
// UTF-8 with U+FFFD, so such a file can no longer be reached by the name that comes back. Here a byte that is not
// part of a valid UTF-8 sequence becomes the lone surrogate U+DC80 + (byte - 0x80) instead, as Python's
// "surrogateescape" does, and turns back into that byte on the way out. Valid UTF-8 decodes exactly as
// QString::fromUtf8 does, so every other name is the same QString as before.
//
// Rule: a path from the system (argv, a directory listing, a dropped address) enters through PathFromNative; a
// path goes to the system through NativePath, never through QFile/QFileInfo/QDir, which would encode it lossily.

#include "safefile/readable_name.h"

#include <QString>

class QFile;

#include <optional>
#include <string>
#include <string_view>

namespace fileicon {

// The bytes of a file name as a QString, losslessly (see above).
QString PathFromNative(std::string_view native);

// The bytes that PathFromNative was given back. A QString that did not come from there is encoded as UTF-8; a lone
// surrogate that stands for no byte becomes U+FFFD.
std::string NativePath(const QString& path);

// A name as messages show it, in the terminal and in the windows alike (safefile/readable_name.h).
using safefile::ReadableName;
QString ReadableName(const QString& path);

// Opens `path` for reading by its bytes into `file` (which owns the descriptor then); QFile's own open would encode the
// name lossily. False, with errno set, when the file cannot be opened.
bool OpenForReading(QFile& file, const QString& path);

// The file `path` names once every symbolic link on the way is followed (realpath): the file whose own icon is read,
// by whose own name and folder. None when it does not exist.
std::optional<QString> ResolvedPath(const QString& path);

// A path given to the program (its FILE argument, a launcher's %f) made absolute from the working folder, by its
// bytes, with "." and ".." components and a trailing slash taken away as QFileInfo::absoluteFilePath would.
QString AbsolutePathFromNative(std::string_view native);

// The path that Qt's file dialog meant. Its listing decodes names lossily (each byte that is not UTF-8 becomes
// U+FFFD), so each component that holds U+FFFD and does not exist as Qt would encode it is matched back to the one
// entry of its folder that Qt shows by that name; when none or several match, it is left as Qt gave it. `path` must
// be absolute.
QString PathFromQtFileName(const QString& path);

} // namespace fileicon
