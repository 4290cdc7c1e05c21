#include "cli/own_frames_export.h"

#include "cli/group_choice.h"
#include "cli/listing.h"
#include "iconconv/modern_icon_writer.h"
#include "iconconv/picture_scale.h"
#include "iconconv/png_writer.h"
#include "iconconv/premultiplied.h"
#include "iconconv/preview_capture.h"
#include "iconformat/limits.h"
#include "iconread/group_labels.h"
#include "iconread/own_frames.h"

#include <utility>

namespace cli {
namespace {

// The side Browse draws a file's icon at for the preview.
constexpr int BrowseSide = PreviewIconSide;
static_assert(BrowseSide == iconconv::PreviewSide, "the preview shows the icon at its own size");

// Blue, green, red, alpha for each pixel, top row first: the order the modern icon's frames keep.
std::vector<std::uint8_t> BgraBytes(std::span<const std::uint32_t> straight)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(straight.size() * 4);
    for (const std::uint32_t pixel : straight) {
        bytes.push_back(static_cast<std::uint8_t>(pixel));
        bytes.push_back(static_cast<std::uint8_t>(pixel >> 8));
        bytes.push_back(static_cast<std::uint8_t>(pixel >> 16));
        bytes.push_back(static_cast<std::uint8_t>(pixel >> 24));
    }
    return bytes;
}

// Frames drawn as Browse draws a file's icon: at a side, from the frame chosen for it among those that decode, fitted
// into the square (premultiplied).
class DrawnFrames
{
public:
    explicit DrawnFrames(iconread::OwnFrames frames) : m_frames(std::move(frames)) {}

    std::vector<std::uint32_t> square(int side) const
    {
        if (side < 1 || side > limits::MaxDrawnSide)
            return {};
        const std::optional<iconread::Picture> frame = iconread::FirstDecodedOwnFrame(m_frames, side);
        return frame ? iconconv::FitToSquare(frame->Pixels, frame->Width, frame->Height, side)
                     : std::vector<std::uint32_t>();
    }

    // The frame chosen for `side` by what the directory says: "frame 32x32, 8 bit".
    std::string describe(int side) const
    {
        const std::optional<std::size_t> chosen = iconread::ChooseFrame(m_frames.Directory, side);
        if (!chosen || *chosen >= m_frames.Directory.Frames.size())
            return {};
        return iconread::FrameOriginText(m_frames.Directory.Frames[*chosen]);
    }

private:
    iconread::OwnFrames m_frames;
};

// The file of the request's format (not a PNG) from the frames drawn at each of its sides; null when a side does
// not draw.
std::optional<ExportedFile> Converted(const DrawnFrames& frames, std::string description,
                                      const ExportRequest& request)
{
    const ExtractFormat format = request.format;
    std::vector<std::vector<std::uint32_t>> squares;
    for (const int side : SidesFor(request)) {
        squares.push_back(frames.square(side));
        if (squares.back().empty())
            return std::nullopt;
    }
    if (format != ExtractFormat::ModernIcon)
        return ExportedFile{std::move(description),
                            SavedPreviewFile(squares.front(), BrowseSide, BrowseSide, format)};
    for (std::vector<std::uint32_t>& square : squares)
        square = iconconv::StraightPixels(square);
    return ExportedFile{std::move(description), ModernIconFile(squares)};
}

// A PNG of a group: at --size from the frame the desktop picks for it, else its largest frame as it is. Null when
// no frame of the group draws.
std::optional<ExportedFile> PngOf(const iconread::ByteSource& source, const iconread::IconGroup& group,
                                  const std::optional<int>& size)
{
    if (size && (*size < 1 || *size > limits::MaxDrawnSide))
        return std::nullopt;
    const std::optional<iconread::DecodedGroupFrame> frame =
        size ? iconread::FirstDecodedGroupFrame(
                   source, group,
                   [side = *size](const iconread::IconGroup& remaining) {
                       return iconread::ChooseNearestGroupFrame(remaining, side);
                   })
             : iconread::FirstDecodedGroupFrame(source, group, iconread::LargestGroupFrame);
    if (!frame)
        return std::nullopt;
    const iconread::Picture& picture = frame->Decoded;
    const std::string description = iconread::GroupFrameOriginText(group, group.Frames[frame->Index]);
    if (!size || (picture.Width == *size && picture.Height == *size)) // its own pixels, exactly
        return ExportedFile{description, PngFile(picture.Pixels, picture.Width, picture.Height)};
    const std::vector<std::uint32_t> square =
        iconconv::FitToSquare(picture.Pixels, picture.Width, picture.Height, *size);
    if (square.empty())
        return std::nullopt;
    return ExportedFile{description, PngFile(iconconv::StraightPixels(square), *size, *size)};
}

} // namespace

iconconv::PictureFormat PreviewFileFormat(ExtractFormat format)
{
    switch (format) {
    case ExtractFormat::Cursor:
        return iconconv::PictureFormat::Cursor;
    case ExtractFormat::Bitmap:
        return iconconv::PictureFormat::Bitmap;
    default:
        return iconconv::PictureFormat::Icon;
    }
}

