#include "cli/extract_options.h"

namespace cli {

std::string FormatExtension(ExtractFormat format)
{
    switch (format) {
    case ExtractFormat::Icon:
    case ExtractFormat::ModernIcon:
        return ".ico";
    case ExtractFormat::Png:
        return ".png";
    case ExtractFormat::Cursor:
        return ".cur";
    case ExtractFormat::Bitmap:
        return ".bmp";
    case ExtractFormat::Original:
        return ".ico"; // .cur for a cursor group, which the plan of names decides
    }
    return ".ico";
}

} // namespace cli
