#include "cli/icon_export.h"

#include "cli/output_names.h"
#include "cli/own_frames_export.h"

#include "fileicon/file_groups.h"
#include "fileicon/file_icon.h"
#include "fileicon/file_name.h"
#include "fileicon/frame_icon.h"
#include "fileicon/picture.h"
#include "fileicon/preview_file.h"
#include "iconread/group_labels.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace cli {
namespace {

static_assert(PreviewIconSide == fileicon::LargeIconSize, "ico, cur and bmp convert what Browse draws");

void CheckInput(const std::string& input)
{
    if (std::string problem = InputProblem(input); !problem.empty())
        throw ExportError(std::move(problem));
}

// The icon layer draws each side itself (its own frame of that size, or the theme's SVG); should it hand back
// another size, the picture is fitted into the square, centred. Straight alpha.
std::vector<std::uint32_t> ExactSide(QImage image, int side)
{
    image.setDevicePixelRatio(1.0);
    if (image.size() == QSize(side, side))
        return fileicon::StraightWords(image);
    return fileicon::StraightWords(fileicon::FitToSquare(image, side));
}

QByteArray AsByteArray(const std::vector<std::uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// A file the plain export made, as the program with Qt hands it on.
std::optional<PreparedIcon> Prepared(std::optional<ExportedFile> file)
{
    if (!file)
        return std::nullopt;
    return PreparedIcon{QString::fromStdString(file->description), AsByteArray(file->bytes), {}};
}

std::span<const std::uint8_t> BytesOf(const QByteArray& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

struct FoundIcon
{
    QString description;
    QString ownIconProblem;
    std::vector<QImage> pictures; // one per side asked for
};

// The groups of the files read last, shared by the run's threads: `--all` lists each file to plan its outputs, then
// its workers take its groups one after the other, and a library's listing is read once for all of them. A few are
// kept, each holding its file open.
std::shared_ptr<const fileicon::FileGroups> GroupsOf(const std::string& input)
{
    constexpr std::size_t keptFiles = 8;
    static std::mutex mutex;
    static std::deque<std::pair<std::string, std::shared_ptr<const fileicon::FileGroups>>> kept; // newest first
    // Held while a file is read: a second worker asking for the same file waits for its listing, not reads it again.
    const std::lock_guard lock(mutex);
    const auto found = std::find_if(kept.begin(), kept.end(), [&](const auto& entry) { return entry.first == input; });
    if (found != kept.end())
        return found->second;
    std::shared_ptr<const fileicon::FileGroups> groups = fileicon::FileGroups::Read(fileicon::PathFromNative(input));
    if (groups) {
        kept.emplace_front(input, groups);
        if (kept.size() > keptFiles)
            kept.pop_back();
    }
    return groups;
}

const iconread::GroupListing* ListingOf(const std::shared_ptr<const fileicon::FileGroups>& groups)
{
    return groups ? &groups->listing() : nullptr;
}

FoundIcon FindIcon(const fileicon::FileIcon& icon, std::span<const int> sides)
{
    FoundIcon found{icon.description(), icon.ownIconProblem(), {}};
    for (const int side : sides) {
        found.pictures.push_back(icon.image(side));
        if (found.pictures.back().isNull())
            throw ExportError("its icon could not be drawn");
    }
    return found;
}

// The bytes of the Save conversion of a preview. Many files show the same preview (every text file the text
// icon), and the conversion depends on the preview's pixels alone, so each thread keeps its last few conversions.
// A hit needs equal pixels, not just an equal hash.
class ConvertedPreviews
{
public:
    QByteArray bytes(const QImage& preview, iconconv::PictureFormat format)
    {
        const std::size_t hash = qHash(QByteArrayView(preview.constBits(), preview.sizeInBytes()));
        const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
            return entry.hash == hash && entry.format == format && entry.preview == preview;
        });
        if (found != m_entries.end()) {
            std::rotate(m_entries.begin(), found, found + 1); // most recently used first
            return m_entries.front().bytes;
        }
        if (m_entries.size() == Kept)
            m_entries.pop_back();
        m_entries.insert(m_entries.begin(), {hash, format, preview, fileicon::PreviewFileBytes(preview, format)});
        return m_entries.front().bytes;
    }

private:
    static constexpr std::size_t Kept = 32; // about 200 KiB a thread

    struct Entry
    {
        std::size_t hash;
        iconconv::PictureFormat format;
        QImage preview;
        QByteArray bytes;
    };
    std::vector<Entry> m_entries;
};

QByteArray SaveConversion(const QImage& icon, ExtractFormat format)
{
    thread_local ConvertedPreviews converted;
    return converted.bytes(fileicon::PreviewPicture(icon), PreviewFileFormat(format));
}

QByteArray ModernIconFileOf(const std::vector<QImage>& pictures)
{
    std::vector<std::vector<std::uint32_t>> squares;
    for (std::size_t i = 0; i < ModernIconSides.size(); ++i)
        squares.push_back(ExactSide(pictures[i], ModernIconSides[i]));
    return AsByteArray(cli::ModernIconFile(squares));
}

QByteArray PngFileOf(const QImage& picture, int side)
{
    return AsByteArray(cli::PngFile(ExactSide(picture, side), side, side));
}

PreparedIcon ConvertFoundIcon(const FoundIcon& found, const ExportRequest& request)
{
    PreparedIcon prepared{found.description, {}, found.ownIconProblem};
    switch (request.format) {
    case ExtractFormat::ModernIcon:
        prepared.bytes = ModernIconFileOf(found.pictures);
        break;
    case ExtractFormat::Png:
        prepared.bytes = PngFileOf(found.pictures.front(), request.pngSize.value_or(DefaultPngSize));
        break;
    case ExtractFormat::Icon:
    case ExtractFormat::Cursor:
    case ExtractFormat::Bitmap:
    case ExtractFormat::Original:
        prepared.bytes = SaveConversion(found.pictures.front(), request.format);
        break;
    }
    return prepared;
}

// What a group of the file makes, for a request that takes one (a group asked for, its original frames, a PNG from
// its own frames), as the light front makes it: null when the file's icon as Browse finds it is wanted instead (a
// PNG of its first group that does not draw). Throws ExportError.
std::optional<PreparedIcon> PrepareFromGroup(const fileicon::FileGroups& groups, std::size_t position,
                                             const ExportRequest& request)
{
    return Prepared(ExportFromGroup(groups.source(), groups.listing(), position, request));
}

// A PNG without --size of a picture the file carries itself (an X cursor's, a Mac icon's, an embedded one) is its
// largest picture at its own side, as a group's is its largest frame; a theme's icon or a scalable drawing has no
// side of its own and is drawn at DefaultPngSize.
ExportRequest SizedForOwnPicture(ExportRequest request, int largestSide)
{
    if (request.format == ExtractFormat::Png && !request.pngSize && largestSide > 0 &&
        largestSide < fileicon::ScalableSide)
        request.pngSize = largestSide;
    return request;
}

// A file's own frames come from its first group: the window's icon 0, or a file's one group.
QString NamedByFirstGroup(const std::string& input, const QString& description)
{
    return QString::fromStdString(
        cli::NamedByFirstGroup(input, ListingOf(GroupsOf(input)), description.toStdString()));
}

} // namespace