std::optional<ExportedFile> ExportFromGroup(const std::shared_ptr<const iconread::ByteSource>& source,
                                            const iconread::GroupListing& listing, std::size_t position,
                                            const ExportRequest& request)
{
    const iconread::IconGroup& group = listing.Groups.at(position);
    const std::string label = iconread::GroupLabelText(group);
    if (request.format == ExtractFormat::Original) {
        OriginalFile file = OriginalOf(group, iconread::ExportGroup(*source, group));
        return ExportedFile{std::move(file.description), std::move(file.bytes)};
    }
    if (request.format == ExtractFormat::Png) {
        if (std::optional<ExportedFile> png = PngOf(*source, group, request.pngSize))
            return png;
        if (request.group)
            throw ExportError(label + " could not be drawn");
    }
    if (!request.group)
        return std::nullopt;
    iconread::IconDirectory present = iconread::PresentFrames(group);
    if (present.Frames.empty())
        throw ExportError(label + " has no frames");
    const iconread::OwnFramesKind kind = listing.Carrier == iconread::GroupCarrier::Program
                                             ? iconread::OwnFramesKind::Program
                                             : iconread::OwnFramesKind::IconFile;
    const DrawnFrames frames(iconread::OwnFrames{kind, source, std::move(present), {}});
    std::optional<ExportedFile> file = Converted(frames, label + ", " + frames.describe(BrowseSide), request);
    if (!file)
        throw ExportError("its icon could not be drawn");
    return file;
}

std::vector<std::uint8_t> SavedPreviewFile(std::span<const std::uint32_t> premultiplied, int width, int height,
                                           ExtractFormat format)
{
    return iconconv::PreviewFileBytes(iconconv::PreviewPixels(premultiplied, width, height), PreviewFileFormat(format));
}

std::vector<std::uint8_t> ModernIconFile(std::span<const std::vector<std::uint32_t>> straightSquares)
{
    std::vector<std::vector<std::uint8_t>> pixels;
    std::vector<std::uint8_t> png;
    std::vector<iconconv::ModernIconFrame> frames;
    pixels.reserve(ModernIconSides.size()); // the frames point into them
    for (std::size_t i = 0; i < ModernIconSides.size() && i < straightSquares.size(); ++i) {
        const int side = ModernIconSides[i];
        if (side == ModernIconPngSide) {
            png = PngFile(straightSquares[i], side, side);
            frames.push_back({side, {}, png});
        } else {
            pixels.push_back(BgraBytes(straightSquares[i]));
            frames.push_back({side, pixels.back(), {}});
        }
    }
    return iconconv::ModernIconBytes(frames);
}

std::vector<std::uint8_t> PngFile(std::span<const std::uint32_t> straight, int width, int height)
{
    std::vector<std::uint8_t> bytes = iconconv::EncodePng(straight, width, height);
    if (bytes.empty())
        throw ExportError("the picture could not be encoded as PNG");
    return bytes;
}

std::optional<ExportedFile> ExportOwnFrames(const std::string& input, const ExportRequest& request)
{
    if (std::string problem = InputProblem(input); !problem.empty())
        throw ExportError(std::move(problem));
    return ExportOwnFrames(iconread::FileSource::Open(input.c_str()), input, request);
}

std::optional<ExportedFile> ExportOwnFrames(const std::shared_ptr<const iconread::ByteSource>& source,
                                            const std::string& input, const ExportRequest& request)
{
    if (WantsGroup(request)) {
        const std::optional<iconread::GroupsInSource> groups = ReadSourceGroups(source);
        const std::optional<std::size_t> position =
            RequestedGroup(input, groups ? &groups->Listing : nullptr, request.group);
        return position ? ExportFromGroup(groups->Source, groups->Listing, *position, request) : std::nullopt;
    }
    // A file's own frames as Browse takes them (IconForFile): an icon or cursor file's, or a program's (another
    // kind's icon the full run describes), only when they draw at the size Browse asks for, and then at every other
    // side where they draw (elsewhere Browse would show the type's icon, which needs the theme).
    std::optional<iconread::OwnFrames> own = iconread::ReadOwnFrames(source);
    if (!own || (own->Kind != iconread::OwnFramesKind::IconFile && own->Kind != iconread::OwnFramesKind::Program))
        return std::nullopt;
    const DrawnFrames frames(std::move(*own));
    if (frames.square(BrowseSide).empty())
        return std::nullopt;
    const std::string description = frames.describe(BrowseSide);
    if (!request.nameGroup)
        return Converted(frames, description, request);
    // A file's own frames come from its first group: the window's icon 0, or a file's one group.
    const std::optional<iconread::GroupsInSource> groups = ReadSourceGroups(source);
    return Converted(frames, NamedByFirstGroup(input, groups ? &groups->Listing : nullptr, description), request);
}

} // namespace cli
