#include "iconread/group_labels.h"

#include <charconv>
#include <cstdint>

namespace iconread {
namespace {

// Numbers are written with std::to_chars, not a printf: `--list` of a large library makes thousands of labels, and
// formatting them with a format string cost a third of the whole command's instructions.
template <typename Number>
void Append(std::string& text, Number value)
{
    char digits[24];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, written.ptr);
}

// One decimal, rounded from the exact value as printf's "%.1f" rounds it.
void AppendOneDecimal(std::string& text, double value)
{
    char digits[32];
    const std::to_chars_result written =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 1);
    text.append(digits, written.ptr);
}

void AppendByteCount(std::string& text, std::uint64_t bytes)
{
    if (bytes < 1024) {
        Append(text, bytes);
        text += " B";
    } else if (bytes < 1024 * 1024) {
        AppendOneDecimal(text, static_cast<double>(bytes) / 1024.0);
        text += " KB";
    } else {
        AppendOneDecimal(text, static_cast<double>(bytes) / (1024.0 * 1024.0));
        text += " MB";
    }
}

} // namespace

std::string GroupLabelText(const IconGroup& group)
{
    std::string label = group.Kind == GroupKind::Icon ? "icon " : "cursor ";
    Append(label, group.Index);
    if (group.Id) {
        label += " (ID ";
        Append(label, unsigned{*group.Id});
        label += ')';
    } else if (!group.Name.empty()) {
        label += " (" + group.Name + ")";
    }
    return label;
}

std::string FrameLabelText(const GroupFrame& frame)
{
    std::string label;
    label.reserve(40);
    Append(label, frame.Frame.Width);
    label += "\u00d7";
    Append(label, frame.Frame.Height);
    label += ' ';
    Append(label, frame.Frame.BitCount);
    label += "-bit";
    if (frame.Missing)
        return label + " missing";
    label += frame.Frame.Encoding == FrameEncoding::Png ? " PNG " : " BMP ";
    AppendByteCount(label, frame.Frame.Size);
    return label;
}

std::string GroupFileSuffix(GroupKind kind, std::size_t index)
{
    return (kind == GroupKind::Cursor ? ".cursor-" : ".") + std::to_string(index);
}

std::string FrameOriginText(const FrameEntry& frame)
{
    std::string origin = "frame ";
    Append(origin, frame.Width);
    origin += 'x';
    Append(origin, frame.Height);
    origin += ", ";
    if (frame.Encoding == FrameEncoding::Png)
        return origin + "PNG";
    Append(origin, frame.BitCount);
    return origin + " bit";
}

std::string GroupFrameOriginText(const IconGroup& group, const GroupFrame& frame)
{
    std::string origin = GroupLabelText(group) + ", " + FrameOriginText(frame.Frame);
    if (!frame.Mended.empty()) // the file's entry for it was wrong: say what was taken instead
        origin += " (mended: " + frame.Mended + ")";
    return origin;
}

} // namespace iconread
