#include "iconread/icon_frames.h"

namespace iconread {

std::optional<IconDirectory> ReadIconFileDirectory(const ByteSource&)
{
    return std::nullopt;
}

std::optional<IconDirectory> ReadProgramIconDirectory(const ByteSource&)
{
    return std::nullopt;
}

std::optional<std::size_t> ChooseFrame(const IconDirectory& Directory, int)
{
    if (Directory.Frames.empty())
        return std::nullopt;
    return 0;
}

std::optional<std::vector<std::uint8_t>> ReadFrameBytes(const ByteSource& Source, const FrameEntry& Entry)
{
    std::vector<std::uint8_t> bytes(Entry.Size);
    if (!Source.Read(Entry.Offset, bytes))
        return std::nullopt;
    return bytes;
}

} // namespace iconread
