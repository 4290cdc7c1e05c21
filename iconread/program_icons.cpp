/*
 * Gives no icon directory for any source and reads nothing from it.
 */
#include "iconread/icon_frames.h"

namespace iconread {

std::optional<IconDirectory> ReadProgramIconDirectory(const ByteSource&)
{
    return std::nullopt;
}

} // namespace iconread
