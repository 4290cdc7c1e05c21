#include "iconread/group_labels.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace iconread {
namespace {

// Labels are made with snprintf, not with Qt's QString::arg: `--list` of a large library makes thousands of them,
// and the arg calls cost most of its time (callgrind: 11 of 14 million instructions for 184 groups of six frames).
std::string Formatted(const char* format, auto... values)
{
    char text[160];
    const int length = std::snprintf(text, sizeof text, format, values...);
    return std::string(text, static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(sizeof text) - 1)));
}

std::string ByteCount(std::uint64_t bytes)
{
    if (bytes < 1024)
        return Formatted("%llu B", static_cast<unsigned long long>(bytes));
    if (bytes < 1024 * 1024)
        return Formatted("%.1f KB", static_cast<double>(bytes) / 1024.0);
    return Formatted("%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

} // namespace

std::string GroupLabelText(const IconGroup& group)
{
    std::string label = Formatted("%s %zu", group.Kind == GroupKind::Icon ? "icon" : "cursor", group.Index);
    if (group.Id)
        label += Formatted(" (ID %u)", unsigned{*group.Id});
    else if (!group.Name.empty())
        label += " (" + group.Name + ")";
    return label;
}

std::string FrameLabelText(const GroupFrame& frame)
{
    std::string label = Formatted("%d\u00d7%d %d-bit", frame.Frame.Width, frame.Frame.Height, frame.Frame.BitCount);
    if (frame.Missing)
        return label + " missing";
    return label + (frame.Frame.Encoding == FrameEncoding::Png ? " PNG " : " BMP ") +
           ByteCount(frame.Frame.Size);
}

} // namespace iconread
