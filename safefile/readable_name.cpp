/*
 * Turns a byte string into displayable text in one pass: each step decodes one code point from the
 * front, appends it unchanged or as an escape, and removes the bytes it used. Undecodable bytes
 * and control characters below 0x80 become short escapes, invisible marks four-digit ones.
 */
#include "safefile/readable_name.h"

#include "iconformat/utf8.h"

#include <cstdio>

namespace safefile {
namespace {

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%s%0*x", prefix, digits, value);
    out += text;
}

// Characters that a terminal or a text field would act on or not show: a newline splits a message, a direction
// override reverses the text after it.
bool IsInvisibleControl(char32_t value)
{
    // Every range here stays within four hex digits, the width the caller pads the escape to.
    return (value >= 0x80 && value <= 0x9F) || value == 0x061C || (value >= 0x200B && value <= 0x200F) ||
           (value >= 0x2028 && value <= 0x202E) || (value >= 0x2060 && value <= 0x2064) ||
           (value >= 0x2066 && value <= 0x206F) || value == 0xFEFF;
}

void AppendControl(std::string& out, char32_t value)
{
    switch (value) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\v': out += "\\v"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: AppendHex(out, "\\x", static_cast<unsigned>(value), 2);
    }
}

} // namespace

std::string ReadableName(std::string_view native)
{
    std::string shown;
    shown.reserve(native.size());
    while (!native.empty()) {
        const iconformat::CodePoint decoded = iconformat::DecodeUtf8(native);
        // Dropping a single byte keeps the loop advancing and lets decoding resume at the next
        // one: byte FF between "a" and "b" gives a\xffb.
        if (decoded.length == 0) {
            // Where char is signed, byte FF would widen to ffffffff without this cast.
            AppendHex(shown, "\\x", static_cast<std::uint8_t>(native.front()), 2);
            native.remove_prefix(1);
            continue;
        }
        if (decoded.value < 0x20 || decoded.value == 0x7F)
            AppendControl(shown, decoded.value);
        else if (IsInvisibleControl(decoded.value))
            AppendHex(shown, "\\u", static_cast<unsigned>(decoded.value), 4);
        else
            shown.append(native.substr(0, decoded.length));
        native.remove_prefix(decoded.length);
    }
    return shown;
}

} // namespace safefile
