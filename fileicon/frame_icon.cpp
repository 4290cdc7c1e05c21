/*
 * Turns an icon directory and the bytes behind it into pictures. Read or FromDirectory builds an
 * immutable IconFrames from a directory that has at least one frame; frame bytes are fetched from
 * the source and decoded only when a size is drawn. The drawing and the explanation of a failure
 * share one routine, draw, so the reason reported comes from the same choice of frames.
 * MakeFramesSource wraps the result as an IconSource for the rest of the program.
 */
#include "fileicon/frame_icon.h"

#include "fileicon/icon_cache.h"
#include "fileicon/picture.h"
#include "iconformat/limits.h"

#include "iconread/frame_decoder.h"
#include "iconread/group_labels.h"
#include "iconread/own_frames.h"

#include <array>
#include <cstring>

namespace fileicon {

QString FrameOrigin(const iconread::FrameEntry& frame)
{
    return QString::fromStdString(iconread::FrameOriginText(frame));
}

std::optional<FrameContainer> SniffFrameContainer(std::span<const std::uint8_t> head)
{
    // An empty result equals neither kind, so unrecognised bytes fall through to nullopt.
    const std::optional<iconread::OwnFramesKind> kind = iconread::OwnFramesKindOf(head);
    if (kind == iconread::OwnFramesKind::Program)
        return FrameContainer::Program;
    if (kind == iconread::OwnFramesKind::IconFile)
        return FrameContainer::IconFile;
    return std::nullopt;
}

QImage DecodeFrame(const iconread::FrameEntry& entry, std::span<const std::uint8_t> bytes, QString* problem)
{
    std::string reason;
    const std::optional<iconread::Picture> picture = iconread::DecodeEntryFrame(entry, bytes, &reason);
    // `problem` is written only on failure; a caller may preset it or leave it from an earlier
    // attempt.
    if (!picture && problem)
        *problem = QString::fromStdString(reason);
    return picture ? ImageFromPicture(*picture) : QImage();
}

IconFrames::IconFrames(std::shared_ptr<const iconread::ByteSource> source, iconread::IconDirectory directory,
                       FrameContainer kind, QString identity)
    : m_source(std::move(source)), m_directory(std::move(directory)), m_container(kind),
      m_identity(std::move(identity))
{
}

std::shared_ptr<const IconFrames> IconFrames::Read(std::shared_ptr<const iconread::ByteSource> source,
                                                   FrameContainer kind, QString identity)
{
    if (!source)
        return nullptr;
    std::optional<iconread::IconDirectory> directory = kind == FrameContainer::IconFile
                                                           ? iconread::ReadIconFileDirectory(*source)
                                                           : iconread::ReadProgramIconDirectory(*source);
    // Together with the same test in FromDirectory this keeps the rule that an IconFrames is never
    // without frames.
    if (!directory || directory->Frames.empty())
        return nullptr;
    // make_shared could not reach the private constructor. The source is kept along with the
    // directory, as the directory only says where the frames are and draw reads their bytes later.
    return std::shared_ptr<const IconFrames>(
        new IconFrames(std::move(source), std::move(*directory), kind, std::move(identity)));
}

std::shared_ptr<const IconFrames> IconFrames::FromDirectory(std::shared_ptr<const iconread::ByteSource> source,
                                                            iconread::IconDirectory directory, FrameContainer kind)
{
    if (!source || directory.Frames.empty())
        return nullptr;
    // The empty identity makes image() draw afresh each time.
    return std::shared_ptr<const IconFrames>(new IconFrames(std::move(source), std::move(directory), kind, QString()));
}

QImage IconFrames::image(int size) const
{
    if (size < 1 || size > limits::MaxDrawnSide)
        return {};
    // Without an identity the cache key would be the bare prefix, and icons of different files
    // would be given each other's pictures.
    if (m_identity.isEmpty())
        return draw(size);
    return CachedIcon(QStringLiteral("frames:") + m_identity, size, [&] { return draw(size); }, CacheShare::OneFile);
}

QImage IconFrames::draw(int size, QString* firstProblem) const
{
    // Frames are tried in the order FirstDecodedFrame offers them for this size; returning nullopt
    // from the lambda rejects one and moves on to the next.
    const std::optional<QImage> frame =
        iconread::FirstDecodedFrame(m_directory.Frames, size, [&](std::size_t index) -> std::optional<QImage> {
            const iconread::FrameEntry& entry = m_directory.Frames[index];
            const std::optional<std::vector<std::uint8_t>> bytes = iconread::ReadFrameBytes(*m_source, entry);
            // Stands when the bytes could not be read; a failed decode replaces it with the
            // decoder's own reason.
            QString reason = QStringLiteral("its bytes cannot be read");
            if (bytes) {
                QImage decoded = DecodeFrame(entry, *bytes, &reason);
                if (!decoded.isNull())
                    return decoded;
            }
            // Only the first failure is kept, as that frame was the preferred one for the size.
            // This relies on the caller passing an empty string.
            if (firstProblem && firstProblem->isEmpty())
                *firstProblem = FrameOrigin(entry) + QStringLiteral(": ") + reason;
            return std::nullopt;
        });
    // A frame that is not square is fitted into the square, as its size for the choice is its longer side.
    return frame ? FitToSquare(*frame, size) : QImage();
}

int IconFrames::largestSide() const
{
    int side = 0;
    // Taken from the directory without decoding, with the longer side counting: a 64x32 frame
    // gives 64.
    for (const iconread::FrameEntry& frame : m_directory.Frames)
        side = std::max({side, frame.Width, frame.Height});
    return side;
}

QString IconFrames::describe(int size) const
{
    // Chosen from the directory alone, so the frame named can differ from the one drawn when the
    // chosen one does not decode.
    const std::optional<std::size_t> chosen = iconread::ChooseFrame(m_directory, size);
    if (!chosen || *chosen >= m_directory.Frames.size())
        return {};
    return FrameOrigin(m_directory.Frames[*chosen]);
}

QString IconFrames::problem(int size) const
{
    if (size < 1 || size > limits::MaxDrawnSide)
        return QStringLiteral("no frame is drawn at that size");
    QString problem;
    // Calls draw rather than image(), since a cached picture would carry no reason.
    if (!draw(size, &problem).isNull())
        return {};
    // An empty answer means that the size can be drawn, so a failure without a recorded reason
    // still needs some text. FileIcon::ownIconBroken() rests on this, as it tests only whether the
    // text is empty.
    return problem.isEmpty() ? QStringLiteral("no frame to draw") : problem;
}

namespace {

// Adds the origin and the texts for messages to shared frames, and leaves choosing and drawing to
// them. It uses `m_frames` without a test, which MakeFramesSource makes possible by refusing null.
class FramesSource final : public IconSource
{
public:
    FramesSource(std::shared_ptr<const IconFrames> frames, IconOrigin origin, QString description,
                 QString problemContext)
        : m_frames(std::move(frames)), m_origin(origin), m_description(std::move(description)),
          m_problemContext(std::move(problemContext))
    {
    }
    IconOrigin origin() const override { return m_origin; }
    QString description() const override
    {
        // Worked out on each call for the size at which IconForFile decides whether a file's own
        // icon counts.
        return m_description.isEmpty() ? m_frames->describe(LargeIconSize) : m_description;
    }
    QImage image(int size) const override { return m_frames->image(size); }
    int largestSide() const override { return m_frames->largestSide(); }
    QString problem(int size) const override
    {
        const QString problem = m_frames->problem(size);
        return m_problemContext.isEmpty() ? problem : m_problemContext + QStringLiteral(", ") + problem;
    }

private:
    std::shared_ptr<const IconFrames> m_frames;
    IconOrigin m_origin;
    QString m_description;
    QString m_problemContext;
};

} // namespace

std::shared_ptr<const IconSource> MakeFramesSource(std::shared_ptr<const IconFrames> frames, IconOrigin origin,
                                                   QString description, QString problemContext)
{
    // Null passes through, so the result of Read or FromDirectory can be handed on unchecked.
    if (!frames)
        return nullptr;
    return std::make_shared<FramesSource>(std::move(frames), origin, std::move(description),
                                          std::move(problemContext));
}

} // namespace fileicon