GroupKindOption OutputGroupKind(const std::string& input, const std::optional<GroupChoice>& group)
{
    if (group)
        return group->kind;
    return OutputGroupKind(ListingOf(GroupsOf(input)), group);
}

std::vector<GroupChoice> AllGroups(const std::string& input)
{
    std::vector<GroupChoice> all;
    if (const std::shared_ptr<const fileicon::FileGroups> groups = GroupsOf(input)) {
        for (const iconread::IconGroup& group : groups->groups())
            all.push_back({group.Kind == iconread::GroupKind::Icon ? GroupKindOption::Icon : GroupKindOption::Cursor,
                           static_cast<std::int64_t>(group.Index)});
    }
    return all;
}

PreparedIcon PrepareIcon(const std::string& input, const ExportRequest& request)
{
    CheckInput(input);
    if (WantsGroup(request)) {
        const std::shared_ptr<const fileicon::FileGroups> groups = GroupsOf(input);
        if (const std::optional<std::size_t> position = RequestedGroup(input, ListingOf(groups), request.group)) {
            if (std::optional<PreparedIcon> prepared = PrepareFromGroup(*groups, *position, request))
                return std::move(*prepared);
        } else if (request.format == ExtractFormat::Original) {
            throw ExportError("it holds no icon group to copy (original needs a program, library, icon or cursor "
                              "file)");
        }
    }

    const fileicon::FileIcon icon = fileicon::IconForFile(fileicon::PathFromNative(input));
    if (icon.isNull())
        throw ExportError("no icon found for it");
    const fileicon::IconOrigin origin = icon.origin();
    if (request.own && (origin == fileicon::IconOrigin::FileType || origin == fileicon::IconOrigin::None))
        throw ExportError("it has no icon of its own");
    const ExportRequest sized = SizedForOwnPicture(request, icon.largestSide());
    FoundIcon found = FindIcon(icon, SidesFor(sized));
    // A picture the file holds at the side asked for is written as it was decoded, not drawn again.
    if (sized.format == ExtractFormat::Png && sized.pngSize) {
        if (QImage exact = icon.ownPicture(*sized.pngSize); !exact.isNull())
            found.pictures.front() = std::move(exact);
    }
    if (request.nameGroup && (origin == fileicon::IconOrigin::Program || origin == fileicon::IconOrigin::IconFile))
        found.description = NamedByFirstGroup(input, found.description);
    return ConvertFoundIcon(found, sized);
}

std::optional<PreparedIcon> PrepareOwnFramesIcon(const std::string& input, const ExportRequest& request)
{
    return Prepared(ExportOwnFrames(input, request)); // the light front's own export, made the same way
}

void WritePreparedIcon(const PreparedIcon& icon, const std::filesystem::path& output)
{
    WriteWholeFile(BytesOf(icon.bytes), output);
}

QString ExportIcon(const std::string& input, const std::filesystem::path& output, const ExportRequest& request)
{
    const PreparedIcon prepared = PrepareIcon(input, request);
    WritePreparedIcon(prepared, output);
    return prepared.description;
}

} // namespace cli
