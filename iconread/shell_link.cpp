#include "iconread/shell_link.h"

#include "iconformat/limits.h"
#include "iconread/little_endian.h"

#include <algorithm>
#include <array>
#include <vector>

namespace iconread {
namespace {

using detail::I32;
using detail::U16;
using detail::U32;

constexpr std::uint32_t HeaderSize = 0x4C;
constexpr std::array<std::uint8_t, 16> ShellLinkClassId = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                           0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Link flags.
constexpr std::uint32_t HasLinkTargetIdList = 0x1;
constexpr std::uint32_t HasLinkInfo = 0x2;
constexpr std::uint32_t HasName = 0x4;
constexpr std::uint32_t HasRelativePath = 0x8;
constexpr std::uint32_t HasWorkingDir = 0x10;
constexpr std::uint32_t HasArguments = 0x20;
constexpr std::uint32_t HasIconLocation = 0x40;
constexpr std::uint32_t IsUnicode = 0x80;
constexpr std::uint32_t ForceNoLinkInfo = 0x100;

// Link information flags.
constexpr std::uint32_t VolumeIdAndLocalBasePath = 0x1;

// Extra-data blocks that carry a path with %VARIABLES%: 260 ANSI bytes, then 260 UTF-16 units.
constexpr std::uint32_t EnvironmentBlockSignature = 0xA0000001;
constexpr std::uint32_t IconEnvironmentBlockSignature = 0xA0000007;
constexpr std::uint32_t EnvironmentBlockSize = 0x314;
constexpr std::size_t EnvironmentAnsiChars = 260;

using Bytes = std::span<const std::uint8_t>;

// A NUL-terminated ANSI string starting at `offset` and ending before `limit`; empty when it does not end there.
std::u16string AnsiString(Bytes data, std::size_t offset, std::size_t limit)
{
    std::u16string text;
    for (std::size_t i = offset; i < limit && i < data.size(); ++i) {
        if (data[i] == 0)
            return text;
        text.push_back(static_cast<char16_t>(data[i]));
    }
    return {};
}

// A NUL-terminated UTF-16 string starting at `offset` and ending before `limit`; empty when it does not end there.
std::u16string UnicodeString(Bytes data, std::size_t offset, std::size_t limit)
{
    std::u16string text;
    for (std::size_t i = offset; i + 1 < limit && i + 1 < data.size(); i += 2) {
        const char16_t unit = U16(data, i);
        if (unit == 0)
            return text;
        text.push_back(unit);
    }
    return {};
}

// The link information: the target's local path, as local base path plus common path suffix. `position` moves past
// it; false when it does not fit.
bool ReadLinkInfo(Bytes data, std::size_t& position, ShellLink& link)
{
    const std::uint32_t size = U32(data, position);
    const std::uint32_t headerSize = U32(data, position + 4);
    if (size < 0x1C || size > data.size() - position || headerSize < 0x1C || headerSize > size)
        return false;
    const Bytes info = data.subspan(position, size);
    position += size;
    if ((U32(info, 8) & VolumeIdAndLocalBasePath) == 0)
        return true;
    const std::uint32_t baseOffset = U32(info, 16);
    const std::uint32_t suffixOffset = U32(info, 24);
    std::u16string base;
    std::u16string suffix;
    if (headerSize >= 0x24) {
        const std::uint32_t baseUnicode = U32(info, 28);
        const std::uint32_t suffixUnicode = U32(info, 32);
        if (baseUnicode >= headerSize)
            base = UnicodeString(info, baseUnicode, info.size());
        if (suffixUnicode >= headerSize)
            suffix = UnicodeString(info, suffixUnicode, info.size());
    }
    if (base.empty() && baseOffset >= headerSize)
        base = AnsiString(info, baseOffset, info.size());
    if (suffix.empty() && suffixOffset >= headerSize)
        suffix = AnsiString(info, suffixOffset, info.size());
    if (!base.empty())
        link.LocalTarget = base + suffix;
    return true;
}

// One string of the string data; `position` moves past it. Null when it does not fit.
std::optional<std::u16string> ReadCountedString(Bytes data, std::size_t& position, bool unicode)
{
    const std::size_t count = U16(data, position);
    const std::size_t unit = unicode ? 2 : 1;
    if (position + 2 > data.size() || count * unit > data.size() - position - 2)
        return std::nullopt;
    std::u16string text;
    text.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = position + 2 + i * unit;
        text.push_back(unicode ? static_cast<char16_t>(U16(data, at)) : static_cast<char16_t>(data[at]));
    }
    position += 2 + count * unit;
    return text;
}

// The path of an environment block: its UTF-16 copy, else its ANSI one.
std::u16string EnvironmentPath(Bytes block)
{
    std::u16string path = UnicodeString(block, 8 + EnvironmentAnsiChars, block.size());
    return path.empty() ? AnsiString(block, 8, 8 + EnvironmentAnsiChars) : path;
}

void ReadExtraData(Bytes data, std::size_t position, ShellLink& link)
{
    for (int block = 0; block < limits::MaxExtraBlocks; ++block) {
        const std::uint32_t size = U32(data, position);
        if (size < 8 || size > data.size() - position)
            return; // the terminal block (size below 4), or one that does not fit
        const std::uint32_t signature = U32(data, position + 4);
        const Bytes contents = data.subspan(position, size);
        if (size >= EnvironmentBlockSize && signature == EnvironmentBlockSignature)
            link.EnvironmentTarget = EnvironmentPath(contents);
        else if (size >= EnvironmentBlockSize && signature == IconEnvironmentBlockSignature)
            link.IconEnvironmentLocation = EnvironmentPath(contents);
        position += size;
    }
}

} // namespace

