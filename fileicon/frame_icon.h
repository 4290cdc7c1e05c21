#pragma once
// The icon of an icon or cursor file, or of a Windows program or library, drawn from its own frames: the frame
// chosen for the size asked for, decoded, and scaled when its size differs.

#include "fileicon/icon_source.h"
#include "iconread/byte_source.h"
#include "iconread/frame_decoder.h"
#include "iconread/icon_frames.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

namespace fileicon {

enum class FrameContainer { IconFile, Program };

// Bytes that a file must start with to be worth handing to a frame reader.
inline constexpr std::size_t FrameSniffBytes = 4;

// What the first bytes of a file say: an icon or cursor directory, an MZ executable, or neither.
std::optional<FrameContainer> SniffFrameContainer(std::span<const std::uint8_t> head);

// One frame's bytes decoded: a DIB frame by the icon readers, a PNG frame by their libpng decoder (png_frame.h). At the frame's own
// size, Format_ARGB32 with straight alpha (the frame's own pixels, exactly); null when the bytes do not decode or disagree with the entry's size, with the
// reason in `problem` when given ("IHDR: CRC error").
QImage DecodeFrame(const iconread::FrameEntry& entry, std::span<const std::uint8_t> bytes, QString* problem = nullptr);

// A frame as messages and --verbose name it: "frame 48x48, 32 bit", "frame 256x256, PNG".
QString FrameOrigin(const iconread::FrameEntry& frame);


class IconFrames
{
public:
    // The frame directory of `source` read as `kind` says; null when the source is not one, or has no frames.
    // `identity` names the file's content for the cache of drawn icons (empty: nothing is cached).
    static std::shared_ptr<const IconFrames> Read(std::shared_ptr<const iconread::ByteSource> source,
                                                  FrameContainer kind, QString identity);

    // A directory already read (one group of a file's groups); null when it has no frames. Not cached.
    static std::shared_ptr<const IconFrames> FromDirectory(std::shared_ptr<const iconread::ByteSource> source,
                                                           iconread::IconDirectory directory, FrameContainer kind);

    // Drawn at size × size from the frame chosen for that size; a frame that does not decode is passed over and
    // the choice made again among the others. Null when none decodes.
    QImage image(int size) const;

    // The frame chosen for `size`, for messages: "frame 32x32, 8 bit", "frame 256x256, PNG".
    QString describe(int size) const;

    // Why image(size) is null, naming the first frame tried: "frame 256x256, PNG: IHDR: CRC error". Decodes again,
    // so it is meant for that case only; empty when a frame draws after all.
    QString problem(int size) const;

    // The side of the largest frame, by what the directory says.
    int largestSide() const;

    FrameContainer container() const { return m_container; }

private:
    IconFrames(std::shared_ptr<const iconread::ByteSource> source, iconread::IconDirectory directory,
               FrameContainer kind, QString identity);
    QImage draw(int size, QString* firstProblem = nullptr) const;

    std::shared_ptr<const iconread::ByteSource> m_source;
    iconread::IconDirectory m_directory;
    FrameContainer m_container;
    QString m_identity;
};

// Frames drawn as one kind of icon: where they came from (`origin`), how the icon is described (`description`;
// empty: the frame chosen for the large icon, "frame 32x32, 8 bit") and what a problem drawing it names first
// (`problemContext`, e.g. the launcher's icon path; empty: the frame alone). The one wrapper of frames, so that
// every kind that draws frames draws, describes and explains them alike.
std::shared_ptr<const IconSource> MakeFramesSource(std::shared_ptr<const IconFrames> frames, IconOrigin origin,
                                                   QString description = {}, QString problemContext = {});


} // namespace fileicon