bool IsShellLinkHeader(std::span<const std::uint8_t> head)
{
    if (head.size() < ShellLinkSniffBytes || U32(head, 0) != HeaderSize)
        return false;
    return std::equal(ShellLinkClassId.begin(), ShellLinkClassId.end(), head.begin() + 4);
}

std::optional<ShellLink> ReadShellLink(const ByteSource& source)
{
    if (source.Size() < HeaderSize || source.Size() > limits::MaxShellLinkBytes)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(source.Size()));
    if (!source.Read(0, bytes) || !IsShellLinkHeader(bytes))
        return std::nullopt;
    const Bytes data(bytes);
    const std::uint32_t flags = U32(data, 20);
    ShellLink link;
    link.IconIndex = I32(data, 56);
    std::size_t position = HeaderSize;
    if (flags & HasLinkTargetIdList) {
        const std::size_t listSize = U16(data, position);
        if (position + 2 > data.size() || listSize > data.size() - position - 2)
            return std::nullopt;
        position += 2 + listSize;
    }
    if ((flags & HasLinkInfo) && !(flags & ForceNoLinkInfo) && !ReadLinkInfo(data, position, link))
        return std::nullopt;
    if ((flags & HasLinkInfo) && (flags & ForceNoLinkInfo)) {
        // The information is there but not to be used: skip it by its size.
        const std::uint32_t size = U32(data, position);
        if (size < 4 || size > data.size() - position)
            return std::nullopt;
        position += size;
    }
    const bool unicode = (flags & IsUnicode) != 0;
    for (const std::uint32_t flag : {HasName, HasRelativePath, HasWorkingDir, HasArguments, HasIconLocation}) {
        if (!(flags & flag))
            continue;
        std::optional<std::u16string> text = ReadCountedString(data, position, unicode);
        if (!text)
            return std::nullopt;
        if (flag == HasRelativePath)
            link.RelativeTarget = std::move(*text);
        else if (flag == HasWorkingDir)
            link.WorkingDirectory = std::move(*text);
        else if (flag == HasIconLocation)
            link.IconLocation = std::move(*text);
    }
    ReadExtraData(data, position, link);
    return link;
}

} // namespace iconread
